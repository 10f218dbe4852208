/*
 * Formats a diagnostic line and passes it to the debugger output. A stack buffer serves the usual
 * short line; a longer one is formatted again in full on the heap and then cut, so a cut needs the
 * whole text first.
 */
#include "devman/Trace.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nxdm {

namespace {
constexpr std::size_t kTraceBufferBytes = 1024;
}

void Trace(const char* format, ...)
{
    char buffer[kTraceBufferBytes];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so the second pass needs its own copy, ended on every
    // path.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length excludes the terminating zero: 1023 fits the 1024 bytes, 1024 does not.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        va_end(again);
        platform::OutputDebugString(buffer);
        return;
    }
    // A longer line is cut to the buffer on a character boundary, never inside a character.
    std::vector<char> whole(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    platform::OutputDebugString(platform::text::TruncateUtf8(std::string_view(whole.data(), whole.size() - 1), kTraceBufferBytes - 1));
}

}  // namespace nxdm
