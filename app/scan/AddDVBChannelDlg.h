// The add/edit dialog of one DVB service (template 215, "Add DVB Channel..."). The DVB scan
// dialog holds one instance and runs it for its Add and Edit buttons: before each run it sets
// the mode, the DVB system and the starting record, and prefills the edit fields from it
// (Prefill). On satellite the dialog offers every tuning parameter; on terrestrial and cable
// only the frequency and the service identification. On OK m_Record is the result; Cancel
// leaves it as it was. UI thread.
#pragma once

#include "common/ChannelRecord.h"
#include "common/DvbTypes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>

inline constexpr UINT kAddDvbChannelTemplate = 215;

// Controls of template 215 (the tuning combo boxes share the ids of the scan dialog).
enum AddDvbChannelControl : int {
    IDC_ADD_FREQUENCY_EDIT = 1138,
    IDC_ADD_SYMBOL_RATE_EDIT = 1140,
    IDC_ADD_PROVIDER_EDIT = 1294,
    IDC_ADD_TSID_EDIT = 1296,
    IDC_ADD_SERVICE_NAME_EDIT = 1298,
    IDC_ADD_SERVICE_ID_EDIT = 1300,
    IDC_ADD_VIDEO_PID_EDIT = 1302,
    IDC_ADD_AUDIO_PID_EDIT = 1304,
    IDC_ADD_MODULATION_COMBO = 1143,
    IDC_ADD_FEC_COMBO = 1147,
    IDC_ADD_POLARISATION_COMBO = 1148,
    IDC_ADD_INVERSION_COMBO = 1146,
    IDC_ADD_SATELLITE_COMBO = 1150,
    IDC_ADD_MODULATION_LABEL = 1170,
    IDC_ADD_FEC_LABEL = 1249,
    IDC_ADD_POLARISATION_LABEL = 1149,
    IDC_ADD_INVERSION_LABEL = 1117,
    IDC_ADD_SATELLITE_LABEL = 1151,
    IDC_ADD_PROVIDER_LABEL = 1293,
    IDC_ADD_TSID_LABEL = 1295,
    IDC_ADD_SERVICE_NAME_LABEL = 1297,
    IDC_ADD_SERVICE_ID_LABEL = 1299,
    IDC_ADD_VIDEO_PID_LABEL = 1301,
    IDC_ADD_AUDIO_PID_LABEL = 1303,
    IDC_ADD_FREQUENCY_LABEL = 1139,
    IDC_ADD_SYMBOL_RATE_LABEL = 1141,
};

// Names longer than this many characters are refused by the edit boxes; the record's 50-byte
// fields keep at most 49 bytes.
inline constexpr int kMaxServiceNameChars = 49;

class CAddDVBChannelDlg : public CDialog {
public:
    explicit CAddDVBChannelDlg(CWnd* parent = nullptr);

    // A record a service can be tuned with before the user typed anything but its frequency:
    // satellite QPSK 27500 kSym/s FEC 3/4, horizontal, automatic inversion, on `satellite`;
    // terrestrial with the main window's bandwidth and every other word left to the tuner;
    // cable 64-QAM at 6900 kSym/s. Checked, one audio PID, multiplier 1000.
    static DVBChannelRecord DefaultRecord(DVBSystemType system, int satellite, int bandwidthMHz);

    // Takes `record` as the starting record and prefills the edit fields from it.
    void Prefill(const DVBChannelRecord& record);

    int m_bAddMode = 1;  // 1 add, 0 edit
    DVBChannelRecord m_Record;
    // Whether m_Record holds a starting record yet (a prefilled record or a result).
    bool m_bHasRecord = false;
    DVBSystemType m_nSystem = DVB_Terrestrial;
    int m_nAudioPid = 0;
    std::string m_strProviderName;
    int m_nServiceId = 0;
    std::string m_strServiceName;
    int m_nTransportStreamId = 0;
    int m_nVideoPid = 0;
    UINT m_nFrequency = 0;
    UINT m_nSymbolRate = 0;

    CComboBox m_ModulationCombo;
    CComboBox m_FecCombo;
    CComboBox m_PolarisationCombo;
    CComboBox m_InversionCombo;
    CComboBox m_SatelliteCombo;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
};
