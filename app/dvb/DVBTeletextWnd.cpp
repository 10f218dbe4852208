/*
 * Shows the teletext decoder's picture in a dialog and lets the user move through the received
 * pages. CreateTeletextWindow has to come first, because ConnectTeletext ties the renderer to the
 * dialog's window handle. ResetAndShow then sets m_bConnected, and until that is set Prev, Next
 * and the drop-down do nothing. Pages are picked by index from the filter's list or parsed from
 * typed hexadecimal text, and both ways end in m_nCurrentPage and the filter's SetPage. The page
 * list is freed through the page interface, so it must go before that interface is released.
 */
#include "app/dvb/DVBTeletextWnd.h"

#include "app/dvb/BDAFilterGraph_p.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

// An owning raw pointer: DestroyDvbTeletextWindow empties it before the window is deleted, so
// nobody can pick up a window that is going away.
CDVBTeletextWnd* g_pDVBTeletextWnd = nullptr;

namespace {

using namespace dvb_graph;

constexpr int kTemplateWidth = 400;
constexpr int kComboWidth = 80;
constexpr int kComboListHeight = 220;
constexpr int kButtonWidth = 60;
constexpr int kControlTop = 4;
constexpr int kControlHeight = 24;
// A page number is three hexadecimal digits, such as 1A5.
constexpr int kPageTextChars = 3;
constexpr int kPageBase = 16;
// How long the graph may take to pause before it is stopped.
constexpr LONG kStopStateWaitMs = 5000;

// A message the window posts itself when another thread asked for its end.
constexpr UINT WM_TELETEXT_DESTROY_SELF = WM_APP + 0x120;

// Initialising this constant registers the template, so it is in place before a window is
// constructed at run time. The buttons follow the combo from left to right: Prev starts at 4 + 80
// + 6 = 90 and Next at 4 + 80 + 12 + 60 = 156. The height is a 300-unit picture plus the 32-unit
// strip.
const bool kTemplateRegistered = RegisterDialogTemplate(
    kDvbTeletextTemplateId,
    DialogTemplate{"DVB Teletext",
                   kTemplateWidth,
                   300 + kTeletextStripHeight,
                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                   0,
                   {
                       dlg::ComboBox(IDC_TELETEXT_PAGE_COMBO, 4, kControlTop, kComboWidth, kComboListHeight,
                                     CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP),
                       dlg::PushButton("Prev", IDC_TELETEXT_PREV, 4 + kComboWidth + 6, kControlTop, kButtonWidth, kControlHeight),
                       dlg::PushButton("Next", IDC_TELETEXT_NEXT, 4 + kComboWidth + 12 + kButtonWidth, kControlTop,
                                       kButtonWidth, kControlHeight),
                   }});

// Virtual keys and characters need separate tests because the same number means different things:
// 0x61 is the character 'a' but the virtual key of keypad 1. Letter keys carry their uppercase
// code whatever the shift state.
bool IsTeletextVirtualKey(WPARAM key)
{
    // VK_PRIOR to VK_DOWN is one unbroken run: Page Up, Page Down, End, Home and the four arrows.
    return key == VK_BACK || key == VK_RETURN || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_DELETE ||
           (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= VK_NUMPAD0 && key <= VK_NUMPAD9);
}

bool IsTeletextCharacter(WPARAM ch)
{
    return ch == '\b' || ch == '\r' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

}  // namespace

// A key has to pass twice to reach the field, first as WM_KEYDOWN and then as the WM_CHAR made
// from it. The G key fails at the first test, so its character is not produced by the message
// loop.
bool TeletextKeyPasses(UINT message, WPARAM code)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP: return IsTeletextVirtualKey(code);
    case WM_CHAR: return IsTeletextCharacter(code);
    default: return true;
    }
}

