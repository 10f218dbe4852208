// CTVApplicationDlg: the teletext switch for the current source.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/DVBTeletextWnd.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "common/OutsidePrograms.h"
#include "platform/core/Debug.h"
#include "platform/outside/TeletextViewerApi.h"

namespace {

// The capture devices of the USB TV box, in the order the teletext graph tries them.
constexpr const char* kUsbBoxCaptureNames[] = {"ULi M9205 TV Box", "TVBOX Capture"};
constexpr LONG kTeletextVbiType = 0;

void CloseWindowTitled(const char* title)
{
    if (const HWND window = platform::ui::FindWindow(nullptr, title))
        platform::ui::PostMessage(window, WM_CLOSE, 0, 0);
}

}  // namespace

void CTVApplicationDlg::CloseDvbTeletext()
{
    if (g_bExternalDvbTeletext)
        CloseWindowTitled(platform::outside::kDvbTeletextViewerTitle);
    else if (g_pDVBTeletextWnd && g_pDVBTeletextWnd->IsShown())
        g_pDVBTeletextWnd->SendMessage(WM_CLOSE);  // hides it; its filters stay
}

void CTVApplicationDlg::ReleaseTeleCCGraph()
{
    if (!m_pTeleCCGraph)
        return;
    m_pTeleCCGraph->ClearTeleCCGraph();
    m_pTeleCCGraph->Release();
    m_pTeleCCGraph = nullptr;
}

void CTVApplicationDlg::ToggleTeletext()
{
    if (g_bTeleCCOn) {
        g_bTeleCCOn = false;
        if (g_nSource == SOURCE_DVB) {
            CloseDvbTeletext();
        } else if (g_nSource == SOURCE_ANALOG_TV) {
            // The teletext graph hands the video window back with its end; the capture's
            // picture returns to it.
            if (g_bUsbTvBox) {
                ReleaseTeleCCGraph();
                if (m_pAnalogCapture && m_pVideoWindow)
                    m_pAnalogCapture->PutOwner(m_pVideoWindow->m_hWnd);
            } else if (g_bExternalDvbTeletext) {
                CloseWindowTitled(platform::outside::kAnalogTeletextViewerTitle);
            }
        }
    } else if (g_nSource == SOURCE_DVB) {
        // Shown by the viewer or the DVB teletext window; g_bTeleCCOn stays clear.
        const HRESULT hr = m_pPhilipsDVB ? m_pPhilipsDVB->RunTeletext(m_nTeletextPid) : E_FAIL;
        if (FAILED(hr))
            DvbSetPids(m_nVideoPid, m_nAudioPid);
        if (g_bDualDvbBoard && g_bAnalogTvOn)
            RetuneAnalogBesideDvb();
    } else if (g_nSource == SOURCE_ANALOG_TV && g_bUsbTvBox) {
        ITeleCCGraph* graph = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TeleCCGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))) || !graph)
            return;
        bool built = false;
        for (const char* name : kUsbBoxCaptureNames) {
            ComBstr device(name);
            if (SUCCEEDED(graph->BuildTeleCCGraph(device.Get(), kTeletextVbiType))) {
                built = true;
                break;
            }
        }
        if (!built) {
            // Nothing shows: the object goes again, so that switching on and off leaves none.
            graph->ClearTeleCCGraph();
            graph->Release();
            platform::OutputDebugString("CTVApplicationDlg::ToggleTeletext(): no teletext graph on the TV box");
            return;
        }
        m_pTeleCCGraph = graph;
        m_pTeleCCGraph->SetVideoWindow(m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr);
        m_pTeleCCGraph->RunGraph();
        // The teletext graph owns the video window now; the capture's picture waits in the POP
        // window.
        if (m_pAnalogCapture && m_pPopWindow)
            m_pAnalogCapture->PutOwner(m_pPopWindow->m_hWnd);
        g_bTeleCCOn = true;
    } else if (g_nSource == SOURCE_ANALOG_TV && g_bExternalDvbTeletext) {
        CloseWindowTitled(platform::outside::kAnalogTeletextViewerTitle);
        StartInstalledProgram(platform::outside::kTeletextViewerProgram, {platform::outside::kTeletextViewerAnalogArgument});
    }
    Invalidate();
}
