// The number typed with the digit commands: a teletext page with analog teletext on (it ends
// at three digits), an analog channel with analog TV on (it ends at 20 and above; smaller
// numbers wait 2 s for a further digit or Enter).
#pragma once

enum class DigitTarget {
    None,      // digits do nothing in this mode
    Teletext,
    AnalogTv,
};

inline constexpr int kTeletextPageDigitsEnd = 100;
inline constexpr int kAnalogChannelNumberEnd = 20;

struct DigitStep {
    bool show = false;      // show the number on screen
    bool red = false;       // in red (teletext pages)
    bool armTimer = false;  // (re)start the 2 s commit timer
    bool commit = false;    // the entry ended: kill the timer and commit the number
};

DigitStep AddTypedDigit(int digit, DigitTarget target, int& number, bool& pending);

// A typed teletext page number (three or more digits) as 0xMPP, and a page back as the decimal
// number shown (0x100 <-> 100).
int TeletextPageFromNumber(int number);
int NumberFromTeletextPage(int page);