CDVBTeletextWnd::CDVBTeletextWnd(CWnd* owner) : CDialog(kDvbTeletextTemplateId, owner), m_pOwner(owner)
{
    (void)kTemplateRegistered;
    MapControl(BN_CLICKED, IDC_TELETEXT_NEXT, &CDVBTeletextWnd::OnNextPage);
    MapControl(BN_CLICKED, IDC_TELETEXT_PREV, &CDVBTeletextWnd::OnPrevPage);
    MapControl(CBN_SELCHANGE, IDC_TELETEXT_PAGE_COMBO, &CDVBTeletextWnd::OnPageSelChange);
    MapControl(CBN_DROPDOWN, IDC_TELETEXT_PAGE_COMBO, &CDVBTeletextWnd::OnPageDropDown);
    // The window deletes itself here, so it must have been made with new, and nothing of the
    // object may be used after the delete.
    MapMessage(WM_TELETEXT_DESTROY_SELF, [this](WPARAM, LPARAM) -> LRESULT {
        delete this;
        return 0;
    });
}

// The filters go first, while the window that the renderer draws into still exists.
CDVBTeletextWnd::~CDVBTeletextWnd()
{
    DisconnectTeletext();
    if (m_hWnd)
        DestroyWindow();
}

bool CDVBTeletextWnd::CreateTeletextWindow()
{
    return Create(kDvbTeletextTemplateId, m_pOwner) != FALSE;
}

// The combo can take its text limit only once it is bound to the control, and the control exists
// only after the template has been built.
BOOL CDVBTeletextWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_PageCombo.SubclassDlgItem(IDC_TELETEXT_PAGE_COMBO, this);
    m_PageCombo.LimitText(kPageTextChars);
    return TRUE;
}

// This member hides dvb_graph::Box inside the class, so the boxes raised here are owned by this
// window. With a null caption the system uses "Error".
int CDVBTeletextWnd::Box(const char* text)
{
    return MessageBox(text, nullptr, MB_OK);
}

// ---- Building and taking apart ------------------------------------------------------------------------

