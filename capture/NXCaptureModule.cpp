// The server module of NXCapture: its class table (one row per class, each registered with
// its ProgIDs and the type library) and the four server exports.
#include "capture/Capture.h"

namespace {

const com::AutomationClass kClasses[] = {
    {CLSID_Capture, "NXCapture.Capture.1", "NXCapture.Capture", "Capture Class", "Apartment", LIBID_NXCAPTURELib,
     &com::CreateComObject<nxcapture::CCapture>},
};

}  // namespace

PRAVIX_AUTOMATION_SERVER(kClasses, nxcapture::Module())
