/*
 * Shows the DVB services in an editable list, tunes the one the user clicks and starts or stops a
 * scan on a worker thread. The dialog edits a channel array of its own, taken from the main window
 * in the constructor; a hidden index column leads from a list row back to its record. A click
 * turns the record into m_CurrentTuning, compares it with m_LastTuning and then either retunes or
 * just switches PIDs. The current service, LNB table and bandwidth are written to the main window
 * as the user works. m_bScanRunning is cleared to stop a scan, and closing stops the worker,
 * returns the video window and then waits for the thread.
 */
#include "app/scan/ScanTransponderDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/scan/DvbChoiceTexts.h"
#include "app/scan/ScanTransponderDlg_p.h"
#include "app/scan/ScanTuning.h"
#include "app/scan/TransponderListFile.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <iterator>

std::atomic<bool> g_bScanTunedOnce{false};

namespace {

// ---- Template 156 ------------------------------------------------------------------------------

constexpr DWORD kListStyle = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP;
constexpr DWORD kServiceInfoStyle = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER;
constexpr int kDropHeight = 220;

// Builds the layout on the first call and returns a reference to that one static object. The PAT,
// PMT and SDT check boxes and the SI bar lie inside the rectangle of the service information field
// (y 326 to 496), so one of the two sets has to be hidden at any time.
const DialogTemplate& ScanTemplate()
{
    using namespace dlg;
    static const DialogTemplate t = {
        "Scan new Frequency...",
        760,
        728,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            // The list comes first: it takes the focus when the dialog opens, so the frequency
            // field and the group combo (whose focus switches the scan mode) do not.
            ListView(IDC_SCAN_CHANNEL_LIST, 10, 515, 740, 165, kListStyle),
            Custom(IDC_VIDEO_PREVIEW, 10, 10, 320, 240),
            LText("Signal", IDC_SIGNAL_LABEL, 10, 258, 140, 18),
            Progress(IDC_SIGNAL_PROGRESS, 150, 258, 180, 16),
            LText("Frequency [kHz]", IDC_FREQUENCY_LABEL_2, 10, 282, 140, 18),
            LText("0", IDC_CURRENT_FREQUENCY_TEXT, 150, 282, 180, 18),
            LText("Services Information", IDC_SERVICE_INFO_LABEL, 10, 306, 320, 18),
            Control("", IDC_SERVICE_INFO_EDIT, "Edit", kChildVisible | kServiceInfoStyle, 10, 326, 320, 170),
            CheckBox("PAT", IDC_PAT_CHECK, 10, 330, 70, 20),
            CheckBox("PMT", IDC_PMT_CHECK, 90, 330, 70, 20),
            CheckBox("SDT", IDC_SDT_CHECK, 170, 330, 70, 20),
            Progress(IDC_SI_PROGRESS, 10, 360, 320, 16),

            GroupBox("Receiving Setup", IDC_RECEIVING_SETUP_FRAME, 345, 5, 405, 225),
            LText("Frequency [kHz]", IDC_FREQUENCY_LABEL, 355, 28, 150, 20),
            EditText(IDC_FREQUENCY_EDIT, 510, 25, 110, 22, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            LText("Symbol Rate [Sym/s]", IDC_SYMBOL_RATE_LABEL, 355, 56, 150, 20),
            EditText(IDC_SYMBOL_RATE_EDIT, 510, 53, 110, 22, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            LText("FEC Rate", IDC_FEC_LABEL, 355, 84, 150, 20),
            ComboBox(IDC_FEC_COMBO, 510, 81, 110, kDropHeight),
            LText("Modulation", IDC_MODULATION_LABEL, 355, 112, 150, 20),
            ComboBox(IDC_MODULATION_COMBO, 510, 109, 110, kDropHeight),
            LText("Spectral Inversion", IDC_INVERSION_LABEL, 355, 140, 150, 20),
            ComboBox(IDC_INVERSION_COMBO, 510, 137, 110, kDropHeight),
            LText("Polarisation/TransMode", IDC_POLARISATION_LABEL, 355, 168, 150, 20),
            ComboBox(IDC_POLARISATION_COMBO, 510, 165, 110, kDropHeight),
            LText("Satellite Position", IDC_REGION_LABEL, 355, 196, 150, 20),
            ComboBox(IDC_REGION_COMBO, 510, 193, 110, kDropHeight),

            GroupBox("LNB setting", IDC_LNB_FRAME, 345, 238, 405, 148),
            ComboBox(IDC_LNB_TYPE_COMBO, 355, 258, 385, kDropHeight),
            LText("Local Oscillator Low Frequency", IDC_LOF_LOW_LABEL, 355, 292, 200, 20),
            EditText(IDC_LOF_LOW_EDIT, 560, 289, 130, 22, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            LText("Hz", IDC_HZ_LABEL_1, 695, 292, 40, 20),
            LText("Local Oscillator High Frequency", IDC_LOF_HIGH_LABEL, 355, 320, 200, 20),
            EditText(IDC_LOF_HIGH_EDIT, 560, 317, 130, 22, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            LText("Hz", IDC_HZ_LABEL_2, 695, 320, 40, 20),
            LText("Local Oscillator Switch Frequency", IDC_LOF_SWITCH_LABEL, 355, 348, 200, 20),
            EditText(IDC_LOF_SWITCH_EDIT, 560, 345, 130, 22, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            LText("Hz", IDC_HZ_LABEL_3, 695, 348, 40, 20),

            GroupBox("Channel Scan", IDC_CHANNEL_SCAN_FRAME, 345, 394, 405, 112),
            RadioButton("Auto Scan", IDC_AUTO_SCAN_RADIO, 355, 416, 120, 20, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
            LText("Location", IDC_GROUP_LABEL, 480, 418, 75, 20),
            ComboBox(IDC_GROUP_COMBO, 560, 414, 180, kDropHeight),
            RadioButton("Transponder Scan", IDC_TRANSPONDER_SCAN_RADIO, 355, 444, 180, 20),
            Progress(IDC_ROW_PROGRESS, 355, 478, 280, 16),
            PushButton("Scan", IDC_SCAN_BUTTON, 650, 472, 90, 26),

            PushButton("Add", IDC_ADD_BUTTON, 10, 692, 76, 26),
            PushButton("Edit", IDC_EDIT_BUTTON, 92, 692, 76, 26),
            PushButton("Delete", IDC_DELETE_BUTTON, 174, 692, 76, 26),
            PushButton("Delete All", IDC_DELETE_ALL_BUTTON, 256, 692, 86, 26),
            PushButton("Import", IDC_IMPORT_BUTTON, 348, 692, 76, 26),
            PushButton("Load", IDC_LOAD_BUTTON, 430, 692, 76, 26),
            PushButton("Save as...", IDC_SAVE_AS_BUTTON, 512, 692, 80, 26),
            DefPushButton("OK", IDOK, 598, 692, 72, 26),
            PushButton("Cancel", IDCANCEL, 676, 692, 74, 26),
        }};
    return t;
}

UINT ScanTemplateId()
{
    // The static initializer registers the template once, however many dialogs are created. The
    // constructor calls this function for the argument of its base class, so the template is known
    // before CDialog receives its id.
    static const bool registered = RegisterDialogTemplate(kScanTransponderTemplate, ScanTemplate());
    (void)registered;
    return kScanTransponderTemplate;
}

// ---- Fixed values ---------------------------------------------------------------------------------

constexpr int kColumnWidth = 100;
// Upper end of both the signal bar and the row progress bar, so positions for either run from 0 to
// 100.
constexpr int kSignalRange = 100;
constexpr int kSiPollRange = 350;
constexpr DWORD kListFillDelayMs = 1000;
// Bounds the index into the main window's m_LofTable and must equal the number of names in
// kSatelliteNames, because a combo selection is used directly as the satellite index.
constexpr int kSatellites = 4;
constexpr int kBandwidthBaseMHz = 6;  // "Taiwan" 6, "Australia" 7, "Europe" 8
constexpr int kEuropeBandwidthMHz = 8;
constexpr int kTerrestrialModulationSelection = 1;
constexpr int kInversionSelection = 1;

constexpr const char* kSatelliteNames[] = {"SAT A", "SAT B", "SAT C", "SAT D"};

// One text to set: the id is a control id in SetTexts but a column number in SetUpList. The key
// and the built-in text are handed to PanelText together.
struct Text {
    int id;
    const char* key;
    const char* builtIn;
};

// LNB types of combo 1244: the frequencies each sets (low, high, switch), the last is manual.
struct LnbType {
    const char* key;
    const char* text;
    int lowKHz;
    int highKHz;
    int switchKHz;
};
// The row order is the item order of the LNB combo, so a selection indexes this table directly. A
// new fixed type has to go before the manual row, and kManualLnbType has to move with it.
constexpr LnbType kLnbTypes[] = {
    {"IDC_LNB_TYPE1", "LNB-Type 1: (Universal-LNB)", 9750000, 10600000, 11700000},
    {"IDC_LNB_TYPE2", "LNB-Type 2: (Normal-LNB)", 5150000, 5150000, 5150000},
    {"IDC_LNB_TYPE3", "LNB-Type 3: (Normal-LNB)", 11300000, 11300000, 11300000},
    {"IDC_LNB_TYPE4", "LNB-Type 4: (Normal-LNB)", 10750000, 10750000, 10750000},
    {"IDC_LNB_TYPE5", "LNB-Type 5: (Manual)", 5150000, 10900000, 10900000},
};
// Index of the manual row. RecogniseLnbType compares the rows before it and returns this index
// when none matches, so it must stay the last one.
constexpr int kManualLnbType = 4;

// Controls that are hidden together for terrestrial reception. The array behind a namespace-scope
// initializer_list lives as long as the list itself, which is why the list can be passed on by
// value.
const std::initializer_list<int> kLnbGroupIds = {IDC_LNB_FRAME,     IDC_LNB_TYPE_COMBO, IDC_LOF_LOW_LABEL,
                                                 IDC_LOF_HIGH_LABEL, IDC_LOF_SWITCH_LABEL, IDC_LOF_LOW_EDIT,
                                                 IDC_LOF_HIGH_EDIT,  IDC_LOF_SWITCH_EDIT, IDC_HZ_LABEL_1,
                                                 IDC_HZ_LABEL_2,     IDC_HZ_LABEL_3};

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------

CScanTransponderDlg::CScanTransponderDlg(CWnd* parent, DVBSystemType system)
    : CScanTransponderDlg(parent, system, ProgramScanEngine())
{
}

// The other constructor delegates here with the program's own engine; passing a different engine
// runs the same dialog on it.
CScanTransponderDlg::CScanTransponderDlg(CWnd* parent, DVBSystemType system, IScanEngine& engine)
    : CDialog(ScanTemplateId(), parent), m_nSystem(system), m_AddChannelDlg(this), m_Engine(engine)
{
    // Starting from the main window's current service lets the first click be compared with what
    // is already tuned: a click on that same service then needs no new tuning. Without a main
    // window the members keep their defaults.
    if (const CTVApplicationDlg* main = g_pMainDlg) {
        m_ChannelArray = main->m_DVBChannelArray;
        m_nLastTunedFrequency = main->m_nCurFrequency;
        m_nLastTunedTsid = main->m_nCurTsid;
        m_nLastTunedSid = main->m_nCurSid;
        m_LastTuning = main->m_TuningParams;
    }
    // A scan of a typed transponder keeps the symbol rate, modulation and FEC of the last
    // tuning; before any tuning they are left to the tuner.
    m_CurrentTuning = m_LastTuning;
    // A frequency of 0 stands for no tuning so far. Modulation and FEC are then marked as not set;
    // the symbol rate is left as it is.
    if (m_CurrentTuning.frequencyKHz == 0) {
        m_CurrentTuning.modulation = kBdaNotSet;
        m_CurrentTuning.fecRate = kBdaNotSet;
    }
    // Done before the window exists, so that notices sent while the controls are being filled
    // already find their handlers.
    MapHandlers();
}

CScanTransponderDlg::~CScanTransponderDlg()
{
    // In a destructor the virtual call resolves to this class's own DestroyWindow, which gives the
    // video window back and waits for the worker. The lines after it cover the case where no
    // window exists any more.
    if (m_hWnd)
        DestroyWindow();
    // The worker is told to stop before the wait below; otherwise the wait could last as long as
    // the rest of the scan.
    m_Worker.Abandon();
    m_bScanRunning = false;
    // The worker uses the dialog's members: it has ended before any of them goes.
    m_Worker.Wait();
}

void CScanTransponderDlg::MapHandlers()
{
    MapCommand(IDC_SCAN_BUTTON, &CScanTransponderDlg::OnScan);
    MapCommand(IDC_DELETE_BUTTON, &CScanTransponderDlg::OnDelete);
    MapCommand(IDC_IMPORT_BUTTON, &CScanTransponderDlg::OnImport);
    MapCommand(IDC_LOAD_BUTTON, &CScanTransponderDlg::OnLoad);
    MapCommand(IDC_SAVE_AS_BUTTON, &CScanTransponderDlg::OnSaveAs);
    MapCommand(IDC_ADD_BUTTON, &CScanTransponderDlg::OnAdd);
    MapCommand(IDC_EDIT_BUTTON, &CScanTransponderDlg::OnEdit);
    MapCommand(IDC_DELETE_ALL_BUTTON, &CScanTransponderDlg::OnDeleteAll);
    MapControl(CBN_SELCHANGE, IDC_REGION_COMBO, &CScanTransponderDlg::OnRegionChange);
    // An edit field reports EN_CHANGE for text set by the program as well as for typing.
    // ShowLnbOfSatellite therefore also comes back through these three handlers, which matters for
    // the order in which it and its callers work.
    MapControl(EN_CHANGE, IDC_LOF_LOW_EDIT, &CScanTransponderDlg::OnLofLowChange);
    MapControl(EN_CHANGE, IDC_LOF_HIGH_EDIT, &CScanTransponderDlg::OnLofHighChange);
    MapControl(EN_CHANGE, IDC_LOF_SWITCH_EDIT, &CScanTransponderDlg::OnLofSwitchChange);
    MapControl(CBN_SELCHANGE, IDC_LNB_TYPE_COMBO, &CScanTransponderDlg::OnLnbTypeChange);
    MapControl(CBN_SETFOCUS, IDC_GROUP_COMBO, &CScanTransponderDlg::OnGroupComboFocus);
    MapControl(EN_SETFOCUS, IDC_FREQUENCY_EDIT, &CScanTransponderDlg::OnFrequencyFocus);
    MapControl(EN_CHANGE, IDC_FREQUENCY_EDIT, &CScanTransponderDlg::OnFrequencyChange);
    MapNotify(NM_CLICK, IDC_SCAN_CHANNEL_LIST, &CScanTransponderDlg::OnListClick);
    MapNotify(LVN_COLUMNCLICK, IDC_SCAN_CHANNEL_LIST, &CScanTransponderDlg::OnColumnClick);
    MapNotify(LVN_ITEMCHANGED, IDC_SCAN_CHANNEL_LIST, &CScanTransponderDlg::OnListItemChanged);
    MapMessage(WM_LISTCELL_GETITEMS, &CScanTransponderDlg::OnListGetItems);
    MapMessage(WM_LISTCELL_CHANGED, &CScanTransponderDlg::OnListCellChanged);
    // Functions the worker passes to RunOnDialog arrive as this message and run on the UI thread.
    // The next mapping reports the end of the thread, which EndAfterScan relies on.
    MapMessage(DialogWorker::kRunOnDialogMessage, DialogWorker::OnRunOnDialog);
    MapMessage(DialogWorker::kWorkerEndedMessage, &CScanTransponderDlg::OnScanThreadEnded);
}

void CScanTransponderDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // The DDX_Control calls attach the members to their controls, so the combo, list and progress
    // members are usable from the first data exchange on.
    DDX_Control(pDX, IDC_SCAN_CHANNEL_LIST, m_ChannelList);
    DDX_Control(pDX, IDC_GROUP_COMBO, m_GroupCombo);
    DDX_Control(pDX, IDC_MODULATION_COMBO, m_ModulationCombo);
    DDX_Control(pDX, IDC_FEC_COMBO, m_FecCombo);
    DDX_Control(pDX, IDC_POLARISATION_COMBO, m_PolarisationCombo);
    DDX_Control(pDX, IDC_INVERSION_COMBO, m_InversionCombo);
    DDX_Control(pDX, IDC_REGION_COMBO, m_RegionCombo);
    DDX_Control(pDX, IDC_LNB_TYPE_COMBO, m_LnbTypeCombo);
    DDX_Control(pDX, IDC_ROW_PROGRESS, m_RowProgress);
    DDX_Control(pDX, IDC_SIGNAL_PROGRESS, m_SignalProgress);
    DDX_Control(pDX, IDC_SI_PROGRESS, m_SiProgress);
    DDX_Text(pDX, IDC_FREQUENCY_EDIT, m_nFrequency);
    DDX_Text(pDX, IDC_SYMBOL_RATE_EDIT, m_nSymbolRate);
    DDX_Text(pDX, IDC_LOF_HIGH_EDIT, m_nLofHigh);
    DDX_Text(pDX, IDC_LOF_LOW_EDIT, m_nLofLow);
    DDX_Text(pDX, IDC_LOF_SWITCH_EDIT, m_nLofSwitch);
    // The value is the position within the radio group: 0 is Auto Scan, 1 is Transponder Scan.
    DDX_Radio(pDX, IDC_AUTO_SCAN_RADIO, m_nScanMode);
    DDX_Text(pDX, IDC_CURRENT_FREQUENCY_TEXT, m_strCurrentFrequency);
    DDX_Text(pDX, IDC_SERVICE_INFO_EDIT, m_strServiceInfo);
}

// ---- Start ------------------------------------------------------------------------------------------

BOOL CScanTransponderDlg::OnInitDialog()
{
    // The base call runs the data exchange that attaches the control members. Everything below
    // uses those members, so it has to come first.
    CDialog::OnInitDialog();
    m_bEnding = false;
    // The worker needs the window handle to hand its calls over to the dialog, so it is set before
    // a scan can be started.
    m_Worker.SetWindow(m_hWnd);
    SetTexts();
    FillModulationCombo(m_ModulationCombo);
    FillFecCombo(m_FecCombo);
    m_FecCombo.SetCurSel(0);
    m_RowProgress.SetRange(0, kSignalRange);
    m_RowProgress.SetPos(0);
    m_SignalProgress.SetRange(0, kSignalRange);
    m_SignalProgress.SetPos(0);
    m_SiProgress.SetRange(0, kSiPollRange);
    m_SiProgress.SetPos(0);
    ShowCurrentFrequency(g_pMainDlg ? g_pMainDlg->m_nCurFrequency : 0);
    // The check boxes and the SI bar take the place of the service information during a scan.
    for (const int id : {IDC_PAT_CHECK, IDC_PMT_CHECK, IDC_SDT_CHECK, IDC_SI_PROGRESS})
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_HIDE);
    SetUpSystemControls();
    SetUpList();

    // The window that shows the picture now is remembered before the preview replaces it:
    // g_hVideoWnd if it is set, otherwise the one CPhilipsDVB holds. DestroyWindow puts this
    // handle back.
    m_hSavedVideoWnd = g_hVideoWnd ? g_hVideoWnd : CPhilipsDVB::m_pVideoWnd;
    if (CWnd* preview = GetDlgItem(IDC_VIDEO_PREVIEW)) {
        CPhilipsDVB::m_pVideoWnd = preview->m_hWnd;
        // Set only when the preview really took over, so that DestroyWindow restores nothing that
        // was not replaced.
        m_bVideoRedirected = true;
    }

    FillGroupCombo();
    if (!m_ChannelArray.empty()) {
        // This holds the UI thread for a second before the list is filled; an empty channel array
        // skips both the delay and the refresh.
        platform::Sleep(kListFillDelayMs);
        RefreshList();
    }
    // Starts the signal display. The timer is not left to repeat: OnTimer stops it and sets it
    // again after each reading.
    SetTimer(kScanSignalTimer, kFirstSignalTickMs);
    return TRUE;
}

void CScanTransponderDlg::SetTexts()
{
    SetWindowText(PanelText("IDD_SCAN_TRANSPONDER", "Scan new Frequency..."));
    // The labels for region, group and signal are absent because their wording depends on the
    // reception system; SetUpSystemControls sets them for terrestrial and satellite, and cable
    // keeps the template's texts. One key may serve several controls, as the three Hz labels show.
    static constexpr Text kTexts[] = {
        {IDC_RECEIVING_SETUP_FRAME, "IDC_RECEIVING_SETUP", "Receiving Setup"},
        {IDC_LNB_FRAME, "IDC_LNB", "LNB setting"},
        {IDC_LOF_LOW_LABEL, "IDC_FREQ_LOW", "Local Oscillator Low Frequency"},
        {IDC_LOF_HIGH_LABEL, "IDC_FREQ_HIGH", "Local Oscillator High Frequency"},
        {IDC_LOF_SWITCH_LABEL, "IDC_FREQ_SWITCH", "Local Oscillator Switch Frequency"},
        {IDC_HZ_LABEL_1, "IDC_STATIC_HZ", "Hz"},
        {IDC_HZ_LABEL_2, "IDC_STATIC_HZ", "Hz"},
        {IDC_HZ_LABEL_3, "IDC_STATIC_HZ", "Hz"},
        {IDC_CHANNEL_SCAN_FRAME, "IDC_CHANNEL_SCAN", "Channel Scan"},
        {IDC_AUTO_SCAN_RADIO, "IDC_RADIO_SCAN_AUTO", "Auto Scan"},
        {IDC_TRANSPONDER_SCAN_RADIO, "IDC_RADIO_SCAN_TRANS", "Transponder Scan"},
        {IDC_FREQUENCY_LABEL, "IDC_SCAN_FREQUENCY", "Frequency [kHz]"},
        {IDC_FREQUENCY_LABEL_2, "IDC_SCAN_FREQUENCY", "Frequency [kHz]"},
        {IDC_SYMBOL_RATE_LABEL, "IDC_SCAN_SYMBOLRATE", "Symbol Rate [Sym/s]"},
        {IDC_FEC_LABEL, "IDC_SCAN_FEC", "FEC Rate"},
        {IDC_MODULATION_LABEL, "IDC_SCAN_MODUL", "Modulation"},
        {IDC_INVERSION_LABEL, "IDC_SI_GI", "Spectral Inversion"},
        {IDC_POLARISATION_LABEL, "IDC_POLA_TRANS", "Polarisation/TransMode"},
        {IDC_SERVICE_INFO_LABEL, "IDC_SERVICE_INFO", "Services Information"},
        {IDC_SCAN_BUTTON, "IDC_BUTTON_SCAN", "Scan"},
        {IDC_ADD_BUTTON, "IDC_BUTTON_ADD", "Add"},
        {IDC_EDIT_BUTTON, "IDC_BUTTON_EDIT", "Edit"},
        {IDC_DELETE_BUTTON, "IDC_BUTTON_DELETE", "Delete"},
        {IDC_DELETE_ALL_BUTTON, "IDC_BUTTON_DELETEALL", "Delete All"},
        {IDC_IMPORT_BUTTON, "IDC_BUTTON_IMPORT", "Import"},
        {IDC_LOAD_BUTTON, "IDC_BUTTON_LOAD", "Load"},
        {IDC_SAVE_AS_BUTTON, "IDC_BUTTON_SAVEAS", "Save as..."},
        {IDCANCEL, "IDCANCEL", "Cancel"},
        {IDOK, "IDOK", "OK"},
    };
    for (const Text& t : kTexts)
        SetDlgItemText(t.id, PanelText(t.key, t.builtIn).c_str());
}

// Controls are disabled as well as hidden, so they also stop taking input. Ids without a control
// are skipped.
void CScanTransponderDlg::HideAndDisable(std::initializer_list<int> ids)
{
    for (const int id : ids) {
        if (CWnd* control = GetDlgItem(id)) {
            control->ShowWindow(SW_HIDE);
            control->EnableWindow(FALSE);
        }
    }
}

void CScanTransponderDlg::SetUpSystemControls()
{
    CTVApplicationDlg* main = g_pMainDlg;
    m_nFrequency = 0;
    SetDlgItemInt(IDC_FREQUENCY_EDIT, 0, FALSE);
    // Three controls change their meaning with the system. The region combo holds bandwidths for
    // terrestrial and satellite positions for satellite, and is hidden for cable; the group and
    // signal labels are reworded to match.
    switch (m_nSystem) {
    case DVB_Cable:
        m_ModulationCombo.SetCurSel(0);
        HideAndDisable({IDC_POLARISATION_LABEL, IDC_POLARISATION_COMBO, IDC_REGION_LABEL, IDC_REGION_COMBO});
        break;
    case DVB_Terrestrial: {
        SetDlgItemText(IDC_GROUP_LABEL, PanelText("IDC_TERRESTRIAL_SCANINFO", "Location").c_str());
        SetDlgItemText(IDC_SIGNAL_LABEL, PanelText("IDC_SIGNAL_QUALITY", "Signal Quality").c_str());
        SetDlgItemText(IDC_REGION_LABEL, PanelText("IDC_BANDWIDTH", "Bandwidth").c_str());
        m_RegionCombo.ResetContent();
        m_RegionCombo.AddString(PanelText("IDC_TAIWAN", "Taiwan").c_str());
        m_RegionCombo.AddString(PanelText("IDC_AUSTRALIA", "Australia").c_str());
        m_RegionCombo.AddString(PanelText("IDC_EUROPE", "Europe").c_str());
        HideAndDisable(kLnbGroupIds);
        HideAndDisable({IDC_SYMBOL_RATE_LABEL, IDC_SYMBOL_RATE_EDIT, IDC_FEC_LABEL, IDC_FEC_COMBO, IDC_MODULATION_LABEL,
                        IDC_MODULATION_COMBO, IDC_INVERSION_LABEL, IDC_INVERSION_COMBO, IDC_POLARISATION_LABEL,
                        IDC_POLARISATION_COMBO});
        // The modulation combo is hidden for terrestrial, yet it still gets a selection so that
        // reading it gives a defined value.
        m_ModulationCombo.SetCurSel(kTerrestrialModulationSelection);
        // The saved bandwidth picks the region; an unknown one becomes Europe's 8 MHz.
        int bandwidth = main ? main->m_nBandwidth : kEuropeBandwidthMHz;
        // Keeps the subtraction below within the three items. A saved 0 or 10 becomes 8 and is
        // also written back to the main window, so that both agree with what the combo shows.
        if (bandwidth < kBandwidthBaseMHz || bandwidth > kEuropeBandwidthMHz) {
            bandwidth = kEuropeBandwidthMHz;
            if (main)
                main->m_nBandwidth = bandwidth;
        }
        // The items stand in order of bandwidth, so the distance from 6 MHz is the index: 6
        // selects Taiwan, 7 Australia and 8 Europe.
        m_RegionCombo.SetCurSel(bandwidth - kBandwidthBaseMHz);
        break;
    }
    case DVB_Satellite: {
        m_ModulationCombo.SetCurSel(kModulationQpsk);
        SetDlgItemText(IDC_REGION_LABEL, PanelText("IDC_STATIC_DISEC", "Satellite Position").c_str());
        SetDlgItemText(IDC_GROUP_LABEL, PanelText("IDC_SATELLITE_SCANINFO", "Satellite").c_str());
        SetDlgItemText(IDC_SIGNAL_LABEL, PanelText("IDC_SIGNAL_STRENGTH", "Signal Strength").c_str());
        m_LnbTypeCombo.ResetContent();
        for (const LnbType& type : kLnbTypes)
            m_LnbTypeCombo.AddString(PanelText(type.key, type.text).c_str());
        m_RegionCombo.ResetContent();
        for (const char* name : kSatelliteNames)
            m_RegionCombo.AddString(name);
        // The satellite has to be selected before its LNB values are shown, because writing the
        // fields triggers StoreLof, which files them under the selected satellite.
        m_RegionCombo.SetCurSel(0);
        ShowLnbOfSatellite(0);
        FillPolarisationCombo(m_PolarisationCombo);
        m_PolarisationCombo.SetCurSel(0);
        FillInversionCombo(m_InversionCombo);
        m_InversionCombo.SetCurSel(kInversionSelection);
        break;
    }
    }
}

void CScanTransponderDlg::SetUpList()
{
    m_ChannelList.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The existing extended styles are read and kept; the new ones are added to them.
    m_ChannelList.SetExtendedStyle(m_ChannelList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES |
                                   LVS_EX_FULLROWSELECT);
    static constexpr Text kColumns[] = {
        {SCAN_COLUMN_NAME, "IDC_SERVICE_NAME", "Service Name"},
        {SCAN_COLUMN_FREQUENCY, "IDC_FREQUENCY", "Frequency"},
        {SCAN_COLUMN_PROVIDER, "IDC_NETWORK_PROVIDER", "Network Provider"},
        {SCAN_COLUMN_TSID, "IDC_TRANSPONDER_ID", "Transponder ID"},
        {SCAN_COLUMN_AUDIO, "IDC_STATIC_AUDIO", "Audio"},
    };
    for (const Text& c : kColumns)
        m_ChannelList.InsertColumn(c.id, PanelText(c.key, c.builtIn).c_str(), LVCFMT_LEFT, kColumnWidth);
    // A column of width 0 that carries each row's index into m_ChannelArray as text. It travels
    // with the row, so IndexOfRow still finds the right record when the rows stand in a different
    // order from the array.
    m_ChannelList.InsertColumn(SCAN_COLUMN_INDEX, "", LVCFMT_LEFT, 0);
    // The audio column is edited through a combo box, whose items the list requests with
    // WM_LISTCELL_GETITEMS. With the four columns below made read-only, name and audio are the two
    // that can be edited.
    m_ChannelList.SetComboColumn(SCAN_COLUMN_AUDIO, true);
    for (const int column : {SCAN_COLUMN_FREQUENCY, SCAN_COLUMN_PROVIDER, SCAN_COLUMN_TSID, SCAN_COLUMN_INDEX})
        m_ChannelList.SetReadOnlyColumn(column, true);
    m_ChannelList.SetComboVScroll(true);
}

void CScanTransponderDlg::FillGroupCombo()
{
    m_GroupCombo.ResetContent();
    std::vector<TransponderGroupInfo> groups;
    const TransponderListStatus status =
        CTransponderListFile::ListGroups(CTransponderListFile::DefaultPath(m_nSystem), m_nSystem, groups);
    // Without a readable group list there is nothing for an automatic scan to go through, so its
    // radio button and the group combo are disabled and the mode is fixed to the typed
    // transponder.
    if (status != TransponderListStatus::Ok) {
        for (const int id : {IDC_AUTO_SCAN_RADIO, IDC_GROUP_LABEL, IDC_GROUP_COMBO})
            if (CWnd* control = GetDlgItem(id))
                control->EnableWindow(FALSE);
        // Only the scan of a typed transponder remains.
        m_nScanMode = 1;
        CheckRadioButton(IDC_AUTO_SCAN_RADIO, IDC_TRANSPONDER_SCAN_RADIO, IDC_TRANSPONDER_SCAN_RADIO);
        return;
    }
    for (const TransponderGroupInfo& group : groups) {
        const int item = m_GroupCombo.AddString(group.name.c_str());
        // The group's position is kept with the item, so code that reads the selection does not
        // depend on where the combo placed the name.
        m_GroupCombo.SetItemData(item, DWORD_PTR(group.position));
    }
    const CTVApplicationDlg* main = g_pMainDlg;
    // Terrestrial has a saved position of its own; cable and satellite share m_nScanListPosS. With
    // no main window -1 is passed, meaning no saved choice.
    const int saved = !main ? -1 : m_nSystem == DVB_Terrestrial ? main->m_nScanListPosT : main->m_nScanListPosS;
    m_GroupCombo.SetCurSel(ChooseInitialGroup(m_nSystem, saved, int(groups.size())));
}

// ---- The list -----------------------------------------------------------------------------------------

int CScanTransponderDlg::IndexOfRow(int row) const
{
    // GetNextItem returns -1 when no row is selected, so callers may pass its result on unchecked
    // and get -1 back.
    if (row < 0 || row >= m_ChannelList.GetItemCount())
        return -1;
    const std::string text = m_ChannelList.GetItemText(row, SCAN_COLUMN_INDEX);
    if (text.empty())
        return -1;
    const int index = std::atoi(text.c_str());
    // The row number and the index can differ: after a sort, row 0 may carry the text "7" and then
    // stands for record 7. An index beyond the array, such as 7 with five records, gives -1
    // instead of an access past the end.
    return index >= 0 && index < int(m_ChannelArray.size()) ? index : -1;
}

// Returns nullptr when the row has no valid index. The pointer leads into m_ChannelArray itself,
// so writes through it change the record, and it must not be kept across a change of the array's
// size.
DVBChannelRecord* CScanTransponderDlg::RecordOfRow(int row)
{
    const int index = IndexOfRow(row);
    return index < 0 ? nullptr : &m_ChannelArray[std::size_t(index)];
}

void CScanTransponderDlg::RefreshList()
{
    // Inserting rows and setting their check marks sends item-changed notices. While this flag is
    // set OnListItemChanged ignores them; otherwise the unchecked state of a fresh row could be
    // written over the record's own mark.
    m_bFillingList = true;
    m_ChannelList.DeleteAllItems();
    m_ChannelList.ShowWindow(SW_SHOW);
    const CTVApplicationDlg* main = g_pMainDlg;
    int current = -1;
    for (std::size_t i = 0; i < m_ChannelArray.size(); ++i) {
        const DVBChannelRecord& r = m_ChannelArray[i];
        const int row = int(i);
        const std::string name = r.ServiceName();
        m_ChannelList.InsertItem(row, name.c_str());
        m_ChannelList.SetItemText(row, SCAN_COLUMN_INDEX, std::to_string(i).c_str());
        m_ChannelList.SetItemData(row, DWORD_PTR(i));
        m_ChannelList.SetCheck(row, r.checked != 0);
        m_ChannelList.SetItemText(row, SCAN_COLUMN_FREQUENCY, std::to_string(r.frequencyKHz).c_str());
        m_ChannelList.SetItemText(row, SCAN_COLUMN_PROVIDER, r.ProviderName().c_str());
        m_ChannelList.SetItemText(row, SCAN_COLUMN_TSID, std::to_string(r.transportStreamId).c_str());
        m_ChannelList.SetItemText(row, SCAN_COLUMN_AUDIO, AudioColumnText(r).c_str());
        // All four values must match, because one name can appear on several transponders. If
        // records are exact duplicates, the last one is selected.
        if (main && name == main->m_strCurrentName && r.frequencyKHz == main->m_nCurFrequency &&
            r.transportStreamId == main->m_nCurTsid && r.serviceId == main->m_nCurSid)
            current = row;
    }
    // The flag can be dropped before the selection is made: selecting a row does not change its
    // check-box bits, so OnListItemChanged lets that notice pass without effect.
    m_bFillingList = false;
    // With no records there is no row to select, so the service information is cleared and the
    // tuning fields keep their contents.
    if (m_ChannelArray.empty()) {
        m_strServiceInfo.clear();
        SetDlgItemText(IDC_SERVICE_INFO_EDIT, "");
        return;
    }
    // The rows were just inserted in array order, so here the row number and the array index are
    // the same. Without a match for the main window's service the first row is taken.
    m_nSelectedIndex = current >= 0 ? current : 0;
    m_ChannelList.SetSelectionMark(m_nSelectedIndex);
    m_ChannelList.SetItemState(m_nSelectedIndex, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_ChannelList.RedrawItems(m_nSelectedIndex, m_nSelectedIndex);
    m_ChannelList.EnsureVisible(m_nSelectedIndex, FALSE);
    m_ChannelList.SetFocus();
    const DVBChannelRecord& selected = m_ChannelArray[std::size_t(m_nSelectedIndex)];
    ShowServiceInfo(selected);
    ShowRecordTuning(selected);
}

std::string CScanTransponderDlg::AudioColumnText(const DVBChannelRecord& record)
{
    // Audio tracks are stored from 0 and shown from 1: audioIndex 0 reads "1". A selected AC3
    // track shows its own text instead of a number.
    return record.ac3Selected ? std::string(kAc3AudioText) : std::to_string(record.audioIndex + 1);
}

void CScanTransponderDlg::ShowServiceInfo(const DVBChannelRecord& record)
{
    // The PID shown is the one of the sound in use: the AC3 PID when AC3 is selected, otherwise
    // the PID of the chosen track.
    const int audio = record.ac3Selected ? record.ac3Pid : record.CurrentAudioPid();
    // A multi-line edit control breaks lines at \r\n, so a bare \n would not be enough here.
    m_strServiceInfo = platform::text::Format(
        "Service ID:\t%d\r\nfree/CA:\t\t%s\r\nVideo PID:\t%d\r\nAudio PID:\t%d\r\nTeletext PID:\t%d\r\nData PID:\t\t%d",
        record.serviceId, record.freeCaMode ? "encrypted" : "free", record.videoPid, audio, record.teletextPid,
        record.dataPid);
    SetDlgItemText(IDC_SERVICE_INFO_EDIT, m_strServiceInfo.c_str());
}

void CScanTransponderDlg::ShowRecordTuning(const DVBChannelRecord& record)
{
    m_nSymbolRate = UINT(record.symbolRate);
    SetDlgItemInt(IDC_SYMBOL_RATE_EDIT, m_nSymbolRate, FALSE);
    // The record's modulation and FEC values are used directly as combo positions, so the fill
    // order of these combos must keep matching the stored values.
    m_ModulationCombo.SetCurSel(record.modulation);
    m_FecCombo.SetCurSel(record.fecRate);
    if (m_nSystem == DVB_Satellite) {
        m_PolarisationCombo.SetCurSel(record.satPolarisation);
        m_InversionCombo.SetCurSel(record.satInversion);
        // The satellite is selected before its LNB values are shown. In the opposite order the
        // fields' change notices would store the new satellite's frequencies under the one
        // selected before.
        m_RegionCombo.SetCurSel(record.satPosition);
        ShowLnbOfSatellite(record.satPosition);
    } else if (m_nSystem == DVB_Terrestrial) {
        m_PolarisationCombo.SetCurSel(record.polarisationOrMode);
    }
}

// ---- LNB and region ------------------------------------------------------------------------------

int CScanTransponderDlg::RecogniseLnbType(int lowKHz, int highKHz, int switchKHz)
{
    // All three frequencies must match. 9750000, 10600000 and 11700000 give type 0; change any one
    // of them by 1 and no row fits, so the result is the manual type 4.
    for (int type = 0; type < kManualLnbType; ++type) {
        const LnbType& t = kLnbTypes[type];
        if (lowKHz == t.lowKHz && highKHz == t.highKHz && switchKHz == t.switchKHz)
            return type;
    }
    return kManualLnbType;
}

int CScanTransponderDlg::SelectedSatellite() const
{
    // Falls back to satellite 0 when nothing is selected, so the result can index m_LofTable
    // directly. Callers that must tell "none" from the first satellite have to look at the combo
    // themselves, as StoreLof does.
    const int selected = m_RegionCombo.GetCurSel();
    return selected >= 0 && selected < kSatellites ? selected : 0;
}

LnbFrequencies CScanTransponderDlg::LnbOfSatellite(int satellite) const
{
    LnbFrequencies lnb;
    // Without a main window, or with a satellite outside 0 to 3, the default-constructed
    // frequencies are returned.
    if (const CTVApplicationDlg* main = g_pMainDlg; main && satellite >= 0 && satellite < kSatellites) {
        const LofRow& row = main->m_LofTable[satellite];
        lnb.highKHz = row.highKHz;
        lnb.lowKHz = row.lowKHz;
        lnb.switchKHz = row.switchKHz;
    }
    return lnb;
}

void CScanTransponderDlg::ShowLnbOfSatellite(int satellite)
{
    if (satellite < 0 || satellite >= kSatellites)
        return;
    // All three values are copied out before the first field is written, because each write can
    // come back through StoreLof into the same table row.
    const LnbFrequencies lnb = LnbOfSatellite(satellite);
    m_nLofLow = UINT(lnb.lowKHz);
    m_nLofHigh = UINT(lnb.highKHz);
    m_nLofSwitch = UINT(lnb.switchKHz);
    SetDlgItemInt(IDC_LOF_LOW_EDIT, m_nLofLow, FALSE);
    SetDlgItemInt(IDC_LOF_HIGH_EDIT, m_nLofHigh, FALSE);
    SetDlgItemInt(IDC_LOF_SWITCH_EDIT, m_nLofSwitch, FALSE);
    const int type = RecogniseLnbType(lnb.lowKHz, lnb.highKHz, lnb.switchKHz);
    // Selecting an item from code sends no CBN_SELCHANGE, so OnLnbTypeChange does not run and
    // showing a satellite does not cause a tuning.
    m_LnbTypeCombo.SetCurSel(type);
    // The three fields can be edited for the manual type only; for a recognised type they just
    // display its values.
    EnableLofFields(type == kManualLnbType);
}

void CScanTransponderDlg::EnableLofFields(bool enable)
{
    for (const int id : {IDC_LOF_LOW_EDIT, IDC_LOF_HIGH_EDIT, IDC_LOF_SWITCH_EDIT})
        if (CWnd* field = GetDlgItem(id))
            field->EnableWindow(enable);
}

// Keeps one LNB frequency both in the dialog and in the main window's table, so an edit takes
// effect there at once and not first at OK. The check for a selection drops change notices that
// arrive before the satellite combo is set up, when there is no satellite to file them under.
void CScanTransponderDlg::StoreLof(int field, UINT value)
{
    // Only the satellite dialog edits LNB frequencies; combo 1150 then names the satellite.
    if (m_nSystem != DVB_Satellite || m_RegionCombo.GetCurSel() < 0)
        return;
    LofRow* row = g_pMainDlg ? &g_pMainDlg->m_LofTable[SelectedSatellite()] : nullptr;
    switch (field) {
    case IDC_LOF_LOW_EDIT:
        m_nLofLow = value;
        if (row)
            row->lowKHz = std::int32_t(value);
        break;
    case IDC_LOF_HIGH_EDIT:
        m_nLofHigh = value;
        if (row)
            row->highKHz = std::int32_t(value);
        break;
    case IDC_LOF_SWITCH_EDIT:
        m_nLofSwitch = value;
        if (row)
            row->switchKHz = std::int32_t(value);
        break;
    default:
        break;
    }
}

void CScanTransponderDlg::OnLofLowChange()
{
    // A field that is empty or holds no number reads as 0, and that 0 is stored like any other
    // value, for instance while the user is retyping it.
    StoreLof(IDC_LOF_LOW_EDIT, GetDlgItemInt(IDC_LOF_LOW_EDIT, nullptr, FALSE));
}

void CScanTransponderDlg::OnLofHighChange()
{
    StoreLof(IDC_LOF_HIGH_EDIT, GetDlgItemInt(IDC_LOF_HIGH_EDIT, nullptr, FALSE));
}

void CScanTransponderDlg::OnLofSwitchChange()
{
    StoreLof(IDC_LOF_SWITCH_EDIT, GetDlgItemInt(IDC_LOF_SWITCH_EDIT, nullptr, FALSE));
}

void CScanTransponderDlg::OnLnbTypeChange()
{
    const int type = m_LnbTypeCombo.GetCurSel();
    if (type < 0 || type >= int(std::size(kLnbTypes)))
        return;
    const LnbType& t = kLnbTypes[type];
    // Each field's change notice stores its value for the selected satellite.
    SetDlgItemInt(IDC_LOF_LOW_EDIT, UINT(t.lowKHz), FALSE);
    SetDlgItemInt(IDC_LOF_HIGH_EDIT, UINT(t.highKHz), FALSE);
    SetDlgItemInt(IDC_LOF_SWITCH_EDIT, UINT(t.switchKHz), FALSE);
    // These direct calls put the values into the members and the table without depending on the
    // notices. Storing the same value twice does no harm.
    StoreLof(IDC_LOF_LOW_EDIT, UINT(t.lowKHz));
    StoreLof(IDC_LOF_HIGH_EDIT, UINT(t.highKHz));
    StoreLof(IDC_LOF_SWITCH_EDIT, UINT(t.switchKHz));
    EnableLofFields(type == kManualLnbType);

    // During a scan the new frequencies are stored, but the tuner is left to the worker.
    if (m_bScanRunning)
        return;
    const int row = m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
    const DVBChannelRecord* record = RecordOfRow(row);
    const int satellite = SelectedSatellite();
    // A retune makes sense only if the selected service is received through the LNB that was just
    // changed. With satellite 1 in the combo and a selected record on satellite 0, nothing is
    // tuned.
    if (!record || record->satPosition != satellite)
        return;
    LnbFrequencies lnb;
    lnb.lowKHz = t.lowKHz;
    lnb.highKHz = t.highKHz;
    lnb.switchKHz = t.switchKHz;
    // The LNB values come straight from the chosen type, so the tuning uses the new frequencies
    // even though the record itself is unchanged.
    m_CurrentTuning = TuningFromRecord(*record, DVB_Satellite, lnb);
    m_nSelectedIndex = IndexOfRow(row);
    ShowCurrentFrequency(record->frequencyKHz);
    CTVApplicationDlg* main = g_pMainDlg;
    if (m_Engine.HasFacade() && main) {
        main->m_nVideoPid = record->videoPid;
        main->m_nAudioPid = record->CurrentAudioPid();
        TuneCurrent(main->m_nVideoPid, main->m_nAudioPid);
    }
    if (main)
        main->m_bRetunePending = false;
}

void CScanTransponderDlg::OnRegionChange()
{
    const int selected = m_RegionCombo.GetCurSel();
    if (m_nSystem == DVB_Terrestrial) {
        // Without a selection the bandwidth stays as it is. Otherwise the item's position is added
        // to 6 MHz, so the second item gives 7. This is the reverse of the selection made in
        // SetUpSystemControls.
        if (g_pMainDlg && selected >= 0)
            g_pMainDlg->m_nBandwidth = kBandwidthBaseMHz + selected;
    } else if (m_nSystem == DVB_Satellite) {
        ShowLnbOfSatellite(selected);
    }
}

void CScanTransponderDlg::OnFrequencyChange()
{
    m_nFrequency = GetDlgItemInt(IDC_FREQUENCY_EDIT, nullptr, FALSE);
}

void CScanTransponderDlg::OnGroupComboFocus()
{
    // Both the button and the member are checked, so a mismatch between them is also put right.
    // Moving the focus into the group combo is taken as choosing Auto Scan.
    if (IsDlgButtonChecked(IDC_AUTO_SCAN_RADIO) && m_nScanMode == 0)
        return;
    m_nScanMode = 0;
    CheckRadioButton(IDC_AUTO_SCAN_RADIO, IDC_TRANSPONDER_SCAN_RADIO, IDC_AUTO_SCAN_RADIO);
}

void CScanTransponderDlg::OnFrequencyFocus()
{
    // The counterpart for the frequency field, which chooses Transponder Scan. Once
    // m_bAutoScanStarted is set, focus landing in the field no longer changes the mode.
    if ((!IsDlgButtonChecked(IDC_AUTO_SCAN_RADIO) && m_nScanMode == 1) || m_bAutoScanStarted)
        return;
    m_nScanMode = 1;
    CheckRadioButton(IDC_AUTO_SCAN_RADIO, IDC_TRANSPONDER_SCAN_RADIO, IDC_TRANSPONDER_SCAN_RADIO);
}

// ---- Tuning a clicked row ------------------------------------------------------------------------

void CScanTransponderDlg::ShowCurrentFrequency(int frequencyKHz)
{
    m_strCurrentFrequency = std::to_string(frequencyKHz);
    SetDlgItemText(IDC_CURRENT_FREQUENCY_TEXT, m_strCurrentFrequency.c_str());
}

void CScanTransponderDlg::TuneCurrent(int videoPid, int audioPid)
{
    // A copy, so that the engine, m_LastTuning and the main window all receive the same values,
    // and the function below carries its own and does not refer back to the dialog's member.
    const TuningParams tuning = m_CurrentTuning;
    m_Engine.SetChannel(tuning, videoPid, audioPid);
    // OnListClick compares against this value to decide whether the next service needs a new
    // tuning.
    m_LastTuning = tuning;
    // The main window keeps the tuning the engine is on.
    m_Worker.RunOnDialog([tuning] {
        if (g_pMainDlg)
            g_pMainDlg->m_TuningParams = tuning;
    });
}

bool CScanTransponderDlg::IsTunedService(const DVBChannelRecord& record) const
{
    // A service id is unique only within its transport stream, so frequency and stream id are
    // compared as well.
    return record.frequencyKHz == m_nLastTunedFrequency && record.serviceId == m_nLastTunedSid &&
           record.transportStreamId == m_nLastTunedTsid;
}

void CScanTransponderDlg::TakeAsCurrentChannel(const DVBChannelRecord& record)
{
    if (CTVApplicationDlg* main = g_pMainDlg) {
        main->m_strCurrentName = record.ServiceName();
        main->m_strClickedName = main->m_strCurrentName;
        main->m_nCurFrequency = record.frequencyKHz;
        main->m_nCurTsid = record.transportStreamId;
        main->m_nCurSid = record.serviceId;
        main->m_nTeletextPid = record.teletextPid;
        main->m_nAc3Pid = record.ac3Pid;
        main->m_bAc3Active = record.ac3Selected;
        // A position outside the table leaves the current satellite unchanged, since it may later
        // serve as an index into the LNB table.
        if (record.satPosition >= 0 && record.satPosition < kSatellites)
            main->m_nCurSatellite = record.satPosition;
        main->m_nScrambled = record.freeCaMode;
        // The engine is tuned to the current channel.
        main->m_bRetunePending = false;
    }
    // Kept in the dialog as well, so that the comparison on the next click also works without a
    // main window.
    m_nLastTunedFrequency = record.frequencyKHz;
    m_nLastTunedTsid = record.transportStreamId;
    m_nLastTunedSid = record.serviceId;
}

void CScanTransponderDlg::OnListClick(NMHDR*, LRESULT*)
{
    // The tuner belongs to the worker during a scan, so clicks change neither the tuning nor the
    // displayed record.
    if (m_bScanRunning)
        return;
    const int row = m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
    const DVBChannelRecord* found = RecordOfRow(row);
    if (!found)
        return;
    // Works on a copy, because the pointer leads into m_ChannelArray and the calls below should
    // not depend on the array staying as it is.
    const DVBChannelRecord record = *found;
    m_nSelectedIndex = IndexOfRow(row);
    ShowServiceInfo(record);
    ShowRecordTuning(record);
    CTVApplicationDlg* main = g_pMainDlg;

    LnbFrequencies lnb;
    if (m_nSystem == DVB_Satellite) {
        if (main)
            main->m_nCurSatellite = record.satPosition;
        // ShowRecordTuning has just loaded these fields for the record's satellite, so they have
        // to be read after it. For other systems the default LNB values are passed.
        lnb.highKHz = int(GetDlgItemInt(IDC_LOF_HIGH_EDIT, nullptr, FALSE));
        lnb.lowKHz = int(GetDlgItemInt(IDC_LOF_LOW_EDIT, nullptr, FALSE));
        lnb.switchKHz = int(GetDlgItemInt(IDC_LOF_SWITCH_EDIT, nullptr, FALSE));
    }
    m_CurrentTuning = TuningFromRecord(record, m_nSystem, lnb);
    ShowCurrentFrequency(record.frequencyKHz);

    // A service on another transponder is tuned; on the same one its PIDs are switched. Any
    // differing word of the tuning (polarisation, satellite, LNB) means another transponder.
    const bool otherTransponder =
        record.frequencyKHz != m_nLastTunedFrequency || !SameTuning(m_CurrentTuning, m_LastTuning);
    if (main && m_Engine.HasFacade()) {
        // Both sides are reduced to bool first, so that two different non-zero values do not count
        // as a change. The decoder is switched only on a real difference, and before the new PIDs
        // are set.
        const bool ac3Differs = (record.ac3Selected != 0) != (main->m_bAc3Active != 0);
        // If the service clicked is the one already tuned, with the same tuning, neither branch
        // runs and the picture continues without a break.
        if (otherTransponder) {
            main->m_nVideoPid = record.videoPid;
            main->m_nAudioPid = record.CurrentAudioPid();
            if (ac3Differs)
                m_Engine.SwitchAudioDecoder(record.ac3Selected != 0, record.ac3Pid);
            TuneCurrent(main->m_nVideoPid, main->m_nAudioPid);
        } else if (record.serviceId != m_nLastTunedSid) {
            const int audioInUse = record.ac3Selected ? record.ac3Pid : record.CurrentAudioPid();
            if (record.videoPid != main->m_nVideoPid || audioInUse != main->m_nAudioPid) {
                main->m_nVideoPid = record.videoPid;
                main->m_nAudioPid = record.CurrentAudioPid();
                if (ac3Differs)
                    m_Engine.SwitchAudioDecoder(record.ac3Selected != 0, record.ac3Pid);
                m_Engine.SetPids(main->m_nVideoPid, main->m_nAudioPid);
            }
        }
    }
    // Must come last: it overwrites the last tuned frequency and service id that the comparisons
    // above use. Done earlier, each click would look like one on the service already tuned.
    TakeAsCurrentChannel(record);
}

void CScanTransponderDlg::OnListItemChanged(NMHDR* header, LRESULT*)
{
    // The user's check-box changes go into the records at once, so that a refill, a sort or
    // OK keeps them.
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // The check box is held in the state image bits. Ticking a row changes them from 0x1000 to
    // 0x2000, which differ within the mask 0xF000; a mere selection changes bit 0x0002, which the
    // mask removes.
    if (m_bFillingList || !(change->uChanged & LVIF_STATE) ||
        !((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
        return;
    if (DVBChannelRecord* record = RecordOfRow(change->iItem))
        record->checked = m_ChannelList.GetCheck(change->iItem) ? 1 : 0;
}

// ---- Timer, painting, closing ------------------------------------------------------------------

void CScanTransponderDlg::OnTimer(UINT_PTR id)
{
    if (id != kScanSignalTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // The timer is stopped during the reading and set again afterwards, so the interval counts
    // from the end of UpdateSignal and a slow reading does not let ticks pile up.
    KillTimer(kScanSignalTimer);
    UpdateSignal();
    SetTimer(kScanSignalTimer, kSignalTimerRestartMs);
}

void CScanTransponderDlg::OnPaint()
{
    // The base class finishes painting first. The refresh below is posted, not sent, so the main
    // window handles it after this handler has returned.
    CDialog::OnPaint();
    // The main window re-attaches the DVB video to the current video window (the preview).
    if (g_pMainDlg && g_pMainDlg->m_hWnd)
        g_pMainDlg->PostMessage(WM_TV_DVB_VIDEO_REFRESH);
}

void CScanTransponderDlg::OnScan()
{
    // One button does both jobs: it starts a scan when none is running and otherwise asks the
    // running one to stop.
    if (!m_bScanRunning) {
        if (IsScanThreadRunning())
            return;  // the worker of the last scan is still finishing
        // Set before the thread starts, so the worker cannot see the flag still cleared and take
        // that for a stop request. If the start fails, the flag and the signal timer are put back.
        m_bScanRunning = true;
        KillTimer(kScanSignalTimer);
        if (!m_Worker.Start([this] { ScanThread(this); }, "DVB scan")) {
            m_bScanRunning = false;
            SetTimer(kScanSignalTimer, kFirstSignalTickMs);
        }
        return;
    }
    // This only requests the stop; the worker finishes in its own time. The button is disabled so
    // that further clicks do nothing meanwhile.
    m_bScanRunning = false;
    if (CWnd* scan = GetDlgItem(IDC_SCAN_BUTTON))
        scan->EnableWindow(FALSE);
}

void CScanTransponderDlg::OnCancel()
{
    // The thread is asked about, not m_bScanRunning, because a stopped scan clears that flag while
    // its worker may still be finishing.
    if (IsScanThreadRunning()) {
        // The worker is stopped first; the dialog ends once it has.
        EndAfterScan(IDCANCEL);
        return;
    }
    KillTimer(kScanSignalTimer);
    EndDialog(IDCANCEL);
}

void CScanTransponderDlg::EndAfterScan(int result)
{
    // The result is stored before the worker is told to stop, so it is in place when the message
    // about the thread's end arrives.
    m_nPendingEndResult = result;
    m_Worker.Abandon();
    m_bScanRunning = false;
    // Keeps the user from operating the dialog in the meantime. The UI thread does not block here,
    // so it can still handle what the worker sends before it ends.
    EnableWindow(FALSE);
}

BOOL CScanTransponderDlg::DestroyWindow()
{
    // An in-cell edit that ends while the windows go away changes nothing any more.
    m_bEnding = true;
    m_Worker.Abandon();
    m_bScanRunning = false;
    // The video goes back to its former window while the preview still exists, so the engine is
    // not left with a handle to a destroyed window. Clearing the flag makes a second call skip
    // this step.
    if (m_hWnd && m_bVideoRedirected) {
        CPhilipsDVB::m_pVideoWnd = m_hSavedVideoWnd;
        m_Engine.UpdateVideoWindow();
        m_bVideoRedirected = false;
    }
    // The result is kept until after the wait, because callers expect the return value of the base
    // call.
    const BOOL destroyed = CDialog::DestroyWindow();
    // With the window gone the worker's sent messages return at once, so it can be waited for.
    m_Worker.Wait();
    return destroyed;
}
