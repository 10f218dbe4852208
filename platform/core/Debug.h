// The debugger-output sink: diagnostic lines the program writes as it runs.
//
// Lines are kept in a bounded in-memory log that tests read, and echoed to standard
// error when PRAVIX_DEBUG is set. Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes one diagnostic line; a trailing newline is dropped, embedded ones split lines.
void OutputDebugString(std::string_view text);
// printf-style convenience.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::vector<std::string> DebugLines();
bool DebugLogContains(std::string_view fragment);
void ClearDebugLines();

}  // namespace platform
