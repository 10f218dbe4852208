/*
 * Builds and runs the dialog in which a DVB channel is typed in or edited by hand. The layout is
 * built in code and registered as a template the first time a dialog is constructed. Values then
 * travel from a DVBChannelRecord into member variables and edit fields, and on OK back into the
 * same record, so record fields the dialog does not touch keep their values. Satellite channels
 * show the tuning combo boxes, while the other systems hide them and store "not set" values
 * instead. A record has to be handed over before the dialog is initialised, because the combo
 * selections are taken from it at that moment.
 */
#include "app/scan/AddDVBChannelDlg.h"

#include "app/scan/DvbChoiceTexts.h"
#include "app/ui/PanelText.h"

namespace {

// Two label and field column pairs, in dialog units of the template. The left pair ends at 145 +
// 150 = 295, before the second labels at 310; the right pair ends at 435 + 130 = 565, inside the
// width of 580.
constexpr int kLabelX = 10;
constexpr int kFieldX = 145;
constexpr int kTuningLabelX = 310;
constexpr int kTuningFieldX = 435;
constexpr int kLabelWidth = 130;
constexpr int kFieldWidth = 150;
constexpr int kTuningFieldWidth = 130;
constexpr int kRowHeight = 22;
constexpr int kRowStep = 28;
constexpr int kFirstRow = 10;
// For a combo box this height includes the opened list, so it is far larger than a row.
constexpr int kDropHeight = 200;

// Top of row n, counted from 0: row 6, the last one used, starts at 10 + 6 * 28 = 178, which
// leaves room for the buttons at 250.
constexpr int Row(int n)
{
    return kFirstRow + n * kRowStep;
}

// The label sits 3 units below the top of its row, so that its text lines up with the text inside
// the edit field beside it.
DialogControl Label(int id, int row)
{
    return dlg::LText("", id, kLabelX, Row(row) + 3, kLabelWidth, kRowHeight);
}
DialogControl Field(int id, int row)
{
    return dlg::EditText(id, kFieldX, Row(row), kFieldWidth, kRowHeight);
}
// The width is cut by 5 so that the label ends at 310 + 125 = 435, exactly where the tuning field
// begins.
DialogControl TuningLabel(int id, int row)
{
    return dlg::LText("", id, kTuningLabelX, Row(row) + 3, kLabelWidth - 5, kRowHeight);
}
DialogControl TuningField(int id, int row)
{
    return dlg::EditText(id, kTuningFieldX, Row(row), kTuningFieldWidth, kRowHeight);
}
DialogControl TuningCombo(int id, int row)
{
    return dlg::ComboBox(id, kTuningFieldX, Row(row), kTuningFieldWidth, kDropHeight);
}

// The template is a function-local static, so the reference stays valid after registration.
const DialogTemplate& AddChannelTemplate()
{
    static const DialogTemplate t = {
        "Add DVB Channel...",
        580,
        290,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            Label(IDC_ADD_PROVIDER_LABEL, 0),       Field(IDC_ADD_PROVIDER_EDIT, 0),
            Label(IDC_ADD_TSID_LABEL, 1),           Field(IDC_ADD_TSID_EDIT, 1),
            Label(IDC_ADD_SERVICE_NAME_LABEL, 2),   Field(IDC_ADD_SERVICE_NAME_EDIT, 2),
            Label(IDC_ADD_SERVICE_ID_LABEL, 3),     Field(IDC_ADD_SERVICE_ID_EDIT, 3),
            Label(IDC_ADD_VIDEO_PID_LABEL, 4),      Field(IDC_ADD_VIDEO_PID_EDIT, 4),
            Label(IDC_ADD_AUDIO_PID_LABEL, 5),      Field(IDC_ADD_AUDIO_PID_EDIT, 5),
            TuningLabel(IDC_ADD_FREQUENCY_LABEL, 0), TuningField(IDC_ADD_FREQUENCY_EDIT, 0),
            TuningLabel(IDC_ADD_SYMBOL_RATE_LABEL, 1), TuningField(IDC_ADD_SYMBOL_RATE_EDIT, 1),
            TuningLabel(IDC_ADD_FEC_LABEL, 2),      TuningCombo(IDC_ADD_FEC_COMBO, 2),
            TuningLabel(IDC_ADD_MODULATION_LABEL, 3), TuningCombo(IDC_ADD_MODULATION_COMBO, 3),
            TuningLabel(IDC_ADD_INVERSION_LABEL, 4), TuningCombo(IDC_ADD_INVERSION_COMBO, 4),
            TuningLabel(IDC_ADD_POLARISATION_LABEL, 5), TuningCombo(IDC_ADD_POLARISATION_COMBO, 5),
            TuningLabel(IDC_ADD_SATELLITE_LABEL, 6), TuningCombo(IDC_ADD_SATELLITE_COMBO, 6),
            dlg::DefPushButton("Add", IDOK, 370, 250, 90, 28),
            dlg::PushButton("Cancel", IDCANCEL, 470, 250, 90, 28),
        }};
    return t;
}

