// Which of the panel's board-dependent functions can be used now: the nine enable flags the
// main window recomputes before every paint, click and hover step.
#pragma once

#include "common/DvbTypes.h"

#include <array>

// Indexes of m_bButtonEnabled.
enum ButtonFlag : int {
    BUTTON_TV = 0,
    BUTTON_AV_IN = 1,
    BUTTON_SVIDEO = 2,
    BUTTON_FM = 3,
    BUTTON_DVB = 4,  // DVB-T on the dual-DVB board
    BUTTON_DVB_S = 5,
    BUTTON_PIP = 6,  // PIP and Twin
    BUTTON_PLAY = 7,
    BUTTON_SNAPSHOT = 8,
    kButtonFlags = 9,
};
using ButtonFlags = std::array<bool, kButtonFlags>;

struct ButtonStateInputs {
    int source = 0;          // g_nSource (a SOURCE_ value)
    int recordSource = 0;    // m_nRecordSource, the source being recorded or time-shifted
    bool recording = false;
    bool timeShift = false;
    bool pipOn = false;
    bool analogTvOn = false;  // g_bAnalogTvOn
    // The board.
    int boardKind = 0;
    bool dualDvb = false;
    bool hybridTuner = false;
    bool noAnalogTv = false;
    bool noComposite = false;
    bool noSVideo = false;
    DVBSystemType dvbSystem = DVB_Terrestrial;
    // The selected channel-list category entry (combo index), for the snapshot rule.
    int categoryEntry = 0;
};

ButtonFlags ComputeButtonStates(const ButtonStateInputs& in);
