/*
 * Runs the analog channel dialog: it shows the main window's channel table, edits names and sounds
 * in place, plays the picture in a preview and scans the rows for a signal. Edits go straight into
 * the main window's table; OK also stores the country, standard and input type in the globals,
 * while Cancel puts back the table copied at the start. The scan worker tunes the capture itself
 * but reaches the table and the list through RunOnDialog, on the UI thread. List rows and table
 * rows share their indexes. OK or Cancel during a scan is remembered and carried out when the
 * worker ends.
 */
#include "app/scan/ScanTVDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/analog/AnalogVideoSizes.h"
#include "app/ui/AnalogTvGlobals.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/ui/Messages.h"

#include <algorithm>

namespace {

// Waits of the scan and the list, in milliseconds.
constexpr DWORD kTuneSettleMs = 1000;
constexpr DWORD kSlowTunerSettleMs = 1700;
constexpr DWORD kRowEndMs = 100;
constexpr DWORD kAudioSettleMs = 300;
constexpr DWORD kSlowClickSettleMs = 1500;
constexpr DWORD kAudioItemsDelayMs = 100;
// Bounds how long a scan wait can go on after the worker was abandoned.
constexpr DWORD kWaitSliceMs = 100;

// The standard code that tells the tuner's own lock detector to be asked.
constexpr LONG kTunerLockStandardCode = 1024;

// The sound formats of the list, in the order of their texts.
constexpr int kAudioModes[] = {FORMAT_MONO, FORMAT_STEREO, FORMAT_CHANNEL_A, FORMAT_CHANNEL_B, FORMAT_CHANNEL_C};
// The standards of combo 1225, in the order of their texts.
constexpr int kStandardBits[] = {TVSTD_MN, TVSTD_B, TVSTD_GH, TVSTD_I, TVSTD_DK, TVSTD_L, TVSTD_L1};

// Capture formats of the mini USB box for its standards.
constexpr int kLast525LineCode = 3;
constexpr int kFormatNtscM = 1;
constexpr int kFormatPalB = 16;

constexpr int kNameColumnWidth = 100;
constexpr int kAudioColumnWidth = 180;
constexpr int kDropHeight = 220;

// A text with its lookup key and built-in wording. The id matters just for the texts set on dialog
// controls; tables that fill a combo or an array leave it 0 and rely on their order.
struct Text {
    int id;
    const char* key;
    const char* builtIn;
};

const DialogTemplate& ScanTvTemplate()
{
    using namespace dlg;
    // Its cells are edited in place (the names, and the sound through the combo column).
    constexpr DWORD kListStyle = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP;
    static const DialogTemplate t = {
        "Scan new Frequency...",
        640,
        560,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            ListView(CScanTVDlg::kChannelList, 10, 270, 620, 240, kListStyle),
            Custom(CScanTVDlg::kPreview, 10, 10, 320, 240),
            GroupBox("Country Code", CScanTVDlg::kCountryCodeFrame, 345, 5, 285, 150),
            LText("Country Name:", CScanTVDlg::kCountryNameLabel, 355, 30, 110, 20),
            ComboBox(CScanTVDlg::kCountryCombo, 470, 27, 150, kDropHeight),
            LText("TV Standard:", CScanTVDlg::kStandardLabel, 355, 66, 110, 20),
            ComboBox(CScanTVDlg::kStandardCombo, 470, 63, 150, kDropHeight, CBS_DROPDOWNLIST | WS_VSCROLL | WS_DISABLED),
            LText("Input Type:", CScanTVDlg::kInputTypeLabel, 355, 102, 110, 20),
            ComboBox(CScanTVDlg::kInputTypeCombo, 470, 99, 150, kDropHeight),
            GroupBox("Channel Scan", CScanTVDlg::kChannelScanFrame, 345, 165, 285, 85),
            PushButton("Scan", CScanTVDlg::kScanButton, 470, 200, 150, 28),
            // Buttons of the template the dialog does not use.
            PushButton("Add", CScanTVDlg::kAddButton, 10, 522, 60, 26),
            PushButton("Edit", CScanTVDlg::kEditButton, 75, 522, 60, 26),
            PushButton("Delete", CScanTVDlg::kDeleteButton, 140, 522, 60, 26),
            PushButton("Import", CScanTVDlg::kImportButton, 205, 522, 60, 26),
            PushButton("Load", CScanTVDlg::kLoadButton, 270, 522, 60, 26),
            PushButton("Save as...", CScanTVDlg::kSaveAsButton, 335, 522, 70, 26),
            PushButton("Apply", CScanTVDlg::kApplyButton, 410, 522, 60, 26),
            DefPushButton("OK", IDOK, 480, 522, 70, 26),
            PushButton("Cancel", IDCANCEL, 560, 522, 70, 26),
        }};
    return t;
}

UINT ScanTvTemplateId()
{
    // The static makes the registration happen once, on the first call. The constructor calls this
    // while it builds its CDialog base, so the template is registered before the base receives its
    // id.
    static const bool registered = RegisterDialogTemplate(kScanTvTemplate, ScanTvTemplate());
    (void)registered;
    return kScanTvTemplate;
}

constexpr int kHiddenButtons[] = {CScanTVDlg::kAddButton,    CScanTVDlg::kEditButton,   CScanTVDlg::kDeleteButton,
                                  CScanTVDlg::kImportButton, CScanTVDlg::kLoadButton,   CScanTVDlg::kSaveAsButton,
                                  CScanTVDlg::kApplyButton};