// Called while the base class is being initialised, so the template is registered before CDialog
// receives its id. The static makes the registration happen once, however many dialogs are
// created.
UINT AddChannelTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kAddDvbChannelTemplate, AddChannelTemplate());
    (void)registered;
    return kAddDvbChannelTemplate;
}

// The satellite positions of combo 1150.
constexpr const char* kSatelliteNames[] = {"SAT A", "SAT B", "SAT C", "SAT D"};
// Must equal the number of names above; it is also the upper bound in the position checks below.
constexpr int kSatellites = 4;
constexpr std::int32_t kFrequencyMultiplier = 1000;
constexpr std::int32_t kDefaultSatelliteSymbolRate = 27500000;
constexpr std::int32_t kDefaultCableSymbolRate = 6900000;

}  // namespace

CAddDVBChannelDlg::CAddDVBChannelDlg(CWnd* parent) : CDialog(AddChannelTemplateId(), parent)
{
}

// Gives a new channel its starting tuning values for the system. Frequency, PIDs and names are
// left as DVBChannelRecord initialises them, and so is the symbol rate for terrestrial.
DVBChannelRecord CAddDVBChannelDlg::DefaultRecord(DVBSystemType system, int satellite, int bandwidthMHz)
{
    DVBChannelRecord r;
    r.frequencyMultiplier = kFrequencyMultiplier;
    r.checked = 1;
    r.lastAudioIndex = 0;
    r.audioIndex = 0;
    switch (system) {
    case DVB_Satellite: {
        // A position outside 0 to 3 falls back to the first one, so 4 or -1 becomes 0.
        const int position = (satellite >= 0 && satellite < kSatellites) ? satellite : 0;
        r.symbolRate = kDefaultSatelliteSymbolRate;
        r.modulation = kModulationQpsk;
        r.fecRate = kFec3of4;
        // Polarisation, inversion and position are each held in two record fields, which are set
        // together here.
        r.satPolarisation = r.polarisationOrMode = kPolarisationHorizontal;
        r.satInversion = r.inversionOrGuard = kInversionAutomatic;
        r.satPosition = r.positionOrBandwidth = position;
        break;
    }
    case DVB_Terrestrial:
        r.modulation = kBdaNotSet;
        r.fecRate = kBdaNotSet;
        r.satPolarisation = r.polarisationOrMode = kBdaNotSet;
        r.satInversion = r.inversionOrGuard = kBdaNotSet;
        // For terrestrial the position fields carry the bandwidth in MHz, for example 8.
        r.satPosition = r.positionOrBandwidth = bandwidthMHz;
        break;
    case DVB_Cable:
        r.symbolRate = kDefaultCableSymbolRate;
        r.modulation = kModulation64Qam;
        r.fecRate = kBdaNotSet;
        r.satPolarisation = r.polarisationOrMode = kBdaNotSet;
        r.satInversion = r.inversionOrGuard = kBdaNotSet;
        r.satPosition = r.positionOrBandwidth = kBdaNotSet;
        break;
    }
    return r;
}

// Keeps the whole record as the base for OnOK and copies the editable values into the members that
// DoDataExchange shows. The audio PID shown is that of the currently selected track.
void CAddDVBChannelDlg::Prefill(const DVBChannelRecord& record)
{
    m_Record = record;
    m_bHasRecord = true;
    m_nAudioPid = record.CurrentAudioPid();
    m_strProviderName = record.ProviderName();
    m_nServiceId = record.serviceId;
    m_strServiceName = record.ServiceName();
    m_nTransportStreamId = record.transportStreamId;
    m_nVideoPid = record.videoPid;
    m_nFrequency = UINT(record.frequencyKHz);
    m_nSymbolRate = UINT(record.symbolRate);
}

