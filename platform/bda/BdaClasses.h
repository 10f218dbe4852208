// The BDA classes of this library register themselves as built-in classes when it is
// loaded: CLSID_SystemTuningSpaces, the DVB tuning spaces and locators, CLSID_Component,
// the three network providers; and the BDA device filters join the system device
// enumerator. A program that creates them only by class id calls this once so that the
// linker keeps the library (it does nothing else).
#pragma once

namespace bda {

void RegisterBdaClasses();

}  // namespace bda