HRESULT CDVBTeletextWnd::ConnectTeletext(IGraphBuilder* graph, IPin* demuxPin)
{
    if (!graph || !demuxPin)
        return E_POINTER;
    m_pGraph = graph;
    m_pSourcePin = demuxPin;

    // Some callers arrive with a success code and a null pointer; E_FAIL then keeps the result a
    // failure.
    auto fail = [this](const char* text, HRESULT hr) {
        Box(text);
        ReleaseFilters();
        return FAILED(hr) ? hr : E_FAIL;
    };
    HRESULT hr = m_pDecoder.CoCreateInstance(CLSID_DVBTeletext, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pDecoder)
        return fail("Cannot create Teletext!", hr);
    hr = AddNamed(graph, m_pDecoder, "DVB Teletext");
    if (FAILED(hr)) {
        // The filter never joined the graph, so it is dropped here and ReleaseFilters does not try
        // to remove it. The converter and the renderer below are handled the same way.
        m_pDecoder = nullptr;
        return fail("Cannot add Teletext into graph!", hr);
    }
    ComPtr<IPin> decoderIn = CBDAFilterGraph::GetInPin(m_pDecoder, 0);
    hr = decoderIn ? graph->Connect(demuxPin, decoderIn) : E_FAIL;
    if (FAILED(hr))
        return fail("Cannot connect Teletext pin to filter", hr);
    hr = m_pDecoder->QueryInterface(IID_PPV_ARGS(&m_pPageInterface));
    if (FAILED(hr) || !m_pPageInterface)
        return fail("No NXDVBTtx interface", hr);

    hr = m_pConverter.CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pConverter)
        return fail("Create ColorSpaceConverter Fail!", hr);
    hr = AddNamed(graph, m_pConverter, "Color Space Converter");
    if (FAILED(hr)) {
        m_pConverter = nullptr;
        return fail("Cannot add ColorSpaceConverter into graph!", hr);
    }
    ComPtr<IPin> decoderOut = CBDAFilterGraph::GetOutPin(m_pDecoder, 0);
    ComPtr<IPin> converterIn = CBDAFilterGraph::GetInPin(m_pConverter, 0);
    hr = decoderOut && converterIn ? graph->Connect(decoderOut, converterIn) : E_FAIL;
    if (FAILED(hr))
        return fail("Cannot connect Teletext to ColorSpaceConverter", hr);

    hr = m_pRenderer.CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !m_pRenderer)
        return fail("Create VMR9 Fail!", hr);
    hr = AddNamed(graph, m_pRenderer, "Video Mixing Renderer");
    if (FAILED(hr)) {
        m_pRenderer = nullptr;
        return fail("Cannot add VMR9 into graph!", hr);
    }
    ComPtr<IVMRFilterConfig> config = m_pRenderer.As<IVMRFilterConfig>();
    if (!config)
        return fail("Query VMRConfig Fail!", E_NOINTERFACE);
    // Setting the stream count, even to one, loads the renderer's mixer, which the bitmap and
    // mixer control interfaces work on. The stream count and windowless mode must both be set
    // before the input pin is connected, and the windowless control is available only in that
    // mode.
    config->SetNumberOfStreams(1);
    config->SetRenderingMode(VMRMode_Windowless);
    config->SetRenderingPrefs(0);
    m_pMixerBitmap = m_pRenderer.As<IVMRMixerBitmap>();
    if (!m_pMixerBitmap)
        return fail("Query IVMRMixerBitmap Fail!", E_NOINTERFACE);
    m_pWindowlessControl = m_pRenderer.As<IVMRWindowlessControl>();
    if (!m_pWindowlessControl)
        return fail("Query IVMRWindowlessControl Fail!", E_NOINTERFACE);
    m_pMixerControl = m_pRenderer.As<IVMRMixerControl>();
    if (!m_pMixerControl)
        return fail("Query IVMRMixerControl Fail!", E_NOINTERFACE);
    DWORD prefs = 0;
    // The filtering choices exclude one another, so the whole group is cleared before point
    // filtering is set; the other preferences stay. Point filtering takes the nearest pixel and
    // does not blur the edges of the characters.
    if (SUCCEEDED(m_pMixerControl->GetMixingPrefs(&prefs)))
        m_pMixerControl->SetMixingPrefs((prefs & ~MixerPref_FilteringMask) | MixerPref_PointFiltering);
    m_pWindowlessControl->SetVideoClippingWindow(m_hWnd);
    m_pWindowlessControl->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX);

    ComPtr<IPin> converterOut = CBDAFilterGraph::GetOutPin(m_pConverter, 0);
    ComPtr<IPin> rendererIn = CBDAFilterGraph::GetInPin(m_pRenderer, 0);
    hr = converterOut && rendererIn ? graph->Connect(converterOut, rendererIn) : E_FAIL;
    if (FAILED(hr))
        return fail("Cannot connect ColorSpaceConverter to VMR", hr);
    return S_OK;
}

// Also runs after a partly finished ConnectTeletext, so each filter may be null. The renderer's
// and decoder's extra interfaces are released before the filters, and a page list must already
// have been freed, since FreeList needs m_pPageInterface.
void CDVBTeletextWnd::ReleaseFilters()
{
    m_pMixerControl = nullptr;
    m_pWindowlessControl = nullptr;
    m_pMixerBitmap = nullptr;
    m_pPageInterface = nullptr;
    // Works from the renderer back to the decoder. std::addressof yields the address of the smart
    // pointer itself, whatever its own operator& does.
    for (ComPtr<IBaseFilter>* filter : {std::addressof(m_pRenderer), std::addressof(m_pConverter), std::addressof(m_pDecoder)}) {
        if (*filter && m_pGraph)
            m_pGraph->RemoveFilter(*filter);  // disconnects its pins
        *filter = nullptr;
    }
}