// Binds the combo boxes to their members and moves the text values in either direction. The combo
// selections are not exchanged here: OnInitDialog sets them and OnOK reads them.
void CAddDVBChannelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ADD_MODULATION_COMBO, m_ModulationCombo);
    DDX_Control(pDX, IDC_ADD_FEC_COMBO, m_FecCombo);
    DDX_Control(pDX, IDC_ADD_POLARISATION_COMBO, m_PolarisationCombo);
    DDX_Control(pDX, IDC_ADD_INVERSION_COMBO, m_InversionCombo);
    DDX_Control(pDX, IDC_ADD_SATELLITE_COMBO, m_SatelliteCombo);
    DDX_Text(pDX, IDC_ADD_AUDIO_PID_EDIT, m_nAudioPid);
    DDX_Text(pDX, IDC_ADD_PROVIDER_EDIT, m_strProviderName);
    DDX_Text(pDX, IDC_ADD_SERVICE_ID_EDIT, m_nServiceId);
    DDX_Text(pDX, IDC_ADD_SERVICE_NAME_EDIT, m_strServiceName);
    DDX_Text(pDX, IDC_ADD_TSID_EDIT, m_nTransportStreamId);
    DDX_Text(pDX, IDC_ADD_VIDEO_PID_EDIT, m_nVideoPid);
    DDX_Text(pDX, IDC_ADD_FREQUENCY_EDIT, m_nFrequency);
    DDX_Text(pDX, IDC_ADD_SYMBOL_RATE_EDIT, m_nSymbolRate);
}

BOOL CAddDVBChannelDlg::OnInitDialog()
{
    // Has to come first, because the base class runs the data exchange that binds the combo
    // members used below.
    CDialog::OnInitDialog();
    SetWindowText(PanelText("IDC_STATIC_CHANNEL", "Channel :"));
    struct Text {
        int id;
        const char* key;
        const char* builtIn;
    };
    // Pairs each control with its language key and the English text to fall back on.
    static constexpr Text kTexts[] = {
        {IDC_ADD_FREQUENCY_LABEL, "IDC_SCAN_FREQUENCY", "Frequency [kHz]"},
        {IDC_ADD_SYMBOL_RATE_LABEL, "IDC_SCAN_SYMBOLRATE", "Symbol Rate [Sym/s]"},
        {IDC_ADD_FEC_LABEL, "IDC_SCAN_FEC", "FEC Rate"},
        {IDC_ADD_MODULATION_LABEL, "IDC_SCAN_MODUL", "Modulation"},
        {IDC_ADD_INVERSION_LABEL, "IDC_SI_GI", "Spectral Inversion"},
        {IDC_ADD_POLARISATION_LABEL, "IDC_POLA_TRANS", "Polarisation/TransMode"},
        {IDCANCEL, "IDCANCEL", "Cancel"},
        {IDC_ADD_PROVIDER_LABEL, "IDC_NETWORK_PROVIDER", "Network Provider"},
        {IDC_ADD_TSID_LABEL, "IDC_TRANSPONDER_ID", "Transponder ID"},
        {IDC_ADD_SERVICE_NAME_LABEL, "IDC_SERVICE_NAME", "Service Name"},
        {IDC_ADD_SERVICE_ID_LABEL, "IDC_SERVICE_ID", "Service ID"},
        {IDC_ADD_VIDEO_PID_LABEL, "IDC_VIDEO_PID", "Video PID"},
        {IDC_ADD_AUDIO_PID_LABEL, "IDC_AUDIO_PID", "Audio PID"},
        {IDC_ADD_SATELLITE_LABEL, "IDC_STATIC_DISEC", "Satellite Position"},
    };
    for (const Text& t : kTexts)
        SetDlgItemText(t.id, PanelText(t.key, t.builtIn).c_str());
    SetDlgItemText(IDOK, m_bAddMode ? PanelText("IDC_BUTTON_ADD", "Add").c_str() : PanelText("IDC_BUTTON_EDIT", "Edit").c_str());
    for (const int id : {IDC_ADD_PROVIDER_EDIT, IDC_ADD_SERVICE_NAME_EDIT})
        if (auto* edit = static_cast<CEdit*>(GetDlgItem(id)))
            edit->LimitText(kMaxServiceNameChars);

    if (m_SatelliteCombo.GetCount() == 0)
        for (const char* name : kSatelliteNames)
            m_SatelliteCombo.AddString(name);

    // The symbol rate edit is only hidden, so it still takes part in the data exchange and a
    // prefilled rate comes back unchanged on OK.
    if (m_nSystem != DVB_Satellite) {
        for (const int id : {IDC_ADD_SYMBOL_RATE_LABEL, IDC_ADD_SYMBOL_RATE_EDIT, IDC_ADD_FEC_LABEL, IDC_ADD_FEC_COMBO,
                             IDC_ADD_MODULATION_LABEL, IDC_ADD_MODULATION_COMBO, IDC_ADD_INVERSION_LABEL,
                             IDC_ADD_INVERSION_COMBO, IDC_ADD_POLARISATION_LABEL, IDC_ADD_POLARISATION_COMBO,
                             IDC_ADD_SATELLITE_LABEL, IDC_ADD_SATELLITE_COMBO}) {
            if (CWnd* control = GetDlgItem(id)) {
                control->ShowWindow(SW_HIDE);
                control->EnableWindow(FALSE);
            }
        }
        // Removes the names added above, so the hidden box has no selection.
        m_SatelliteCombo.ResetContent();
        return TRUE;
    }

    FillModulationCombo(m_ModulationCombo);
    FillFecCombo(m_FecCombo);
    FillPolarisationCombo(m_PolarisationCombo);
    FillInversionCombo(m_InversionCombo);
    // The record's values serve directly as list indexes, and OnOK stores the indexes back as
    // values. The order in which the Fill functions add their items must therefore match the
    // numeric values.
    m_ModulationCombo.SetCurSel(m_Record.modulation);
    m_InversionCombo.SetCurSel(m_Record.inversionOrGuard);
    m_PolarisationCombo.SetCurSel(m_Record.satPolarisation);
    m_FecCombo.SetCurSel(m_Record.fecRate);
    // A position outside the list selects nothing, which OnOK later stores as 0.
    m_SatelliteCombo.SetCurSel(m_Record.satPosition >= 0 && m_Record.satPosition < kSatellites ? m_Record.satPosition : -1);
    return TRUE;
}