// Holds the automatic TV audio on for one call (the list's choices apply in either setting).
class TvAudioAutoHeld {
public:
    TvAudioAutoHeld() : saved_(g_bTvAudioAuto) { g_bTvAudioAuto = 1; }
    ~TvAudioAutoHeld() { g_bTvAudioAuto = saved_; }
    // Copying is ruled out because a second object would write the saved value back at a moment of
    // its own.
    TvAudioAutoHeld(const TvAudioAutoHeld&) = delete;
    TvAudioAutoHeld& operator=(const TvAudioAutoHeld&) = delete;

private:
    int saved_;
};

}  // namespace

// ---- Construction -----------------------------------------------------------------------------------

CScanTVDlg::CScanTVDlg(CWnd* parent) : CDialog(ScanTvTemplateId(), parent)
{
    MapHandlers();
}

CScanTVDlg::~CScanTVDlg()
{
    // Inside a destructor this call resolves to this class's own DestroyWindow, which stops the
    // worker and gives the video back. The three steps after it cover a worker that is left when
    // there is no window any more.
    if (m_hWnd)
        DestroyWindow();
    m_Worker.Abandon();
    m_bStopRequested = true;
    m_Worker.Wait();
}

void CScanTVDlg::MapHandlers()
{
    MapCommand(kScanButton, &CScanTVDlg::OnScan);
    MapControl(CBN_SELCHANGE, kCountryCombo, &CScanTVDlg::OnCountryChange);
    MapControl(CBN_SELCHANGE, kStandardCombo, &CScanTVDlg::OnStandardChange);
    MapControl(CBN_SELCHANGE, kInputTypeCombo, &CScanTVDlg::OnInputTypeChange);
    MapNotify(NM_CLICK, kChannelList, &CScanTVDlg::OnListClick);
    MapMessage(WM_LISTCELL_GETITEMS, &CScanTVDlg::OnListGetItems);
    MapMessage(WM_LISTCELL_CHANGED, &CScanTVDlg::OnListCellChanged);
    MapMessage(WM_TVSCAN_DONE, &CScanTVDlg::OnScanDone);
    // The worker's calls into the dialog and the notice of its end arrive as messages. Without
    // these two entries RunScan's work on the list would not run, and a pending OK or Cancel would
    // not be carried out.
    MapMessage(DialogWorker::kRunOnDialogMessage, DialogWorker::OnRunOnDialog);
    MapMessage(DialogWorker::kWorkerEndedMessage, &CScanTVDlg::OnScanThreadEnded);
}

void CScanTVDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, kChannelList, m_ChannelList);
    DDX_Control(pDX, kCountryCombo, m_CountryCombo);
    DDX_Control(pDX, kStandardCombo, m_StandardCombo);
    DDX_Control(pDX, kInputTypeCombo, m_InputTypeCombo);
}

// Null without a main window or without an analog capture, so callers test the result at each use.
// The table can still be edited without a capture.
CAnalogCapture* CScanTVDlg::Capture() const
{
    return g_pMainDlg ? g_pMainDlg->m_pAnalogCapture : nullptr;
}

std::vector<AnalogChannelRecord>& CScanTVDlg::Table() const
{
    // Needs a main window; OnInitDialog ends the dialog at once when there is none.
    return g_pMainDlg->m_AnalogChannels;
}

// ---- Start ------------------------------------------------------------------------------------------

BOOL CScanTVDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_Worker.SetWindow(m_hWnd);
    // DestroyWindow sets this, and OnListCellChanged ignores edits while it is set, so it has to
    // be cleared for each new window.
    m_bEnding = false;
    SetTexts();
    if (!g_pMainDlg) {
        EndDialog(IDCANCEL);
        return TRUE;
    }
    CTVApplicationDlg& main = *g_pMainDlg;

    // The table as it is now: kept in memory for Cancel, and written to TV.dat.
    m_SavedTable = main.m_AnalogChannels;
    m_SavedHeader = main.m_AnalogTableHeader;
    m_bSavedTableLoaded = main.m_bAnalogTableLoaded;
    m_nSavedMin = main.m_nTvChannelMin;
    m_nSavedMax = main.m_nTvChannelMax;
    const auto bytes = AnalogChannelTableBytes(main.m_AnalogTableHeader, main.m_AnalogChannels);
    std::string error;
    if (!platform::files::WriteAtomically(main.DataFilePath("TV.dat"), std::span<const std::uint8_t>(bytes), &error))
        platform::DebugPrintf("CScanTVDlg::OnInitDialog(): TV.dat not written: %s", error.c_str());

    m_nStandard = g_nTvStandard;
    m_nCountry = g_nCountryCode;
    // The combo index doubles as the input type, 0 for cable and 1 for air, and a stored value
    // other than 1 counts as cable.
    m_nInputType = g_nInputType == 1 ? 1 : 0;
    m_nStandardBefore = g_nTvStandard;
    m_nCountryBefore = g_nCountryCode;

    RedirectVideo(true);

    m_InputTypeCombo.AddString(PanelText("IDC_CABLE", "Cable").c_str());
    m_InputTypeCombo.AddString(PanelText("IDC_AIR", "Air").c_str());
    m_InputTypeCombo.SetCurSel(m_nInputType);
    for (const auto& name : g_astrCountryNames)
        m_CountryCombo.AddString(name.c_str());
    m_CountryCombo.SetCurSel(m_nCountry);
    // Must stay in the order of kStandardBits, since a combo index is used directly as an index
    // there: entry 4, D/K, stands for TVSTD_DK.
    static constexpr Text kStandards[] = {
        {0, "IDC_STANDARD_MN", "Standard M/N"}, {0, "IDC_STANDARD_B", "Standard B"},   {0, "IDC_STANDARD_GH", "Standard G/H"},
        {0, "IDC_STANDARD_I", "Standard I"},    {0, "IDC_STANDARD_DK", "Standard D/K"}, {0, "IDC_STANDARD_L", "Standard L"},
        {0, "IDC_STANDARD_L1", "Standard L1"},
    };
    for (const Text& s : kStandards)
        m_StandardCombo.AddString(PanelText(s.key, s.builtIn).c_str());
    // A stored standard that is not exactly one of the listed bits selects nothing, and
    // m_nStandard keeps it as it is.
    for (std::size_t i = 0; i < std::size(kStandardBits); ++i)
        if (kStandardBits[i] == m_nStandard)
            m_StandardCombo.SetCurSel(int(i));

    SetUpList();
    FillList();
    // Marks the channel being watched without tuning it again. Should two rows carry the same
    // number, the later one is taken.
    for (std::size_t i = 0; i < Table().size(); ++i)
        if (Table()[i].channelNumber == g_nTvChannel) {
            m_nCurrentRow = int(i);
            SelectRow(m_nCurrentRow);
        }
    return TRUE;
}

