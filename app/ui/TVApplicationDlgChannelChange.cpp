// CTVApplicationDlg: playing the selected row of the channel list, the analog tuning step, the
// typed channel or page number, and the channel history with its recall command.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/DVBTeletextWnd.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ChannelCategory.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/TypedNumber.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/outside/TeletextViewerApi.h"

#include <algorithm>

namespace {

// This wait, like the teletext one below, is a plain sleep that blocks the calling thread for a
// full second.
constexpr DWORD kDeferredStartSettleMs = 1000;
constexpr DWORD kTeletextPageSettleMs = 1000;
// Teletext pages are numbered from 100, so a smaller typed number selects no page.
constexpr int kFirstTeletextPageNumber = 100;

}  // namespace

void CTVApplicationDlg::OnPlay()
{
    OnClickChannelList();
}

// The row counts only records that pass RecordInEntry, in array order, exactly as FillChannelList
// numbers the list. If array elements 0, 2 and 5 pass, row 1 gives element 2. The pointer leads
// into m_DVBChannelArray and is lost when that array is refilled or sorted.
const DVBChannelRecord* CTVApplicationDlg::FindChannelRecord(int entry, int row) const
{
    if (row < 0)
        return nullptr;
    const bool satellite = IsSatelliteList();
    int index = 0;
    for (const auto& record : m_DVBChannelArray) {
        if (!RecordInEntry(record, entry, satellite))
            continue;
        if (index++ == row)
            return &record;
    }
    return nullptr;
}

// Works from the selected row and ignores its parameters, so OnPlay, OnSelchangeCategory and
// RecallChannel can call it after selecting a row.
void CTVApplicationDlg::OnClickChannelList(NMHDR*, LRESULT*)
{
    const int row = SelectedListRow();
    if (row < 0)
        return;
    const int entry = m_CategoryCombo.GetCurSel();
    m_ChannelList.EnsureVisible(row, TRUE);
    m_ChannelList.SetSelectionMark(row);
    m_ChannelList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    if (!m_bUiBusy)
        m_ChannelList.RedrawItems(row, row);

    // The modes are asked in a fixed order, file, FM, analog alone, then DVB, since the same row
    // number means something different in each list.
    if (m_bFileMode) {
        PlayFileRow(row);
        return;
    }
    if (m_bFmMode) {
        PlayFmRow(row);
        return;
    }
    if (!m_bDvbOn) {
        if (g_bAnalogTvOn) {
            DoClickATVChannel(row, false);
            RememberChannel();
        }
        return;
    }
    // With DVB running, the analog entry of the combo lists analog channels. They are tuned with
    // keepVideo set, unlike the case above where analog TV runs alone.
    if (IsAnalogTvEntry(entry, IsSatelliteList())) {
        DoClickATVChannel(row, true);
        RememberChannel();
        return;
    }
    m_strClickedName = m_ChannelList.GetItemText(row, 0);
    // The clicked name is also the channel to come back to on this DVB system.
    (IsSatelliteList() ? m_strSavedSatName : m_strSavedTerrName) = m_strClickedName;
    const DVBChannelRecord* record = FindChannelRecord(entry, row);
    if (!record)
        return;
    const DVBChannelRecord chosen = *record;  // the array may change while the engines run
    PlayDvbRecord(chosen, entry);
}

// Must come before DvbSetPids or DvbSetChannel, which are given the PIDs stored here. The caller
// holds the DVB semaphore and has checked m_pPhilipsDVB. The comparison needs the old
// m_bAc3Active, which PlayDvbRecord updates only afterwards.
void CTVApplicationDlg::SwitchAudioChain(const DVBChannelRecord& record)
{
    m_nVideoPid = record.videoPid;
    m_nAudioPid = record.CurrentAudioPid();
    if (record.ac3Selected != m_bAc3Active)
        m_pPhilipsDVB->SwitchAudioDecoder(record.ac3Selected != 0, record.ac3Pid);
}

