// The schedule page of the settings sheet (CScheduleDlg, template 175, "Schedule Recording")
// and its Schedule Setting dialog (CAddScheduleDlg, template 176).
//
// The page lists the working list g_EditScheduleList and adds, edits and deletes entries with
// the dialog; Apply makes the working list the committed list g_ScheduleList, saves it and
// stores the power options. The dialog checks a new or changed entry (type, channel, duration,
// no overlap with the other entries, file name) before it takes it.
//
// The channels the dialog offers come from g_ScheduleChannelLists, which whoever opens the
// page fills first (the main window's settings sheet does).
//
// UI thread.
#pragma once

#include "common/AnalogChannel.h"
#include "common/ChannelRecord.h"
#include "common/FMChannel.h"
#include "common/ScheduleRecord.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/PropertySheet.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr UINT kSchedulePageTemplate = 175;
inline constexpr UINT kAddScheduleTemplate = 176;

enum SchedulePageControl : int {
    IDC_SCHEDULE_LIST = 1152,
    IDC_SCHEDULE_POWER_ON = 1099,
    IDC_SCHEDULE_POWER_OFF = 1101,
    IDC_SCHEDULE_FRAME = 1272,
    IDC_SCHEDULE_ADD = 1178,
    IDC_SCHEDULE_EDIT = 1207,
    IDC_SCHEDULE_DELETE = 1208,
};

enum AddScheduleControl : int {
    IDC_ADD_SCHEDULE_SOURCE = 1179,
    IDC_ADD_SCHEDULE_CHANNEL = 1211,
    IDC_ADD_SCHEDULE_DATE = 1213,
    IDC_ADD_SCHEDULE_TIME = 1214,
    IDC_ADD_SCHEDULE_TYPE = 1152,
    IDC_ADD_SCHEDULE_DURATION = 1217,
    IDC_ADD_SCHEDULE_FILE = 1218,
    IDC_ADD_SCHEDULE_SOURCE_LABEL = 1264,
    IDC_ADD_SCHEDULE_CHANNEL_LABEL = 1267,
    IDC_ADD_SCHEDULE_DATE_LABEL = 1216,
    IDC_ADD_SCHEDULE_TIME_LABEL = 1265,
    IDC_ADD_SCHEDULE_DURATION_LABEL = 1266,
    IDC_ADD_SCHEDULE_MINS_LABEL = 1269,
    IDC_ADD_SCHEDULE_FILE_LABEL = 1268,
    IDC_ADD_SCHEDULE_TYPE_FRAME = 1270,
};

// The list columns of the page.
enum SchedulePageColumn : int { kStatusColumn, kProgramColumn, kRecordTimeColumn, kFileColumn, kDurationColumn };

// The channels the Schedule Setting dialog offers: on a board with a terrestrial and a
// satellite DVB tuner the two DVB lists, otherwise one; the analog channel table; the FM
// stations.
struct ScheduleChannelLists {
    std::vector<DVBChannelRecord> dvb;
    std::vector<DVBChannelRecord> terrestrial;
    std::vector<DVBChannelRecord> satellite;
    std::vector<AnalogChannelRecord> analog;
    std::vector<FMChannelRecord> fm;
};
extern ScheduleChannelLists g_ScheduleChannelLists;

// 0: the dialog adds an entry; 1: it edits one.
extern int g_nScheduleEditMode;

// The record time the table shows, local: "2006/03/07-20:05:00".
std::string ScheduleTimeText(std::int64_t t);
// The name of the entry's channel for its source type on this board.
std::string ScheduleChannelName(const ScheduleRecord& entry);
// Whether a file name (Windows-1252 bytes) holds one of \ / : * ? " < > |.
bool HasForbiddenFileNameCharacter(std::string_view name);

class CAddScheduleDlg : public CDialog {
public:
    explicit CAddScheduleDlg(CWnd* parent = nullptr);

    // Fills the channel combo with the channels of source type `sourceType`.
    void FillChannelCombo(int sourceType);
    void OnTypeListChange();
    void OnSourceChange();

    int m_nEditIndex = -1;  // the working-list entry being edited
    std::string m_strDuration;
    std::string m_strFileName;

    CComboBox m_SourceCombo;
    CComboBox m_ChannelCombo;
    CDateTimeCtrl m_DatePicker;
    CDateTimeCtrl m_TimePicker;
    CListBox m_TypeList;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    // The source type of the source combo's selection (-1 for none).
    int SelectedSourceType() const;
    void SelectEntryChannel(const ScheduleRecord& entry);
    void ShowError(const char* key, const char* text);
    void EnableDate(bool enable);
};

class CScheduleDlg : public CPropertyPage {
public:
    CScheduleDlg();

    void OnAdd();
    void OnEdit();
    void OnDelete();
    BOOL OnApply() override;
    void FillList();

    CAddScheduleDlg m_AddScheduleDlg;
    CListCtrl m_ScheduleList;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void SelectRow(int row);
    void EnableEditButtons(bool enable);
    int SelectedRow() const;
};