void CScanTVDlg::SetTexts()
{
    SetWindowText(PanelText("IDD_SCAN_TV", "Scan new Frequency..."));
    static constexpr Text kTexts[] = {
        {kCountryCodeFrame, "IDC_COUNTRY_CODE", "Country Code"},
        {kCountryNameLabel, "IDC_COUNTY_NAME", "Country Name:"},
        {kStandardLabel, "IDC_TV_STANDARD", "TV Standard:"},
        {kInputTypeLabel, "IDC_INPUT_TYPE", "Input Type:"},
        {kChannelScanFrame, "IDC_CHANNEL_SCAN", "Channel Scan"},
        {kScanButton, "IDC_BUTTON_SCAN", "Scan"},
        {kAddButton, "IDC_BUTTON_ADD", "Add"},
        {kEditButton, "IDC_BUTTON_EDIT", "Edit"},
        {kDeleteButton, "IDC_BUTTON_DELETE", "Delete"},
        {kImportButton, "IDC_BUTTON_IMPORT", "Import"},
        {kLoadButton, "IDC_BUTTON_LOAD", "Load"},
        {kSaveAsButton, "IDC_BUTTON_SAVEAS", "Save as..."},
        {kApplyButton, "IDC_BUTTON_APPLY", "Apply"},
        {IDCANCEL, "IDCANCEL", "Cancel"},
        {IDOK, "IDOK", "OK"},
    };
    for (const Text& t : kTexts)
        if (CWnd* control = GetDlgItem(t.id))
            control->SetWindowText(PanelText(t.key, t.builtIn));
    for (const int id : kHiddenButtons)
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_HIDE);
    static constexpr Text kAudio[] = {
        {0, "IDC_MONO", "MONO"},
        {0, "IDC_STEREO", "STEREO"},
        {0, "IDC_LANGUAGE_A", "Language A"},
        {0, "IDC_LANGUAGE_B", "Language B"},
        {0, "IDC_LANGUAGE_C", "Language C"},
    };
    // The texts take the order of kAudioModes, so that one index gives both the format and its
    // text; a change to either table needs the same change in the other.
    for (std::size_t i = 0; i < std::size(kAudio); ++i)
        m_strAudioTexts[i] = PanelText(kAudio[i].key, kAudio[i].builtIn);
}

void CScanTVDlg::SetUpList()
{
    m_ChannelList.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_ChannelList.SetExtendedStyle(m_ChannelList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                                   LVS_EX_FULLROWSELECT);
    m_ChannelList.InsertColumn(kNameColumn, PanelText("IDC_CHANNEL_NAME", "Channel Name").c_str(), LVCFMT_LEFT,
                               kNameColumnWidth);
    m_ChannelList.InsertColumn(kAudioColumn, PanelText("IDC_AUDIO_FORMAT", "Audio format").c_str(), LVCFMT_LEFT,
                               kAudioColumnWidth);
    // Clicks in this column ask for the sounds through WM_LISTCELL_GETITEMS. The name column is
    // neither a combo nor a read-only column and so gets the edit box.
    m_ChannelList.SetComboColumn(kAudioColumn, true);
    m_ChannelList.SetComboVScroll(true);
}

// With the automatic TV audio off, the answer is the MONO text whatever the mode. A mode outside
// kAudioModes gives an empty text.
std::string CScanTVDlg::AudioText(int mode) const
{
    if (!g_bTvAudioAuto)
        return m_strAudioTexts[0];
    for (std::size_t i = 0; i < std::size(kAudioModes); ++i)
        if (kAudioModes[i] == mode)
            return m_strAudioTexts[i];
    return {};
}

// The way back from a cell's text to its format, with 0 for a text that matches none. If two texts
// are the same, the first format in the list wins.
int CScanTVDlg::AudioModeOfText(const std::string& text) const
{
    for (std::size_t i = 0; i < std::size(kAudioModes); ++i)
        if (m_strAudioTexts[i] == text)
            return kAudioModes[i];
    return 0;
}

// The row must exist both in the table and in the list, at the same index; neither is checked
// here.
void CScanTVDlg::ShowRow(int row)
{
    const AnalogChannelRecord& r = Table()[std::size_t(row)];
    m_ChannelList.SetItemText(row, kNameColumn, r.ChannelName().c_str());
    m_ChannelList.SetCheck(row, r.enabled != 0);
    m_ChannelList.SetItemText(row, kAudioColumn, AudioText(r.audioMode).c_str());
}

void CScanTVDlg::FillList()
{
    m_ChannelList.DeleteAllItems();
    const auto& table = Table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        m_ChannelList.InsertItem(int(i), table[i].ChannelName().c_str());
        ShowRow(int(i));
    }
}