void CTVApplicationDlg::PlayDvbRecord(const DVBChannelRecord& record, int)
{
    const bool satellite = IsSatelliteList();
    // For satellite the name decides whether the channel is already playing, and only the name is
    // shown again. Terrestrial channels are compared by frequency below.
    if (satellite && m_strClickedName == m_strCurrentName) {
        ShowOsdText(m_strClickedName.c_str(), false, false);
        return;
    }
    if (!satellite && record.frequencyKHz == m_nCurFrequency) {
        // Same transponder: no retune, only the PIDs (and the audio chain) change.
        if (m_pPhilipsDVB && AcquireDvbSemaphore()) {
            SwitchAudioChain(record);
            DvbSetPids(m_nVideoPid, m_nAudioPid);
            m_nCurSid = record.serviceId;
            ReleaseDvbSemaphore();
        }
    } else {
        TuningParams params;
        params.frequencyKHz = record.frequencyKHz;
        params.symbolRate = record.symbolRate;
        params.fecRate = record.fecRate;
        params.modulation = record.modulation;
        params.frequencyMultiplier = record.frequencyMultiplier;
        params.polarisationOrMode = record.polarisationOrMode;
        params.inversionOrGuard = record.inversionOrGuard;
        if (satellite) {
            // The stored position is also the index into m_LofTable, so it is forced into the
            // range 0 to kSatelliteCount - 1. A position of -1, for instance, uses entry 0.
            const int sat = std::clamp(record.satPosition, 0, kSatelliteCount - 1);
            params.positionOrBandwidth = sat;
            params.lofHighKHz = m_LofTable[sat].highKHz;
            params.lofLowKHz = m_LofTable[sat].lowKHz;
            params.lofSwitchKHz = m_LofTable[sat].switchKHz;
            m_nCurSatellite = sat;
        } else {
            params.positionOrBandwidth = record.positionOrBandwidth;
        }
        // The parameters are kept in a member because DvbSetChannel is given their address.
        m_TuningParams = params;
        if (m_pPhilipsDVB && AcquireDvbSemaphore()) {
            SwitchAudioChain(record);
            if (satellite) {
                DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
            } else if (!(m_bUiBusy && g_nSource != SOURCE_DVB)) {
                // Reached for a terrestrial channel unless the window is busy with a source other
                // than DVB. In that case nothing is tuned and a pending retune stays pending.
                m_bRetunePending = false;
                DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
            }
            // On a dual board analog TV may be in use beside DVB, as the second picture or as the
            // source of a recording, so it is tuned again after the DVB change.
            if (g_bDualDvbBoard && ((g_bPipOn && g_bAnalogTvOn) || (g_bRecording && m_nRecordSource == SOURCE_ANALOG_TV)))
                RetuneAnalogBesideDvb();
            m_nCurSid = record.serviceId;
            ReleaseDvbSemaphore();
        }
    }

    m_nCurTsid = record.transportStreamId;
    m_nCurSid = record.serviceId;
    // Written only now because the test for the same transponder above needs the previous
    // frequency. The next terrestrial click is compared with this value.
    m_nCurFrequency = record.frequencyKHz;
    m_nTeletextPid = record.teletextPid;
    m_nDataPid = record.dataPid;
    m_nAc3Pid = record.ac3Pid;
    m_bAc3Active = record.ac3Selected;
    // Reads m_nTeletextPid, so it has to follow the assignment above.
    FollowTeletext();
    if (m_pPhilipsDVB)
        m_pPhilipsDVB->MapPsiPid(m_nDataPid);
    m_nCurSatellite = std::clamp(record.satPosition, 0, kSatelliteCount - 1);
    // A service without a video PID leaves the scrambled state as it was.
    if (m_nVideoPid != 0)
        m_nScrambled = record.freeCaMode;
    m_strCurrentName = m_strClickedName;
    platform::DebugPrintf("CTVApplicationDlg::OnClickChannelList(): %s (%d kHz)", m_strCurrentName.c_str(), m_nCurFrequency);
    // Both counts start again so that readings of the former channel do not count for the new one.
    m_nSignalReadings = 0;
    m_nGoodReadings = 0;
    ShowOsdText(m_strCurrentName.c_str(), false, false);
    Invalidate(FALSE);
    if (!satellite && g_bDeferredStart)
        platform::Sleep(kDeferredStartSettleMs);
    RememberChannel();
}

