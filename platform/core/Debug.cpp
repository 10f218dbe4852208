/*
 * Splits diagnostic text into lines and keeps the latest of them in one log shared by the whole
 * process. DebugPrintf formats and then hands over to OutputDebugString. Writers and readers take
 * the log's mutex, and DebugLines returns a copy, so its result stays valid while others write.
 */
#include "platform/core/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kMaxLines = 20000;

struct DebugLog {
    std::mutex lock;
    std::deque<std::string> lines;
    // Read once, when Log first builds the object, so later changes to the variable have no
    // effect. An empty value also counts as set.
    bool echo = std::getenv("PRAVIX_DEBUG") != nullptr;
};

DebugLog& Log()
{
    static DebugLog log;
    return log;
}

void AddLine(DebugLog& log, std::string line)
{
    if (log.echo)
        std::fprintf(stderr, "[pravix] %s\n", line.c_str());
    log.lines.push_back(std::move(line));
    if (log.lines.size() > kMaxLines)
        log.lines.pop_front();
}

}  // namespace

void OutputDebugString(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    auto& log = Log();
    std::scoped_lock lock(log.lock);
    size_t start = 0;
    // Runs at least once, so empty text logs an empty line; "a\n\nb" logs "a", "" and "b".
    while (true) {
        size_t nl = text.find('\n', start);
        AddLine(log, std::string(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
}

void DebugPrintf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 2047 bytes and a terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    OutputDebugString(buffer);
}

std::vector<std::string> DebugLines()
{
    auto& log = Log();
    std::scoped_lock lock(log.lock);
    return {log.lines.begin(), log.lines.end()};
}

bool DebugLogContains(std::string_view fragment)
{
    auto& log = Log();
    std::scoped_lock lock(log.lock);
    for (const auto& line : log.lines)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

void ClearDebugLines()
{
    auto& log = Log();
    std::scoped_lock lock(log.lock);
    log.lines.clear();
}

}  // namespace platform
