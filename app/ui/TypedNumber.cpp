/*
 * Builds a number from typed digits, tells the caller when to show or commit it, and converts
 * teletext pages between decimal and hex digits.
 */
#include "app/ui/TypedNumber.h"

DigitStep AddTypedDigit(int digit, DigitTarget target, int& number, bool& pending)
{
    DigitStep step;
    if (target == DigitTarget::None)
        return step;
    number = pending ? number * 10 + digit : digit;
    pending = true;
    // Typing 2 then 5 commits channel 25, while a teletext page waits for a third digit.
    const int end = target == DigitTarget::Teletext ? kTeletextPageDigitsEnd : kAnalogChannelNumberEnd;
    if (number < end) {
        step.show = true;
        step.red = target == DigitTarget::Teletext;
        step.armTimer = true;
        return step;
    }
    pending = false;
    step.commit = true;
    step.show = target == DigitTarget::Teletext;
    step.red = step.show;
    return step;
}

// Each decimal digit becomes a hex digit: 123 gives 256 + 32 + 3 = 0x123.
int TeletextPageFromNumber(int number)
{
    return (number / 100) * 256 + ((number % 100) / 10) * 16 + number % 10;
}

int NumberFromTeletextPage(int page)
{
    return (page / 256) * 100 + ((page % 256) / 16) * 10 + page % 16;
}