// Brings the teletext display in line with m_nTeletextPid. Either the external viewer or the
// program's own window is served, never both, and a PID of 0 means the service has no teletext,
// which closes the display.
void CTVApplicationDlg::FollowTeletext()
{
    if (g_bExternalDvbTeletext) {
        const HWND viewer = platform::ui::FindWindow(nullptr, platform::outside::kDvbTeletextViewerTitle);
        if (m_nTeletextPid != 0) {
            if (viewer && m_pPhilipsDVB)
                m_pPhilipsDVB->RunTeletext(m_nTeletextPid);
        } else if (viewer) {
            // Posted rather than sent, so this thread does not wait for the viewer to handle the
            // message.
            platform::ui::PostMessage(viewer, WM_CLOSE, 0, 0);
        }
        return;
    }
    if (!g_pDVBTeletextWnd || !g_pDVBTeletextWnd->IsShown())
        return;
    // The window shows the new service's teletext: its PID is mapped and the window reset.
    if (m_nTeletextPid != 0 && m_pPhilipsDVB)
        m_pPhilipsDVB->RunTeletext(m_nTeletextPid);
    else if (m_nTeletextPid == 0)
        g_pDVBTeletextWnd->SendMessage(WM_CLOSE);  // hides it
}

// The index counts enabled channels only, as the list shows them. With channels 2 and 5 enabled
// and 3 disabled between them, index 1 means channel 5.
void CTVApplicationDlg::DoClickATVChannel(int index, bool keepVideo)
{
    int enabled = 0;
    const AnalogChannelRecord* target = nullptr;
    for (const auto& row : m_AnalogChannels) {
        if (!row.enabled)
            continue;
        if (enabled++ == index) {
            target = &row;
            break;
        }
    }
    // An index that is negative or beyond the last enabled channel ends here without tuning.
    if (!target) {
        platform::OutputDebugString("CTVApplicationDlg::DoClickATVChannel(): Illegal channel number!");
        return;
    }
    ShowOsdText(target->ChannelName().c_str(), false, false);
    // Clicking the channel that is already tuned shows its name but does not disturb the tuner.
    if (target->channelNumber == g_nTvChannel)
        return;
    // The row is copied: the table may be refilled while the tuner settles.
    const AnalogChannelRecord row = *target;
    TuneAnalogRow(row, keepVideo, true);
}

// The typed number is a teletext page while g_bTeleCCOn is set, and otherwise an analog channel
// number if analog TV is on.
void CTVApplicationDlg::CommitChannelNumber()
{
    const int number = m_nTypedNumber;
    if (g_bTeleCCOn) {
        if (number >= kFirstTeletextPageNumber) {
            const int page = TeletextPageFromNumber(number);
            if (m_bDvbOn) {
                if (m_pPhilipsDVB)
                    m_pPhilipsDVB->SetTeletextPage(page);
            } else if (m_pTeleCCGraph) {
                _AM_WST_PAGE2 wanted;
                wanted.dwPageNr = static_cast<DWORD>(page);
                m_pTeleCCGraph->SetCurrentPage(wanted);
            }
            // Gives the decoder time to take the new page before it is read back below.
            platform::Sleep(kTeletextPageSettleMs);
        }
        int page = 0;
        bool read = false;
        if (m_bDvbOn) {
            read = m_pPhilipsDVB && SUCCEEDED(m_pPhilipsDVB->GetTeletextPage(&page));
        } else if (m_pTeleCCGraph) {
            _AM_WST_PAGE2 current;
            read = SUCCEEDED(m_pTeleCCGraph->GetCurrentPage(&current));
            page = static_cast<int>(current.dwPageNr);
        }
        // The typed number is replaced by the page really reported. A number below 100 therefore
        // changes no page but still brings the current one on screen.
        if (read) {
            m_nTypedNumber = NumberFromTeletextPage(page);
            ShowOsdText(std::to_string(m_nTypedNumber).c_str(), false, false);
        }
        RememberChannel();
        return;
    }
    if (g_bAnalogTvOn) {
        if (number == g_nTvChannel) {
            ShowOsdText(std::to_string(number).c_str(), false, false);
            return;
        }
        int enabled = 0;
        int found = -1;
        const AnalogChannelRecord* target = nullptr;
        // Counts enabled rows to learn the list row as well as the record. With 2 and 5 enabled
        // and 3 disabled, typing 5 gives found = 1. The loop runs to the end, so the last of
        // several equal numbers is taken.
        for (const auto& row : m_AnalogChannels) {
            if (!row.enabled)
                continue;
            if (row.channelNumber == number) {
                found = enabled;
                target = &row;
            }
            ++enabled;
        }
        if (target) {
            SelectListRow(found);
            ShowOsdText(target->ChannelName().c_str(), false, false);
            // Copied for the same reason as in DoClickATVChannel: the table may change while the
            // tuner settles.
            const AnalogChannelRecord row = *target;
            // The audio mode is taken but not sent here.
            TuneAnalogRow(row, g_bPipOn, false);
        }
    }
    // Comes after SelectListRow because the history takes its row from the list selection.
    RememberChannel();
}

