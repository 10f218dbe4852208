#include "devman/Trace.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace nxdm {

namespace {
constexpr std::size_t kTraceBufferBytes = 1024;
}

void Trace(const char* format, ...)
{
    char buffer[kTraceBufferBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf cuts on a byte; a character cut in two is dropped whole.
    platform::OutputDebugString(platform::text::TruncateUtf8(buffer, std::strlen(buffer)));
}

}  // namespace nxdm
