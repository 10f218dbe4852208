/*
 * Turns each setter call into a line of text and keeps the newest 10000 in one process-wide queue,
 * of which readers get a copy.
 */
#include "platform/bda/SetterLog.h"

#include <deque>
#include <mutex>

namespace bda {

namespace {

constexpr std::size_t kMaxEntries = 10000;

std::mutex g_mutex;
// The caller must hold g_mutex. The queue is made on first use.
std::deque<std::string>& Entries()
{
    static std::deque<std::string> entries;
    return entries;
}

}  // namespace

void LogSetter(std::string_view object, std::string_view method, std::string_view value)
{
    std::string entry;
    // The 4 extra characters are the two colons and the two brackets.
    entry.reserve(object.size() + method.size() + value.size() + 4);
    entry.append(object).append("::").append(method).append("(").append(value).append(")");
    std::scoped_lock lock(g_mutex);
    auto& e = Entries();
    e.push_back(std::move(entry));
    while (e.size() > kMaxEntries)
        e.pop_front();
}

void LogSetter(std::string_view object, std::string_view method, long value)
{
    LogSetter(object, method, std::to_string(value));
}

std::vector<std::string> SetterLog()
{
    std::scoped_lock lock(g_mutex);
    return {Entries().begin(), Entries().end()};
}

void ClearSetterLog()
{
    std::scoped_lock lock(g_mutex);
    Entries().clear();
}

}  // namespace bda
