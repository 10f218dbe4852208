/*
 * Maps a notice index to its text, presentation and start-up effects through one constant table.
 * FindNotice searches that table and hands out a pointer to the matching row, so a new notice
 * needs only a new row. Nothing is shown from here; the caller acts on the fields.
 */
#include "app/ui/Notices.h"

#include "common/Messages.h"
#include "platform/ui/Messages.h"

namespace {

// The two trailing flags are failedStartUp and closesAfterOk, in that order. The ErrorBox rows are
// the ones that set failedStartUp, and only NOTICE_NO_CARD_CLOSE sets both. OnScreen rows have
// icon 0 because they open no box.
constexpr NoticeInfo kNotices[] = {
    {NOTICE_DISK_SPACE, "IDS_HD_SPACE_ERRORMSG", "Need more free harddisk space!!!", NoticeKind::WarningBox,
     MB_ICONEXCLAMATION, false, false},
    {NOTICE_SIGNAL_UNLOCKED, "IDC_UNLOCK_ERRORMSG", "Signal is unlocked!!!", NoticeKind::WarningBox, MB_ICONEXCLAMATION,
     false, false},
    {NOTICE_SIGNAL_QUALITY, "IDC_SIGNAL_QUALITY_ERRORMSG", "Need higher signal quality!!!", NoticeKind::WarningBox,
     MB_ICONEXCLAMATION, false, false},
    {NOTICE_SUSPEND_DENIED, "IDC_SUSPEND_ERRORMSG", "Please close application and click suspend mode again!!!",
     NoticeKind::WarningBox, MB_ICONEXCLAMATION, false, false},
    {NOTICE_INIT_FAILED, "IDC_INIT_ERRORMSG",
     "Failed to initialise Application.\nProgram execution will be stopped now!!!", NoticeKind::ErrorBox,
     MB_ICONEXCLAMATION, true, false},
    {NOTICE_NO_TUNER, "IDS_BDA_ERRORMSG", "No TV card found!!!", NoticeKind::ErrorBox, MB_ICONEXCLAMATION, true, false},
    {NOTICE_DIRECTX, "IDS_DIRECTX_ERRORMSG", "Wrong DirectX Version. DirectX9.0 or higher is required!",
     NoticeKind::ErrorBox, MB_ICONSTOP, true, false},
    {NOTICE_NO_CARD_CLOSE, "IDS_CARDBUS_ERRORMSG", "No TV card found!!! Need to close application!!!",
     NoticeKind::ErrorBox, MB_ICONEXCLAMATION, true, true},
    {NOTICE_ENCODER, "IDC_COMPRESSOR_ERRORMSG", "Can't support this encoder compressor, please choose another one!!!",
     NoticeKind::WarningBox, MB_ICONEXCLAMATION, false, false},
    {NOTICE_LIST_VERSION, "IDC_LISTVERSION_ERRORMSG", "Please update your channel list!!!", NoticeKind::WarningBox,
     MB_ICONEXCLAMATION, false, false},
    {NOTICE_STOP_RECORDING, "IDC_RECORDNOREMOTE_ERRORMSG", "Please stop recording first!!!", NoticeKind::OnScreen, 0,
     false, false},
    {NOTICE_STOP_TIMESHIFT, "IDC_TUMESHIFTNOREMOTE_ERRORMSG", "Please stop time shifting first!!!", NoticeKind::OnScreen,
     0, false, false},
};

}  // namespace

// The returned row has static storage: it stays valid for the whole run and must not be freed.
const NoticeInfo* FindNotice(int index)
{
    // The first match wins, so a second row with the same index would never be found.
    for (const auto& n : kNotices)
        if (n.index == index)
            return &n;
    return nullptr;
}