void CAddDVBChannelDlg::OnOK()
{
    // When a field cannot be read the dialog stays open and the record is still unchanged.
    if (!UpdateData(TRUE))
        return;
    DVBChannelRecord& r = m_Record;
    // The single PID shown goes into entry 0, and the index is reset so that it is the current
    // track.
    r.audioPids[0] = m_nAudioPid;
    r.audioIndex = 0;
    r.SetProviderName(m_strProviderName);
    r.SetServiceName(m_strServiceName);
    r.serviceId = m_nServiceId;
    r.transportStreamId = m_nTransportStreamId;
    r.videoPid = m_nVideoPid;
    r.frequencyKHz = std::int32_t(m_nFrequency);
    r.symbolRate = std::int32_t(m_nSymbolRate);
    // An empty combo box (terrestrial, cable) reads as -1: the broadcast driver's "not set".
    r.modulation = m_ModulationCombo.GetCurSel();
    r.fecRate = m_FecCombo.GetCurSel();
    if (m_nSystem == DVB_Satellite) {
        const int polarisation = m_PolarisationCombo.GetCurSel();
        const int inversion = m_InversionCombo.GetCurSel();
        const int satellite = m_SatelliteCombo.GetCurSel();
        // No selection (-1) and the first entry both give 0; 1 to 3 are kept.
        const int position = (satellite >= 1 && satellite < kSatellites) ? satellite : 0;
        r.satPolarisation = r.polarisationOrMode = polarisation;
        r.satInversion = r.inversionOrGuard = inversion;
        r.satPosition = r.positionOrBandwidth = position;
    } else {
        r.modulation = kBdaNotSet;
        r.fecRate = kBdaNotSet;
        r.satPolarisation = kBdaNotSet;
        // positionOrBandwidth is not written in this branch, so a terrestrial bandwidth from the
        // prefilled record survives the edit.
        r.inversionOrGuard = kBdaNotSet;
        r.satPosition = 0;
    }
    m_bHasRecord = true;
    CDialog::OnOK();
}
