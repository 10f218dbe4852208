// The programme guide dialog (template 219, "EPG"): the events of the DVB service being
// watched, read from the DVB graph's PSI parser on "Update" (ProgramSchedule.lst), in local
// time with the event on air marked, and "Rec." to add an event to the committed schedule
// list as a one-time recording. The main window runs it modally (CTVApplicationDlg::OnEpg).
//
// UI thread. "Update" blocks it (controls disabled) while the parser collects: up to 20 s for
// the event information and 2 s for the broadcast time.
#pragma once

#include "app/scan/EPGEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"

#include <functional>
#include <string>
#include <vector>

class CTVApplicationDlg;

inline constexpr UINT kEpgTemplate = 219;

enum EpgControl : int {
    IDC_EPG_EVENT_LIST = 1152,
    IDC_EPG_UPDATE = 1308,
    IDC_EPG_DESCRIPTION = 1310,
    IDC_EPG_REC = 1312,
    IDC_EPG_SERVICE_LABEL = 1314,
    IDC_EPG_SERVICE_NAME = 1315,
};

class CEPGDlg : public CDialog {
public:
    // The dialog reads the watched service, the channel array and the DVB system of `mainDlg`.
    explicit CEPGDlg(CTVApplicationDlg* mainDlg);

    // Captures and lists the events: 1 when the list was filled, 0 when no event was captured
    // or the file could not be read.
    int UpdateEvents();
    void OnUpdate();
    // Schedules the first selected event.
    void OnRec();
    void OnListClick(NMHDR* header, LRESULT* result);

    // Where the events and the broadcast time come from: the current DVB graph
    // (CBDAFilterGraph::SaveEventSchedule and GetStreamTime) unless replaced.
    std::function<int(int serviceId)> m_SaveEventSchedule;
    std::function<int(platform::outside::StreamTimeRecord* time)> m_GetStreamTime;

    CTVApplicationDlg* m_pMainDlg = nullptr;
    // The events in list order: times local, durations plain numbers.
    std::vector<GuideEvent> m_EventArray;
    std::string m_strDescription;
    CListCtrl m_EventList;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void EnableControls(bool enable);
};