void CScanTVDlg::SelectRow(int row)
{
    if (row < 0 || row >= m_ChannelList.GetItemCount())
        return;
    m_ChannelList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The selection mark is set along with the selection because OnListClick takes its row from
    // the mark.
    m_ChannelList.SetSelectionMark(row);
    m_ChannelList.EnsureVisible(row, FALSE);
}

// Moves the capture's video into the preview and back. m_bVideoRedirected lets the way back run
// once, so the call from DestroyWindow does nothing after FinishOk or FinishCancel has already
// returned the video. The flag and the main window's preview handle are set even without a
// capture.
void CScanTVDlg::RedirectVideo(bool toPreview)
{
    CAnalogCapture* capture = Capture();
    CTVApplicationDlg* main = g_pMainDlg;
    if (!main)
        return;
    if (toPreview) {
        m_hSavedVideoWnd = main->m_pVideoWindow ? main->m_pVideoWindow->m_hWnd : nullptr;
        CWnd* preview = GetDlgItem(kPreview);
        if (!preview)
            return;
        main->m_hScanPreview = preview->m_hWnd;
        m_bVideoRedirected = true;
        if (!capture)
            return;
        capture->SetOwnerWnd(preview->m_hWnd);
        capture->PutOwner(preview->m_hWnd);
        capture->PutMessageDrain(preview->m_hWnd);
        RECT client{};
        preview->GetClientRect(&client);
        capture->SetVideoWinSize(0, 0, client.right - client.left, client.bottom - client.top);
        return;
    }
    if (!m_bVideoRedirected)
        return;
    m_bVideoRedirected = false;
    main->m_hScanPreview = nullptr;
    if (!capture)
        return;
    capture->SetOwnerWnd(m_hSavedVideoWnd);
    capture->PutOwner(m_hSavedVideoWnd);
    capture->PutMessageDrain(m_hSavedVideoWnd);
    // Without an earlier video window the owner goes back to null and there is no client area to
    // take a size from.
    if (m_hSavedVideoWnd) {
        RECT client{};
        platform::ui::GetClientRect(m_hSavedVideoWnd, &client);
        capture->SetVideoWinSize(0, 0, client.right - client.left, client.bottom - client.top);
    }
}

// ---- Country, standard and input type -----------------------------------------------------------------

void CScanTVDlg::RebuildRows()
{
    LONG first = 0;
    LONG last = -1;
    CAnalogCapture* capture = Capture();
    // The range 0 to -1 stands for no channels. It is set again after a failed call, which may
    // have changed one of the two values.
    if (!capture || FAILED(capture->ChannelMinMax(&first, &last)))
        first = 0, last = -1;
    auto& table = Table();
    // Replaces every row with a default one, so names, sounds and checks entered so far are gone.
    // Cancel still has the copy made in OnInitDialog.
    table = DefaultAnalogChannelRows(first, last, PanelText("IDC_CH", kDefaultChannelPrefix));
    g_pMainDlg->m_nTvChannelMin = first;
    g_pMainDlg->m_nTvChannelMax = last;
    // The old index would now point at a row of another channel table, so no row counts as current
    // until the user clicks one or a scan ends.
    m_nCurrentRow = -1;
    FillList();
}

void CScanTVDlg::OnCountryChange()
{
    const int selection = m_CountryCombo.GetCurSel();
    if (selection < 0)
        return;
    m_nCountry = selection;
    CAnalogCapture* capture = Capture();
    if (capture) {
        capture->put_CountryCode(m_nCountry);
        // The capture may settle on another standard and input type for the new country, so both
        // are read back and shown. A failed query leaves the member and its combo as they were.
        LONG standard = 0;
        if (SUCCEEDED(capture->GetTVStandard(&standard))) {
            m_nStandard = int(standard);
            for (std::size_t i = 0; i < std::size(kStandardBits); ++i)
                if (kStandardBits[i] == m_nStandard)
                    m_StandardCombo.SetCurSel(int(i));
        }
        LONG type = 0;
        if (SUCCEEDED(capture->get_InputType(&type))) {
            m_nInputType = type != 0 ? 1 : 0;
            m_InputTypeCombo.SetCurSel(m_nInputType);
        }
    }
    RebuildRows();
    // RebuildRows has just cleared the current row, so on this path OnStandardChange sets the
    // standard but applies no row's sound.
    if (g_bBdaAnalogTuner)
        OnStandardChange();
}

void CScanTVDlg::OnInputTypeChange()
{
    const int selection = m_InputTypeCombo.GetCurSel();
    // Choosing the same entry again must not reach RebuildRows, which would throw away the user's
    // names and checks.
    if (selection < 0 || selection == m_nInputType)
        return;
    m_nInputType = selection;
    if (CAnalogCapture* capture = Capture())
        capture->put_InputType(m_nInputType);
    RebuildRows();
}

// Chooses between the two capture formats from the chosen standard and the tuner's own code.
// TVSTD_MN with code 2 gives kFormatNtscM, while TVSTD_MN with code 4, or another standard with
// code 2, gives kFormatPalB. Without a tuner the code stays 0, so the chosen standard alone
// decides.
int CScanTVDlg::DecoderFormatOfStandard() const
{
    LONG code = 0;
    if (CAnalogCapture* capture = Capture(); capture && capture->m_pTuner)
        capture->m_pTuner->GetTVStandard2(&code);
    return (m_nStandard == TVSTD_MN && code <= kLast525LineCode) ? kFormatNtscM : kFormatPalB;
}

