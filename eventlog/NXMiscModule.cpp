// The server module of NXMisc: its one class and the four server exports.
#include "eventlog/EventLog.h"

namespace {

const com::AutomationClass kClasses[] = {
    {CLSID_EventLog, "NXMisc.EventLog.1", "NXMisc.EventLog", "EventLog Class", "Apartment", LIBID_NXMISCLib,
     &com::CreateComObject<nxmisc::CEventLog>},
};

}  // namespace

PRAVIX_AUTOMATION_SERVER(kClasses, nxmisc::Module())