void CDVBTeletextWnd::DisconnectTeletext()
{
    if (!m_bConnected)
        return;
    // Cleared first, so that a size message or page command arriving during the teardown finds the
    // window disconnected. A second call returns at once.
    m_bConnected = false;
    // Must come before ReleaseFilters, which drops the interface that frees the list.
    FreeList();
    if (ComPtr<IMediaControl> control = m_pGraph ? m_pGraph.As<IMediaControl>() : nullptr) {
        OAFilterState state = State_Stopped;
        control->GetState(0, &state);
        if (state == State_Running) {
            control->Pause();
            if (control->GetState(kStopStateWaitMs, &state) == S_OK)
                control->Stop();
        } else if (state == State_Paused) {
            control->Stop();
        }
    }
    // Pins can be parted only while their filters are stopped, hence the place after the stop. A
    // failure is only logged, and the filters are removed all the same.
    if (FAILED(DisconnectBoth(m_pGraph, m_pSourcePin)))
        Debug("Cannot disconnect demux->ttx");
    if (FAILED(DisconnectBoth(m_pGraph, CBDAFilterGraph::GetOutPin(m_pConverter, 0))))
        Debug("Cannot disconnect colorspace->vmr");
    if (FAILED(DisconnectBoth(m_pGraph, CBDAFilterGraph::GetOutPin(m_pDecoder, 0))))
        Debug("Cannot disconnect ttx->coclospace");
    ReleaseFilters();
}

// ---- Showing -------------------------------------------------------------------------------------------

bool CDVBTeletextWnd::IsShown() const
{
    return m_bConnected && m_bVisible;
}

// Serves the first showing and later ones. Only a window that was connected before has pages to
// forget, so the first call skips the reset.
HRESULT CDVBTeletextWnd::ResetAndShow()
{
    if (!m_pPageInterface)
        return E_FAIL;
    if (m_bConnected) {
        m_pPageInterface->Reset();
        m_PageCombo.ResetContent();
        FreeList();
    }
    if (!m_bVisible)
        ShowWindow(SW_SHOWNORMAL);
    // Without a usable size from the renderer the previous one stays, at first 400 by 300.
    LONG width = 0, height = 0;
    if (m_pWindowlessControl && SUCCEEDED(m_pWindowlessControl->GetNativeVideoSize(&width, &height, nullptr, nullptr)) &&
        width > 0 && height > 0) {
        m_nVideoWidth = width;
        m_nVideoHeight = height;
    }
    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // What caption and borders add to the client area. A window of 416 by 371 with a client area
    // of 400 by 332 gives 16 and 39.
    m_nFrameWidth = (window.right - window.left) - (client.right - client.left);
    m_nFrameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // Set before MoveWindow, because OnGetMinMaxInfo imposes the minimum size and OnSize places
    // the video only when connected.
    m_bConnected = true;
    MoveWindow(&window);
    PostMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    m_nCurrentPage = kDefaultTeletextPage;
    ShowPageText("100");
    return S_OK;
}

// The smallest window still shows the whole picture below the strip: for a 400 by 300 picture and
// a frame of 16 and 39 that is 416 by 300 + 39 + 32 = 371.
void CDVBTeletextWnd::OnGetMinMaxInfo(MINMAXINFO* info)
{
    if (m_bConnected && info) {
        info->ptMinTrackSize.x = m_nVideoWidth + m_nFrameWidth;
        info->ptMinTrackSize.y = m_nVideoHeight + m_nFrameHeight + kTeletextStripHeight;
    }
    CDialog::OnGetMinMaxInfo(info);
}

void CDVBTeletextWnd::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (m_bConnected && m_pWindowlessControl) {
        // A null source rectangle means the whole picture. The bottom edge is cy itself, as this
        // is a rectangle's edge and not a height.
        const RECT video{0, kTeletextStripHeight, cx, cy};
        m_pWindowlessControl->SetVideoPosition(nullptr, &video);
    }
}

// Hides the window instead of destroying it, so the filters stay in the graph and ResetAndShow can
// bring it back.
void CDVBTeletextWnd::OnClose()
{
    ShowWindow(SW_HIDE);
}