void CScanTVDlg::OnStandardChange()
{
    const int selection = m_StandardCombo.GetCurSel();
    // With nothing selected the index is -1 and the standard known so far is sent again.
    if (selection >= 0 && selection < int(std::size(kStandardBits)))
        m_nStandard = kStandardBits[selection];
    CAnalogCapture* capture = Capture();
    if (!capture)
        return;
    capture->SetVideoStandard(static_cast<TVStandard>(m_nStandard));
    if (g_bMiniUsbBox) {
        const int format = DecoderFormatOfStandard();
        // The rebuild stops the picture and builds the preview anew, so it is left out when the
        // format would not change.
        if (format != capture->m_nTvFormatMask) {
            CWnd* preview = GetDlgItem(kPreview);
            RebuildCaptureForFormat(format, preview ? preview->m_hWnd : nullptr);
        }
    } else if (g_bBdaAnalogTuner && capture->m_pCapture) {
        LONG format = 0;
        capture->m_pCapture->GetTVFormat(&format);
        capture->m_pCapture->SetTVFormat(format);
        platform::Sleep(kAudioSettleMs);
        if (m_nCurrentRow >= 0 && std::size_t(m_nCurrentRow) < Table().size())
            ApplyAudioMode(Table()[std::size_t(m_nCurrentRow)].audioMode);
    }
}

// Stops the preview, builds it again with the new format and puts back what the dialog had set:
// country, standard, input type, channel and sound. The format mask and the owner window are
// stored before BuildPreview. The volume stays silent until channel and sound are in place, and it
// remains silent when the main window is muted.
void CScanTVDlg::RebuildCaptureForFormat(int format, HWND window)
{
    CAnalogCapture* capture = Capture();
    if (!capture)
        return;
    capture->StopPreview();
    capture->m_nTvFormatMask = format;
    capture->SetOwnerWnd(window);
    capture->BuildPreview();
    capture->PutVolume(kVolumeSilent);
    capture->put_CountryCode(m_nCountry);
    capture->SetVideoStandard(static_cast<TVStandard>(m_nStandard));
    capture->put_InputType(m_nInputType);
    capture->PutOwner(window);
    capture->PutMessageDrain(window);
    capture->put_Channel(0);
    capture->RunPreview();
    capture->SetChannel(g_nTvChannel);
    if (const AnalogChannelRecord* row = g_pMainDlg->FindAnalogRow(g_nTvChannel))
        capture->SetTVAudioFormat(static_cast<tagAFormatAudio>(row->audioMode));
    if (!g_pMainDlg->m_bMute)
        capture->PutVolume(g_pMainDlg->m_nVolume);
}

// Sends the sound to the capture but does not store it; a caller that wants to keep it writes the
// row's audioMode itself.
void CScanTVDlg::ApplyAudioMode(int mode)
{
    CAnalogCapture* capture = Capture();
    if (!capture)
        return;
    const TvAudioAutoHeld held;
    capture->SetTVAudioFormat(static_cast<tagAFormatAudio>(mode));
}

// The Scan button is left out because it is also the Stop button during a scan. The standard combo
// is left out because the template creates it disabled, and turning the controls back on must not
// enable it.
void CScanTVDlg::EnableControls(bool enable)
{
    for (const int id : {IDOK, IDCANCEL, int(kCountryCombo), int(kInputTypeCombo), int(kChannelList)})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(enable ? TRUE : FALSE);
}

// ---- The list ---------------------------------------------------------------------------------------------

void CScanTVDlg::OnListClick(NMHDR*, LRESULT*)
{
    const int row = m_ChannelList.GetSelectionMark();
    // A click on the current row does not tune again. Such a click is also the one that opens a
    // cell's editor, which would otherwise follow a new tuning and its waits.
    if (row < 0 || std::size_t(row) >= Table().size() || row == m_nCurrentRow)
        return;
    m_nCurrentRow = row;
    const AnalogChannelRecord chosen = Table()[std::size_t(row)];
    g_nTvChannel = chosen.channelNumber;
    if (CAnalogCapture* capture = Capture())
        capture->SetChannel(g_nTvChannel);
    // The sound is set after the new channel has had time to settle. The wait runs on the UI
    // thread, so the dialog does not respond during it.
    platform::Sleep(kAudioSettleMs);
    ApplyAudioMode(chosen.audioMode);
    if (g_bUsbDvbFrontEnd || g_bSlowTuner)
        platform::Sleep(kSlowClickSettleMs);
}

// The vector belongs to the list control and is filled during the call. It gets the formats the
// capture reports as supported at this moment; a failed query counts as unsupported, and without a
// capture the combo has no items.
LRESULT CScanTVDlg::OnListGetItems(WPARAM column, LPARAM items)
{
    auto* list = reinterpret_cast<std::vector<std::string>*>(items);
    if (!list)
        return 0;
    list->clear();
    if (int(column) != kAudioColumn)
        return 0;
    platform::Sleep(kAudioItemsDelayMs);
    CAnalogCapture* capture = Capture();
    if (!capture)
        return 0;
    for (std::size_t i = 0; i < std::size(kAudioModes); ++i) {
        LONG supported = 0;
        if (SUCCEEDED(capture->IsSupportAudioFormat(static_cast<tagAFormatAudio>(kAudioModes[i]), &supported)) && supported)
            list->push_back(m_strAudioTexts[i]);
    }
    return 0;
}

