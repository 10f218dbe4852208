// The confirmation before the computer is powered off after the last scheduled recording: a
// small modal dialog that counts down and powers off when the time runs out, unless the user
// cancels it (or chooses to power off at once).
#pragma once

#include "platform/ui/Dialog.h"

#include <string>

class CPowerOffDlg : public CDialog {
public:
    static constexpr int kDefaultSeconds = 60;

    explicit CPowerOffDlg(CWnd* parent = nullptr, int seconds = kDefaultSeconds);
    // The text shown with `seconds` left.
    static std::string CountdownText(int seconds);
    int SecondsLeft() const { return m_nSecondsLeft; }

protected:
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;

private:
    int m_nSecondsLeft;
};

// Runs the dialog: true when the computer may be powered off (the time ran out or the user
// chose to), false when the user cancelled.
bool ConfirmScheduledPowerOff(CWnd* parent, int seconds = CPowerOffDlg::kDefaultSeconds);
