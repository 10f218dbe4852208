// The DVB teletext window (dialog 220, "DVB Teletext"): the picture of the DVB teletext
// decoder filter NXDVBTeletext, drawn by a windowless Video Mixing Renderer below a 32-pixel
// strip with the page field (combo 1324, three characters) and the buttons "Prev" (1323) and
// "Next" (1178).
//
// The window builds its own part of the digital-TV graph (ConnectTeletext): demultiplexer pin
// "teletext" -> NXDVBTeletext -> Color Space Converter -> Video Mixing Renderer, and takes it
// apart again when it goes (DisconnectTeletext). Pages are chosen from the list the filter
// received (Prev, Next, the drop-down) or typed in hexadecimal ("1a5" is page 0x1A5) and
// committed with Enter.
//
// One window exists at a time: g_pDVBTeletextWnd, made by the graph's internal teletext path
// and destroyed by the graph's teardown (DestroyDvbTeletextWindow). UI thread only.
#pragma once

#include "filters/teletext/NXDVBTtx.h"
#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

struct IVMRMixerBitmap;
struct IVMRWindowlessControl;
struct IVMRMixerControl;

inline constexpr UINT kDvbTeletextTemplateId = 220;
inline constexpr int IDC_TELETEXT_PAGE_COMBO = 1324;
inline constexpr int IDC_TELETEXT_PREV = 1323;
inline constexpr int IDC_TELETEXT_NEXT = 1178;
// The height of the strip above the picture.
inline constexpr int kTeletextStripHeight = 32;

// Whether the window's key filter lets a key or character message through: key messages by
// their virtual key (Backspace, Enter, page and arrow keys, Delete, digits, A..F, keypad
// digits), characters as characters (digits, a..f, A..F, Backspace, Enter). Other messages pass.
bool TeletextKeyPasses(UINT message, WPARAM code);

class CDVBTeletextWnd : public CDialog {
public:
    explicit CDVBTeletextWnd(CWnd* owner = nullptr);
    // Takes the filters out of the graph (DisconnectTeletext) and destroys the window.
    ~CDVBTeletextWnd() override;

    // Creates the window from its template (hidden until shown); false when it cannot be made.
    bool CreateTeletextWindow();
    // Builds NXDVBTeletext, the converter and the renderer on `pin` of `graph` (stopped); each
    // failing step shows its box, owned by this window, and undoes the steps before it.
    HRESULT ConnectTeletext(IGraphBuilder* graph, IPin* demuxPin);
    // Connected and on screen.
    bool IsShown() const;
    // Forgets the pages, shows the window sized to the picture and selects page 100. E_FAIL
    // without the filter's page interface.
    HRESULT ResetAndShow();
    // Stops the graph and takes the filters out of it; nothing when not connected.
    void DisconnectTeletext();

    void RefreshPageList();
    void SelectPageByIndex(int index);
    void SelectPageByText(const std::string& text);
    // Shows `page` (0xMPP) in the page field and selects it.
    void SelectPage(int page);

    // The page chosen last (0xMPP; -1 after a text that is no page) and the filter's page
    // interface (null while not connected).
    int CurrentPage() const { return m_nCurrentPage; }
    NXDVBTtx* PageInterface() const { return m_pPageInterface.Get(); }
    IBaseFilter* Renderer() const { return m_pRenderer.Get(); }
    CComboBox& PageCombo() { return m_PageCombo; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnMove(int x, int y) override;
    void OnSetFocus(CWnd* oldWindow) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void OnNextPage();
    void OnPrevPage();
    void OnPageSelChange();
    void OnPageDropDown();
    void OnEnterPage();
    // Puts `text` into the combo's field and selects its entry, adding it when missing.
    void ShowPageText(const std::string& text);
    void FreeList();
    int Box(const char* text);
    // Undoes ConnectTeletext's steps.
    void ReleaseFilters();

    CWnd* m_pOwner;
    CComboBox m_PageCombo;
    bool m_bConnected = false;
    bool m_bVisible = false;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    int m_nVideoWidth = 400;
    int m_nVideoHeight = 300;
    int* m_pPageList = nullptr;
    int m_nCurrentPage = kDefaultTeletextPage;

    ComPtr<NXDVBTtx> m_pPageInterface;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IPin> m_pSourcePin;
    ComPtr<IBaseFilter> m_pDecoder;
    ComPtr<IBaseFilter> m_pConverter;
    ComPtr<IBaseFilter> m_pRenderer;
    ComPtr<IVMRMixerBitmap> m_pMixerBitmap;
    ComPtr<IVMRWindowlessControl> m_pWindowlessControl;
    ComPtr<IVMRMixerControl> m_pMixerControl;
};

// The DVB teletext window of the current graph, or null.
extern CDVBTeletextWnd* g_pDVBTeletextWnd;
// Destroys g_pDVBTeletextWnd (when there is one) and clears it. On the UI thread the window
// goes at once; from another thread its filters are taken out now and the window itself goes
// when the UI thread handles its next messages.
void DestroyDvbTeletextWindow();