LRESULT CScanTVDlg::OnListCellChanged(WPARAM, LPARAM block)
{
    const auto* info = reinterpret_cast<const NMLVDISPINFO*>(block);
    // Edits that end during a scan or while the window is being destroyed are not taken into the
    // table.
    if (m_bScanRunning || m_bEnding || !info)
        return 0;
    // Falls back to the current row when the notification carries no row; the range test below
    // then covers both sources.
    const int row = info->item.iItem >= 0 ? info->item.iItem : m_nCurrentRow;
    if (row < 0 || std::size_t(row) >= Table().size())
        return 0;
    AnalogChannelRecord& record = Table()[std::size_t(row)];
    // A name the user left as it was keeps the bytes the file holds; a new one is cut to the
    // field, and the list shows what was kept.
    const std::string name = m_ChannelList.GetItemText(row, kNameColumn);
    // A cancelled edit is reported too, with the old text back in the cell. Name and sound then
    // equal what the record shows, so neither branch runs.
    if (name != record.ChannelName()) {
        record.SetChannelName(name);
        m_ChannelList.SetItemText(row, kNameColumn, record.ChannelName().c_str());
    }
    // A sound the user chose differs from what the row showed. Set by hand every row shows
    // MONO whatever its sound: an edit of its name alone leaves the row's sound as it is.
    const std::string audioText = m_ChannelList.GetItemText(row, kAudioColumn);
    if (const int mode = AudioModeOfText(audioText); mode != 0 && audioText != AudioText(record.audioMode)) {
        record.audioMode = mode;
        ApplyAudioMode(mode);
    }
    return 0;
}

// ---- Scan -----------------------------------------------------------------------------------------------

void CScanTVDlg::OnScan()
{
    // The button starts and stops the scan. A stop is just a request: the worker finishes the row
    // it is on and then tunes its final channel.
    if (m_bScanRunning) {
        m_bStopRequested = true;
        return;
    }
    if (IsWorkerRunning())
        return;  // the worker of the last scan is still finishing
    // The rows are those of the table, at most the tuner's range.
    LONG first = 0;
    LONG last = -1;
    CAnalogCapture* capture = Capture();
    std::size_t rows = Table().size();
    // Both ends of the range count, hence the added 1: channels 1 to 125 allow 125 rows. A table
    // of 130 rows would be scanned up to row 125, a shorter one to its end.
    if (capture && SUCCEEDED(capture->ChannelMinMax(&first, &last)) && last >= first)
        rows = std::min<std::size_t>(rows, std::size_t(last - first + 1));
    // The worker gets its own copy of the channel numbers, because the table belongs to the UI
    // thread.
    m_ScanChannels.clear();
    for (std::size_t i = 0; i < rows; ++i)
        m_ScanChannels.push_back(Table()[i].channelNumber);

    // The audio setting is copied as well, since ApplyAudioMode changes the global for a moment on
    // the UI thread. The flags have to be set before Start, because the worker reads the stop
    // request and clears the running flag.
    m_bScanAudioAuto = g_bTvAudioAuto != 0;
    m_bTunerForcedMono = false;
    m_bStopRequested = false;
    m_bScanRunning = true;
    if (CWnd* scan = GetDlgItem(kScanButton))
        scan->SetWindowText(PanelText("IDC_BUTTON_STOP", "Stop"));
    m_ChannelList.SetFocus();
    EnableControls(false);
    // If no worker starts, no end message will come either, so the controls and the button text
    // are put back here.
    if (!m_Worker.Start([this] { ScanThread(this); }, "analog scan")) {
        m_bScanRunning = false;
        EnableControls(true);
        if (CWnd* scan = GetDlgItem(kScanButton))
            scan->SetWindowText(PanelText("IDC_BUTTON_SCAN", "Scan"));
    }
}

DWORD CScanTVDlg::ScanThread(CScanTVDlg* dialog)
{
    dialog->RunScan();
    return 0;
}

