// CBDAFilterGraph: DVB teletext, through the chip maker's filter and the outside viewer or
// through NXDVBTeletext and the DVB teletext window.
#include "app/dvb/BDAFilterGraph_p.h"

#include "app/dvb/DVBTeletextWnd.h"
#include "common/OutsidePrograms.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "filters/teletext/NXDVBTtx.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/outside/TeletextFilterApi.h"
#include "platform/outside/TeletextViewerApi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"

using namespace dvb_graph;

namespace {

// Settling pauses of the set-up.
constexpr DWORD kBeforeMappingMs = 200;
// Lets the new PID mapping take effect before RunTeletext has the window reset and shown.
constexpr DWORD kAfterMappingMs = 100;
// Runs between showing the window and connecting its filters in InitNXTeletext.
constexpr DWORD kBeforeConnectMs = 20;
// Runs after either path has connected its filters, while the graph is still halted and before it
// is restarted.
constexpr DWORD kAfterConnectMs = 300;
// The main window's command that plays the selected row of its channel list ("&Play").
constexpr UINT kPlayCommand = 32793;

void NoCaptionBox(const char* text)
{
    platform::ui::MessageBox(nullptr, text, nullptr, MB_OK);
}

// A viewer that does not start is only logged; the set-up of the filter goes on without it.
void StartViewer()
{
    if (!StartInstalledProgram(platform::outside::kTeletextViewerProgram, {platform::outside::kTeletextViewerDvbArgument}))
        Debug("CBDAFilterGraph: cannot start the teletext viewer");
}

}  // namespace

// Ends a set-up that halted the graph, whether it worked or not. The play command makes the main
// window tune its selected channel again. SendMessage returns only once the command is handled, so
// RunTeletext maps its PID after that. Without a main window only the graph is started.
void CBDAFilterGraph::RestartAfterTeletextSetup()
{
    StartGraph();
    if (g_hMainWnd)
        platform::ui::SendMessage(g_hMainWnd, WM_COMMAND, MAKEWPARAM(kPlayCommand, 0), 0);
}

// Makes sure the chosen teletext path is set up, then puts the PID on its demultiplexer pin. The
// pin exists only after the Init call, so the mapping has to come second. The result of the set-up
// is passed on, except where the pin is missing or the window cannot be shown.
HRESULT CBDAFilterGraph::RunTeletext(int teletextPid)
{
    ULONG pid = static_cast<ULONG>(teletextPid);
    if (g_bExternalDvbTeletext) {
        const HRESULT hr = InitPhilipsTeletext();
        // The pin decides whether to go on, not hr: a first set-up returns a failure code even
        // when it has made the pin.
        if (!m_pTeletextPin)
            return E_INVALIDARG;
        // This path maps the PID as transport payload, the window's path below as an elementary
        // stream. In both cases MapPid first takes the previous channel's PID off the pin.
        MapPid(m_pTeletextPin, &pid, 1, MEDIA_TRANSPORT_PAYLOAD);
        return hr;
    }
    const HRESULT hr = InitNXTeletext();
    if (!m_pTeletextPin)
        return E_INVALIDARG;
    platform::Sleep(kBeforeMappingMs);
    MapPid(m_pTeletextPin, &pid, 1, MEDIA_ELEMENTARY_STREAM);
    platform::Sleep(kAfterMappingMs);
    if (g_pDVBTeletextWnd) {
        const HRESULT shown = g_pDVBTeletextWnd->ResetAndShow();
        if (FAILED(shown)) {
            // Taking the window's filters out stopped the graph; it runs again for live TV.
            DestroyDvbTeletextWindow();
            if (m_bRunning) {
                // The flag still says running although the graph has stopped, so it is cleared to
                // match before StartGraph.
                m_bRunning = false;
                StartGraph();
            }
            NoCaptionBox("Cannot Run DVB Teletext!");
            return shown;
        }
    }
    return hr;
}

