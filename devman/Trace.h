// The device manager's diagnostic lines: printf rules, at most 1023 characters, written to
// the debugger output.
#pragma once

namespace nxdm {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nxdm