// The worker's whole run. Each row is tuned, given time to settle, checked for a signal and for
// stereo, and recorded through RunOnDialog. Afterwards the first row with a signal is tuned again
// and becomes the current row. An abandoned worker leaves without this second part.
void CScanTVDlg::RunScan()
{
    CAnalogCapture* capture = Capture();
    const DWORD settleMs = g_bSlowTuner ? kSlowTunerSettleMs : kTuneSettleMs;
    int firstLocked = -1;
    // The stop request is looked at between rows, so a row that was begun is also recorded.
    for (std::size_t i = 0; i < m_ScanChannels.size() && !m_bStopRequested && !m_Worker.Abandoned(); ++i) {
        const int row = int(i);
        TuneFromWorker(capture, m_ScanChannels[i]);
        ScanWait(settleMs);
        m_Worker.RunOnDialog([this, row] {
            TakeForcedMono();
            SelectRow(row);
        });
        LONG locked = 0;
        bool stereo = false;
        if (capture) {
            LONG code = 0;
            // The tuner is asked when it reports this one code; in all other cases the capture
            // device is asked, if there is one. With neither, locked stays 0 and the row ends up
            // unchecked.
            if (capture->m_pTuner && SUCCEEDED(capture->m_pTuner->GetTVStandard2(&code)) && code == kTunerLockStandardCode)
                capture->m_pTuner->IsVideoLock(&locked);
            else if (capture->m_pCapture)
                capture->m_pCapture->IsSignalLocked(&locked);
            LONG supported = 0;
            // Stereo is looked for just when the automatic audio was on at the start of the scan.
            // Otherwise the rows keep the sound they had.
            stereo = m_bScanAudioAuto && SUCCEEDED(capture->IsSupportAudioFormat(FORMAT_STEREO, &supported)) && supported;
        }
        if (locked && firstLocked < 0)
            firstLocked = row;
        m_Worker.RunOnDialog([this, row, locked, stereo] {
            auto& table = Table();
            if (std::size_t(row) >= table.size())
                return;
            // The check follows the result both ways, so a channel without a signal loses an
            // earlier check. The sound is only ever raised to stereo; a row without stereo keeps
            // its mode.
            table[std::size_t(row)].enabled = locked ? 1 : 0;
            m_ChannelList.SetCheck(row, locked ? TRUE : FALSE);
            if (stereo) {
                table[std::size_t(row)].audioMode = FORMAT_STEREO;
                m_ChannelList.SetItemText(row, kAudioColumn, AudioText(FORMAT_STEREO).c_str());
            }
        });
        ScanWait(kRowEndMs);
    }
    // Posted rather than sent, so the worker goes on to the final tuning without waiting for the
    // button to change its text.
    platform::ui::PostMessage(m_Worker.Window(), WM_TVSCAN_DONE, 0, 0);
    if (m_Worker.Abandoned()) {
        m_bScanRunning = false;
        return;
    }

    // With signals on rows 3 and 7 the target is row 3. A scan that found nothing, or was stopped
    // before it did, goes to row 0.
    const int target = firstLocked >= 0 ? firstLocked : 0;
    if (std::size_t(target) < m_ScanChannels.size()) {
        TuneFromWorker(capture, m_ScanChannels[std::size_t(target)]);
        int mode = FORMAT_MONO;
        // The lambda writes to a local of this thread, so it relies on RunOnDialog not returning
        // before the lambda is finished. MONO stands if the row is gone.
        m_Worker.RunOnDialog([this, target, &mode] {
            TakeForcedMono();
            if (std::size_t(target) < Table().size())
                mode = Table()[std::size_t(target)].audioMode;
        });
        // The tuner is set directly here: ApplyAudioMode would change the global audio setting
        // from the worker thread.
        if (m_bScanAudioAuto && capture && capture->m_pTuner)
            capture->m_pTuner->SetTVAudioFormat(static_cast<tagAFormatAudio>(mode));
    }
    m_Worker.RunOnDialog([this, target] {
        if (std::size_t(target) < m_ScanChannels.size()) {
            m_nCurrentRow = target;
            g_nTvChannel = m_ScanChannels[std::size_t(target)];
            SelectRow(target);
        }
        EnableControls(true);
        // Cleared together with enabling the controls, so the UI thread does not see usable
        // controls while a scan still counts as running. The second clearing below covers a dialog
        // that did not run this step.
        m_bScanRunning = false;
    });
    m_bScanRunning = false;
}

// Tunes on the worker thread and notes whether the capture forced mono. The flag is raised here
// but not lowered, so a forced mono is kept until the UI thread takes it, even if a later channel
// does not force it.
void CScanTVDlg::TuneFromWorker(CAnalogCapture* capture, int channel)
{
    bool forcedMono = false;
    if (capture)
        capture->TuneChannel(channel, m_bScanAudioAuto, &forcedMono);
    if (forcedMono)
        m_bTunerForcedMono = true;
}

void CScanTVDlg::TakeForcedMono()
{
    // Reads and clears the flag in one step, so a mono the worker reports at the same moment is
    // not lost. This runs on the UI thread, which keeps the worker from writing the global sound
    // mode.
    if (m_bTunerForcedMono.exchange(false))
        g_nTvAudioMode = FORMAT_MONO;
}

LRESULT CScanTVDlg::OnScanDone(WPARAM, LPARAM)
{
    if (CWnd* scan = GetDlgItem(kScanButton))
        scan->SetWindowText(PanelText("IDC_BUTTON_SCAN", "Scan"));
    return 0;
}

// Sleeps in short slices: 1700 ms become 17 slices of 100 ms, and an abandoned worker leaves after
// the current slice. A stop request does not shorten the wait.
void CScanTVDlg::ScanWait(DWORD ms)
{
    while (ms > 0 && !m_Worker.Abandoned()) {
        const DWORD slice = std::min(ms, kWaitSliceMs);
        platform::Sleep(slice);
        ms -= slice;
    }
}

LRESULT CScanTVDlg::OnScanThreadEnded(WPARAM worker, LPARAM)
{
    // An end that TakeEnd does not accept is ignored, so it cannot close the dialog.
    if (!m_Worker.TakeEnd(worker))
        return 0;
    TakeForcedMono();
    // Carries out the OK or Cancel that was put off by EndAfterScan. With neither pending the
    // dialog just stays open.
    if (m_nPendingEnd == IDOK)
        FinishOk();
    else if (m_nPendingEnd == IDCANCEL)
        FinishCancel();
    return 0;
}

// Stores the choice and returns to the message loop. Waiting for the worker here would block the
// UI thread, which has to run the worker's RunOnDialog calls before it can end. The disabled
// window keeps the user from starting anything else meanwhile.
void CScanTVDlg::EndAfterScan(int result)
{
    m_nPendingEnd = result;
    m_bStopRequested = true;
    EnableWindow(FALSE);
}

// ---- OK and Cancel -------------------------------------------------------------------------------------

void CScanTVDlg::OnOK()
{
    if (IsWorkerRunning()) {
        EndAfterScan(IDOK);
        return;
    }
    FinishOk();
}

void CScanTVDlg::OnCancel()
{
    if (IsWorkerRunning()) {
        EndAfterScan(IDCANCEL);
        return;
    }
    FinishCancel();
}