// The presence of m_pTeletextPin marks a finished set-up. The first call halts the graph, adds
// filter and pin, connects them and restarts; later calls only reset the decoder and start the
// viewer if its window is gone.
HRESULT CBDAFilterGraph::InitPhilipsTeletext()
{
    const HWND viewer = platform::ui::FindWindow(nullptr, platform::outside::kDvbTeletextViewerTitle);
    if (m_pTeletextPin) {
        // Started before: the filter is there; a new channel starts its decoder afresh.
        if (ComPtr<IDvbTxtDecoderControl> control = m_pTeletextFilter ? m_pTeletextFilter.As<IDvbTxtDecoderControl>() : nullptr)
            control->ResetDecoder();
        if (!viewer)
            StartViewer();
        return S_OK;
    }
    if (m_bRunning)
        HaltGraph();
    if (!viewer)
        StartViewer();
    HRESULT hr = m_pTeletextFilter.CoCreateInstance(platform::outside::kClsidPhilipsDvbTxt, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pTeletextFilter) {
        m_pTeletextFilter = nullptr;
        NoCaptionBox("Teletext  Filter No found");
        hr = FAILED(hr) ? hr : E_FAIL;
    } else {
        AddNamed(m_pGraphBuilder, m_pTeletextFilter, "DVB TeleText");
        hr = AddDemuxOutputPin(&m_pTeletextPin, "teletext");
        if (FAILED(hr) || !m_pTeletextPin) {
            // Everything is undone here, so filter and pin are both null again and the next call
            // repeats the whole set-up.
            m_pGraphBuilder->RemoveFilter(m_pTeletextFilter);
            m_pTeletextFilter = nullptr;
            m_pTeletextPin = nullptr;
            NoCaptionBox("Cannot create Teletext pin");
            hr = FAILED(hr) ? hr : E_FAIL;
        } else {
            m_pGraphBuilder->Render(m_pTeletextPin);
            platform::Sleep(kAfterConnectMs);
        }
    }
    // Reached after success and after failure, because the graph was halted above in both cases.
    RestartAfterTeletextSetup();
    // S_OK comes only from the early return for an existing pin. A first set-up ends with E_FAIL
    // even when all its steps worked, so callers check the pin.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CBDAFilterGraph::InitNXTeletext()
{
    Debug("CBDAFilterGraph::InitNXTeletext()");
    // All three are needed: a pin alone can be left from an attempt whose window failed, and a
    // window without a page interface still has to be connected.
    if (m_pTeletextPin && g_pDVBTeletextWnd && g_pDVBTeletextWnd->PageInterface()) {
        // The window and its filters are there: showing it is all.
        if (!g_pDVBTeletextWnd->IsShown())
            g_pDVBTeletextWnd->ShowWindow(SW_SHOWNORMAL);
        return S_OK;
    }
    // Filters are connected only in a stopped graph: a first start, or a start after one that
    // failed and left the pin without its window.
    if (m_bRunning)
        HaltGraph();
    // A pin kept from an earlier attempt is used again, so repeated starts do not add further pins
    // to the demultiplexer.
    if (!m_pTeletextPin) {
        const HRESULT hr = AddDemuxOutputPin(&m_pTeletextPin, "teletext");
        if (FAILED(hr) || !m_pTeletextPin) {
            m_pTeletextPin = nullptr;
            NoCaptionBox("Cannot create Teletext pin");
            RestartAfterTeletextSetup();
            return FAILED(hr) ? hr : E_FAIL;
        }
    }
    if (!g_pDVBTeletextWnd) {
        auto* window = new CDVBTeletextWnd(nullptr);
        if (!window->CreateTeletextWindow()) {
            delete window;
            NoCaptionBox("Cannot init DVB Teletext!");
            RestartAfterTeletextSetup();
            return E_FAIL;
        }
        // The global is set only once the window has been created; until then the object belongs
        // to this function, which deletes it on failure.
        g_pDVBTeletextWnd = window;
    }
    g_pDVBTeletextWnd->ShowWindow(SW_SHOWNORMAL);
    platform::Sleep(kBeforeConnectMs);
    const HRESULT hr = g_pDVBTeletextWnd->ConnectTeletext(m_pGraphBuilder, m_pTeletextPin);
    if (FAILED(hr)) {
        // The window goes but the pin stays, so the next call skips the pin and builds only the
        // window.
        DestroyDvbTeletextWindow();
        NoCaptionBox("Cannot init DVB Teletext!");
        RestartAfterTeletextSetup();
        return hr;
    }
    platform::Sleep(kAfterConnectMs);
    RestartAfterTeletextSetup();
    return E_FAIL;
}

// The chip maker's filter is asked first when there is one. Otherwise the page goes to the
// teletext window, which must exist and have its page interface.
HRESULT CBDAFilterGraph::SetTeletextPage(int page)
{
    if (m_pTeletextFilter) {
        ComPtr<NXDVBTtx> pages;
        const HRESULT hr = m_pTeletextFilter->QueryInterface(IID_PPV_ARGS(&pages));
        return FAILED(hr) ? hr : pages->SetPage(page);
    }
    if (!g_pDVBTeletextWnd || !g_pDVBTeletextWnd->PageInterface())
        return E_FAIL;
    // A page typed in the main window shows in the teletext window.
    g_pDVBTeletextWnd->SelectPage(page);
    return S_OK;
}

HRESULT CBDAFilterGraph::GetTeletextPage(int* page)
{
    if (!page)
        return E_POINTER;
    // Same order of choice as in SetTeletextPage, so the page is read from the place where it was
    // set.
    if (m_pTeletextFilter) {
        ComPtr<NXDVBTtx> pages;
        const HRESULT hr = m_pTeletextFilter->QueryInterface(IID_PPV_ARGS(&pages));
        return FAILED(hr) ? hr : pages->GetPage(page);
    }
    if (!g_pDVBTeletextWnd || !g_pDVBTeletextWnd->PageInterface())
        return E_FAIL;
    return g_pDVBTeletextWnd->PageInterface()->GetPage(page);
}