// ---- History ----------------------------------------------------------------------------------------

void CTVApplicationDlg::GetListPosition(int* slot, int* entry, int* row) const
{
    // Without a combo window the entry is -1. Callers may pass null for a value they do not need.
    const int selectedEntry = m_CategoryCombo.m_hWnd ? m_CategoryCombo.GetCurSel() : -1;
    if (entry)
        *entry = selectedEntry;
    if (row)
        *row = SelectedListRow();
    if (!slot)
        return;
    const bool satellite = IsSatelliteList();
    // With two pictures on, the source alone does not tell which list is shown, so the selected
    // category decides the history slot.
    if (g_bPipOn) {
        if (IsAnalogTvEntry(selectedEntry, satellite))
            *slot = g_bAnalogTvOn ? HISTORY_ANALOG_TV : -1;
        else
            *slot = satellite ? HISTORY_DVB_SATELLITE : HISTORY_DVB_TERRESTRIAL;
        return;
    }
    switch (g_nSource) {
    case SOURCE_DVB:
        *slot = satellite ? HISTORY_DVB_SATELLITE : HISTORY_DVB_TERRESTRIAL;
        break;
    case SOURCE_ANALOG_TV:
        *slot = HISTORY_ANALOG_TV;
        break;
    case SOURCE_FM:
        *slot = HISTORY_FM;
        break;
    // Sources without a channel list get slot -1, which RememberChannel and RecallChannel take as
    // having no history.
    default:
        *slot = -1;
        break;
    }
}

// Keeps two positions per slot. After row 3 and then row 7, previous holds 3 and current holds 7.
void CTVApplicationDlg::RememberChannel()
{
    if (m_bRecalling)
        return;
    int slot = -1;
    int entry = -1;
    int row = -1;
    GetListPosition(&slot, &entry, &row);
    if (slot < 0 || row < 0)
        return;
    HistorySlotState& state = m_History[std::size_t(slot)];
    const HistoryPair now{entry, row};
    const bool dvbSlot = slot == HISTORY_DVB_TERRESTRIAL || slot == HISTORY_DVB_SATELLITE;
    // DVB rows are numbered within a category, so the same row in another category is another
    // channel. Analog TV and FM have one list each, and the row is enough. Repeating the current
    // position must not push out the previous one.
    if (dvbSlot ? state.current == now : state.current.row == row)
        return;
    state.previous = state.current;
    state.current = now;
}

void CTVApplicationDlg::RecallChannel()
{
    if (g_bRecording || g_bTimeShift)
        return;
    int slot = -1;
    int entry = -1;
    int row = -1;
    GetListPosition(&slot, &entry, &row);
    if (slot < 0 || row < 0)
        return;
    const HistoryPair previous = m_History[std::size_t(slot)].previous;
    if (previous.entry == -1 || previous == HistoryPair{entry, row})
        return;
    // While this is set, the RememberChannel calls made during playback do nothing, so
    // half-finished steps of the recall cannot reach the history.
    m_bRecalling = true;
    const bool dvbSlot = slot == HISTORY_DVB_TERRESTRIAL || slot == HISTORY_DVB_SATELLITE;
    // The row belongs to the earlier category, so that list must be filled before the row is
    // selected. SetCurSel sends no selection-change notification, so OnSelchangeCategory does not
    // run.
    if (dvbSlot && previous.entry != entry) {
        m_nCategory = previous.entry;
        m_CategoryCombo.SetCurSel(previous.entry);
        FillChannelList();
    }
    SelectListRow(previous.row);
    OnClickChannelList();
    m_bRecalling = false;
    // Stores the finished change once, which swaps the pair: with current 7 and previous 3 it
    // leaves current 3 and previous 7, and the next recall goes back to 7.
    RememberChannel();
}