void CScanTVDlg::FinishOk()
{
    m_nPendingEnd = -1;
    CTVApplicationDlg& main = *g_pMainDlg;
    CAnalogCapture* capture = Capture();
    auto& table = Table();
    // The table holds the current range's channels, never more rows than it has.
    LONG first = 0;
    LONG last = -1;
    if (capture && SUCCEEDED(capture->ChannelMinMax(&first, &last)) && last >= first)
        table.resize(std::min<std::size_t>(table.size(), std::size_t(last - first + 1)));
    // Check marks set by hand live in the list until now; this is where they reach the table.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].enabled = m_ChannelList.GetCheck(int(i)) ? 1 : 0;
    main.m_AnalogTableHeader.rowCount = static_cast<std::int32_t>(table.size());
    main.m_bAnalogTableLoaded = main.m_bAnalogTableLoaded || !table.empty();
    if (!table.empty()) {
        // Takes the range from the first and last row, which relies on the rows being in channel
        // order. An empty table leaves the stored range alone.
        main.m_nTvChannelMin = table.front().channelNumber;
        main.m_nTvChannelMax = table.back().channelNumber;
    }
    g_nCountryCode = m_nCountry;

    // Starts from the dialog's standard, which remains the value to compare if the capture is
    // missing or gives no answer.
    LONG tunerStandard = m_nStandard;
    if (capture)
        capture->GetTVStandard(&tunerStandard);
    if (capture && capture->m_pCapture && int(tunerStandard) != m_nStandardBefore) {
        // The picture has another line count: the preview takes the size of the other family.
        LONG format = 0;
        // The format is read before the preview is stopped and rebuilt, so that the same value can
        // be set again afterwards for a BDA analog tuner.
        capture->m_pCapture->GetTVFormat(&format);
        capture->StopPreview();
        LONG code = 0;
        if (capture->m_pTuner)
            capture->m_pTuner->GetTVStandard2(&code);
        capture->SetVideoSizeIndex(PreviewSizeIndexForLines(capture->m_nVideoSizeIndex, g_bUsbTvBox, code > kLast525LineCode));
        capture->BuildPreview();
        capture->RunPreview();
        if (g_bBdaAnalogTuner) {
            capture->m_nTvFormatMask = format;
            capture->m_pCapture->SetTVFormat(format);
        }
    }
    g_nTvStandard = m_nStandard;
    g_nInputType = m_nInputType;
    if (m_nCurrentRow >= 0 && std::size_t(m_nCurrentRow) < table.size()) {
        g_nTvChannel = table[std::size_t(m_nCurrentRow)].channelNumber;
        g_nTvAudioMode = table[std::size_t(m_nCurrentRow)].audioMode;
    }
    // The video has to leave the preview before the dialog ends, because the preview window goes
    // away with it.
    RedirectVideo(false);
    EndDialog(IDOK);
}

void CScanTVDlg::FinishCancel()
{
    m_nPendingEnd = -1;
    CTVApplicationDlg& main = *g_pMainDlg;
    // The old table comes back first, since the sound set further down is looked up in it by
    // FindAnalogRow.
    main.m_AnalogChannels = m_SavedTable;
    main.m_AnalogTableHeader = m_SavedHeader;
    main.m_bAnalogTableLoaded = m_bSavedTableLoaded;
    main.m_nTvChannelMin = m_nSavedMin;
    main.m_nTvChannelMax = m_nSavedMax;

    if (CAnalogCapture* capture = Capture()) {
        const bool changed = m_nStandard != m_nStandardBefore || m_nCountry != m_nCountryBefore;
        capture->put_CountryCode(g_nCountryCode);
        // A stored standard of 0 means that there is none to go back to, so the capture keeps its
        // own.
        if (g_nTvStandard != 0)
            capture->SetVideoStandard(static_cast<TVStandard>(g_nTvStandard));
        // DecoderFormatOfStandard reads the member, so the old standard is put there for the one
        // call and the dialog's choice is restored after it. The tuner is asked after country and
        // standard were set back, so its code belongs to the old settings.
        const int format = [&] {
            const int saved = m_nStandard;
            m_nStandard = g_nTvStandard;
            const int f = DecoderFormatOfStandard();
            m_nStandard = saved;
            return f;
        }();
        if (g_bMiniUsbBox && changed && format != capture->m_nTvFormatMask) {
            CWnd* preview = GetDlgItem(kPreview);
            // RebuildCaptureForFormat sends these members to the capture, so they must hold the
            // old settings before the call, or the rebuilt preview would run with the cancelled
            // ones.
            m_nStandard = g_nTvStandard;
            m_nCountry = g_nCountryCode;
            m_nInputType = g_nInputType == 1 ? 1 : 0;
            RebuildCaptureForFormat(format, preview ? preview->m_hWnd : nullptr);
        } else {
            capture->put_InputType(g_nInputType);
            capture->SetChannel(g_nTvChannel);
            platform::Sleep(kAudioSettleMs);
            if (const AnalogChannelRecord* row = main.FindAnalogRow(g_nTvChannel))
                capture->SetTVAudioFormat(static_cast<tagAFormatAudio>(row->audioMode));
        }
    }
    RedirectVideo(false);
    EndDialog(IDCANCEL);
}

// Ends the worker and the window together, whether or not OK or Cancel came first. The worker is
// told to leave before the window goes, and is waited for after it, because a wait with the window
// still there could block on a call the worker has sent to this thread.
BOOL CScanTVDlg::DestroyWindow()
{
    m_bEnding = true;
    m_Worker.Abandon();
    m_bStopRequested = true;
    // Done while the preview window still exists, so that the capture is not left with a destroyed
    // owner. After OK or Cancel it has no effect.
    if (m_hWnd)
        RedirectVideo(false);
    const BOOL destroyed = CDialog::DestroyWindow();
    // With the window gone the worker's sent messages return at once, so it can be waited for.
    m_Worker.Wait();
    // The worker may have been forced to mono after its last call into the dialog; with the worker
    // finished, that last report is taken here.
    TakeForcedMono();
    return destroyed;
}