// Hands the foreground back to the owner on showing and on hiding, and keeps the flag that IsShown
// and ResetAndShow read.
void CDVBTeletextWnd::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (m_pOwner && m_pOwner->m_hWnd)
        m_pOwner->SetForegroundWindow();
    m_bVisible = show != FALSE;
}

void CDVBTeletextWnd::OnMove(int x, int y)
{
    CDialog::OnMove(x, y);
    RedrawWindow();
}

// Focus goes on to the combo, so that digits typed after a click on the window land in the page
// field.
void CDVBTeletextWnd::OnSetFocus(CWnd* oldWindow)
{
    CDialog::OnSetFocus(oldWindow);
    if (m_PageCombo.m_hWnd)
        m_PageCombo.SetFocus();
}

// ---- Pages ---------------------------------------------------------------------------------------------

void CDVBTeletextWnd::FreeList()
{
    if (m_pPageList && m_pPageInterface)
        m_pPageInterface->FreePageList(m_pPageList);
    m_pPageList = nullptr;
}

// Replaces the list and refills the combo so that combo entry i is list element i + 1; element 0
// holds the count. A list of {3, 0x100, 0x1A5, 0x200} gives the entries 100, 1A5 and 200. On
// failure the combo stays empty and m_pPageList null.
void CDVBTeletextWnd::RefreshPageList()
{
    if (!m_bConnected || !m_pPageInterface)
        return;
    // The selection is read before the combo is emptied (emptying it clears the selection).
    int remembered = -1;
    if (m_pPageList) {
        const int selection = m_PageCombo.GetCurSel();
        // The upper bound excludes a text that ShowPageText appended after the entries of the
        // list.
        if (selection >= 0 && selection < m_pPageList[0])
            remembered = m_pPageList[selection + 1];
        FreeList();
    }
    m_PageCombo.ResetContent();
    if (FAILED(m_pPageInterface->GetPageList(&m_pPageList)) || !m_pPageList)
        return;
    for (int i = 1; i <= m_pPageList[0]; ++i)
        m_PageCombo.AddString(platform::text::Format("%X", static_cast<unsigned>(m_pPageList[i])).c_str());
    if (remembered >= 0 && m_PageCombo.GetCount() > 0) {
        // If the remembered page has gone from the new list, the first entry is selected.
        int position = 0;
        for (int i = 1; i <= m_pPageList[0]; ++i)
            if (m_pPageList[i] == remembered)
                position = i - 1;
        m_PageCombo.SetCurSel(position);
    }
}

// Takes a combo index, so -1 (no selection) and entries added by ShowPageText are ignored.
void CDVBTeletextWnd::SelectPageByIndex(int index)
{
    if (!m_pPageList || index < 0 || index >= m_pPageList[0])
        return;
    m_nCurrentPage = m_pPageList[index + 1];
    if (m_pPageInterface)
        m_pPageInterface->SetPage(m_nCurrentPage);
}

// Every character must be a hexadecimal digit: "1a5" becomes 0x1A5, while "1g5" or an empty text
// sets m_nCurrentPage to -1 and leaves the filter on its page.
void CDVBTeletextWnd::SelectPageByText(const std::string& text)
{
    char* end = nullptr;
    const std::string hex = "0x" + text;
    const long value = text.empty() ? -1 : std::strtol(hex.c_str(), &end, kPageBase);
    const bool parsed = !text.empty() && end && *end == '\0' &&
                        std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    m_nCurrentPage = parsed ? static_cast<int>(value) : -1;
    if (m_nCurrentPage >= 0 && m_pPageInterface)
        m_pPageInterface->SetPage(m_nCurrentPage);
}

// Goes through the text form, so the field and the filter agree: 0x1A5 is shown as "1A5" and
// parsed back to 0x1A5.
void CDVBTeletextWnd::SelectPage(int page)
{
    const std::string text = platform::text::Format("%X", static_cast<unsigned>(page));
    ShowPageText(text);
    SelectPageByText(text);
}

