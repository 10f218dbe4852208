/*
 * Shows a modal countdown before a power-off and reports whether to go ahead. A one-second timer
 * started in OnInitDialog drives OnTimer, which counts down and ends the dialog as if Power Off
 * had been pressed. The code here only returns the decision; the caller acts on it.
 */
#include "app/ui/PowerOffDlg.h"

#include "platform/core/Text.h"

namespace {

constexpr int kCountdownStatic = 1001;
constexpr UINT kCountdownTimer = 1;
constexpr UINT kCountdownStepMs = 1000;

const DialogTemplate& PowerOffTemplate()
{
    static const DialogTemplate t = {
        "Pravix", 360, 110, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {
            dlg::LText("", kCountdownStatic, 16, 16, 330, 40),
            dlg::DefPushButton("Power Off", IDOK, 150, 70, 96, 26),
            dlg::PushButton("Cancel", IDCANCEL, 254, 70, 90, 26),
        }};
    return t;
}

}  // namespace

CPowerOffDlg::CPowerOffDlg(CWnd* parent, int seconds) : CDialog(PowerOffTemplate(), parent), m_nSecondsLeft(seconds)
{
}

std::string CPowerOffDlg::CountdownText(int seconds)
{
    return platform::text::Format("The scheduled recording has ended.\nThe computer will be powered off in %d s.", seconds);
}

BOOL CPowerOffDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(kCountdownStatic, CountdownText(m_nSecondsLeft).c_str());
    SetTimer(kCountdownTimer, kCountdownStepMs);
    return TRUE;
}

void CPowerOffDlg::OnTimer(UINT_PTR id)
{
    if (id != kCountdownTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // Starting from 3, the ticks show 2 and 1 and the third one closes the dialog. A start of 0 or
    // less closes it on the first tick, about a second after opening.
    if (--m_nSecondsLeft <= 0) {
        KillTimer(kCountdownTimer);
        EndDialog(IDOK);
        return;
    }
    SetDlgItemText(kCountdownStatic, CountdownText(m_nSecondsLeft).c_str());
}

bool ConfirmScheduledPowerOff(CWnd* parent, int seconds)
{
    CPowerOffDlg dialog(parent, seconds);
    // Letting the time run out counts as consent, since it ends with IDOK too. Cancel, or a dialog
    // that could not be created, gives false.
    return dialog.DoModal() == IDOK;
}
