// The analog device filters of this library join the system device enumerator when it is
// loaded. A program that finds them only through the enumerator calls this once so that
// the linker keeps the library (it does nothing else).
#pragma once

namespace ks {

void RegisterKsDevices();

}  // namespace ks