// Takes the first listed page above the current one, which is the nearest only if the list
// ascends. With 100, 1A5 and 200 listed and 150 current, it picks 1A5. Past the end it stays on
// the last entry. The current page itself need not be listed, and -1 leads to the first entry.
void CDVBTeletextWnd::OnNextPage()
{
    if (!m_bConnected)
        return;
    RefreshPageList();
    if (!m_pPageList || m_pPageList[0] == 0)
        return;
    const int count = m_pPageList[0];
    int selection = count - 1;
    for (int i = 0; i < count; ++i)
        if (m_pPageList[i + 1] > m_nCurrentPage) {
            selection = i;
            break;
        }
    m_PageCombo.SetCurSel(selection);
    SelectPageByIndex(selection);
}

// Mirrors OnNextPage from the end of the list: from 150 it picks 100, and with nothing lower it
// falls back to the first entry.
void CDVBTeletextWnd::OnPrevPage()
{
    if (!m_bConnected)
        return;
    RefreshPageList();
    if (!m_pPageList || m_pPageList[0] == 0)
        return;
    const int count = m_pPageList[0];
    int selection = 0;
    for (int i = count - 1; i >= 0; --i)
        if (m_pPageList[i + 1] < m_nCurrentPage) {
            selection = i;
            break;
        }
    m_PageCombo.SetCurSel(selection);
    SelectPageByIndex(selection);
}

void CDVBTeletextWnd::OnPageSelChange()
{
    if (m_bConnected && m_pPageList)
        SelectPageByIndex(m_PageCombo.GetCurSel());
}

void CDVBTeletextWnd::OnPageDropDown()
{
    if (!m_bConnected)
        return;
    // Refreshing empties the combo together with its field, so the typed text is saved and put
    // back, as a selection if the new list has it.
    const std::string typed = m_PageCombo.GetWindowText();
    RefreshPageList();
    const int entry = m_PageCombo.FindStringExact(-1, typed.c_str());
    if (entry >= 0)
        m_PageCombo.SetCurSel(entry);
    else
        m_PageCombo.SetWindowText(typed);
}

void CDVBTeletextWnd::ShowPageText(const std::string& text)
{
    // The search ignores case, so a typed "1a5" finds the entry "1A5" and no second one is added.
    int entry = m_PageCombo.FindStringExact(-1, text.c_str());
    if (entry < 0)
        entry = m_PageCombo.AddString(text.c_str());
    m_PageCombo.SetCurSel(entry);
}

void CDVBTeletextWnd::OnEnterPage()
{
    const std::string text = m_PageCombo.GetWindowText();
    ShowPageText(text);
    SelectPageByText(text);
}

// Enter commits the typed page. The base class is not called, as its OnOK would end the dialog.
void CDVBTeletextWnd::OnOK()
{
    OnEnterPage();
}

void CDVBTeletextWnd::OnCancel()
{
    // Esc does not close the window; WM_CLOSE hides it.
}

// Returning TRUE marks the message as handled, so a rejected key reaches neither the combo nor the
// dialog's own key handling.
BOOL CDVBTeletextWnd::PreTranslateMessage(MSG* msg)
{
    if (msg && !TeletextKeyPasses(msg->message, msg->wParam))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// ---- The module's window -------------------------------------------------------------------------------

void DestroyDvbTeletextWindow()
{
    // Taken and cleared in one step, so a repeated call finds null and returns.
    CDVBTeletextWnd* window = std::exchange(g_pDVBTeletextWnd, nullptr);
    if (!window)
        return;
    if (platform::ui::IsUiThread()) {
        delete window;
        return;
    }
    // A window can be destroyed only by the thread that created it. The filters are taken out
    // here, so the caller can go on with its graph at once, and the destructor that runs later on
    // the UI thread finds nothing connected.
    window->DisconnectTeletext();
    if (!window->m_hWnd || !platform::ui::PostMessage(window->m_hWnd, WM_TELETEXT_DESTROY_SELF, 0, 0))
        platform::OutputDebugString("DestroyDvbTeletextWindow(): the window is left to the end of the program");
}
