// The server module of NXCapture: its class table (one row per class, each registered with
// its ProgIDs and the type library) and the four server exports.
#include "capture/Capture.h"
#include "capture/TeleCCGraph.h"

namespace {

const com::AutomationClass kClasses[] = {
    {CLSID_Capture, "NXCapture.Capture.1", "NXCapture.Capture", "Capture Class", "Apartment", LIBID_NXCAPTURELib,
     &com::CreateComObject<nxcapture::CCapture>},
    {CLSID_TeleCCGraph, "NXCapture.TeleCCGraph.1", "NXCapture.TeleCCGraph", "TeleCCGraph Class", "Apartment",
     LIBID_NXCAPTURELib, &com::CreateComObject<nxcapture::CTeleCCGraph>},
};

}  // namespace

PRAVIX_AUTOMATION_SERVER(kClasses, nxcapture::Module())
