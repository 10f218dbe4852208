// The server module of NXCapture: its class table (one row per class, each registered with
// its ProgIDs and the type library) and the four server exports.
#include "capture/Capture.h"
#include "capture/TeleCCGraph.h"
#include "capture/PlayBack.h"

namespace {

const com::AutomationClass kClasses[] = {
    {CLSID_Capture, "NXCapture.Capture.1", "NXCapture.Capture", "Capture Class", "Apartment", LIBID_NXCAPTURELib,
     &com::CreateComObject<nxcapture::CCapture>},
    {CLSID_TeleCCGraph, "NXCapture.TeleCCGraph.1", "NXCapture.TeleCCGraph", "TeleCCGraph Class", "Apartment",
     LIBID_NXCAPTURELib, &com::CreateComObject<nxcapture::CTeleCCGraph>},
    {CLSID_PlayBack, "NXCapture.PlayBack.1", "NXCapture.PlayBack", "PlayBack Class", "Apartment", LIBID_NXCAPTURELib,
     &com::CreateComObject<nxcapture::CPlayBack>},
};

}  // namespace

PRAVIX_AUTOMATION_SERVER(kClasses, nxcapture::Module())
