/*
 * Translates key presses into command codes and decides whether a command may run in the current
 * state. MapCommandKey and TvCommandOfParam produce codes, GateCommand judges a code against the
 * state flags, and SeekCommandTarget computes positions for the seek commands. Everything depends
 * on the arguments and constant tables alone, so callers must pass current state with each call.
 */
#include "app/ui/CommandMap.h"

#include "common/Messages.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <array>

namespace {

// The index is the digit itself; key mapping and DigitOfCommand both rely on this order.
constexpr std::array<int, 10> kDigitCommands = {
    TVCMD_DIGIT_0, TVCMD_DIGIT_1, TVCMD_DIGIT_2, TVCMD_DIGIT_3, TVCMD_DIGIT_4,
    TVCMD_DIGIT_5, TVCMD_DIGIT_6, TVCMD_DIGIT_7, TVCMD_DIGIT_8, TVCMD_DIGIT_9,
};

// Keys that send one command whatever the modifiers.
struct PlainKey {
    UINT key;
    int code;
};
constexpr PlainKey kPlainKeys[] = {
    {'F', TVCMD_FULLSCREEN},       {VK_SPACE, TVCMD_PLAY_PAUSE},    {VK_BACK, TVCMD_RECALL},
    {'M', TVCMD_MUTE},             {'I', TVCMD_SWITCH_INPUT},       {'W', TVCMD_REWIND},
    {'E', TVCMD_FORWARD},          {'Q', TVCMD_TO_START},           {VK_UP, TVCMD_NEXT_CHANNEL},
    {VK_DOWN, TVCMD_PREV_CHANNEL}, {VK_RIGHT, TVCMD_VOLUME_UP},     {VK_LEFT, TVCMD_VOLUME_DOWN},
    {VK_RETURN, TVCMD_ENTER},
};

// Every code of the command vocabulary: 0x00 to 0x1f, then the two late additions.
constexpr int kFirstCommand = TVCMD_EXIT;
// TvCommandOfParam accepts each value up to this one, so the codes from the first command to here
// must stay without gaps.
constexpr int kLastContiguousCommand = TVCMD_FORWARD;
constexpr int kLateCommands[] = {TVCMD_SWAP, TVCMD_SOURCE_DVB};

// Codes refused while recording: 0x02 to 0x0f, 0x12, 0x13, 0x15, 0x16, 0x19 to 0x1d, 0x1f, 0x90, 0x91.
constexpr int kRefusedWhileRecording[] = {
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x12, 0x13, 0x15, 0x16, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1f, 0x90, 0x91,
};
// Codes refused while time shifting (TVCMD_RECORD too, except on USB TV boxes).
constexpr int kRefusedWhileTimeShift[] = {
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0b, 0x0c, 0x0d, 0x0f,
    0x12, 0x13, 0x15, 0x18, 0x1a, 0x1b, 0x1d, 0x90, 0x91,
};

template <std::size_t N>
bool Contains(const int (&codes)[N], int code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

CommandKey Send(int code)
{
    return CommandKey{CommandKey::Send, code, false};
}

}  // namespace

CommandKey MapCommandKey(UINT key, bool ctrl, bool alt, bool fullScreen, bool recording)
{
    // This table is searched first, so a key listed in it never reaches the modifier rules below.
    for (const auto& k : kPlainKeys)
        if (k.key == key)
            return Send(k.code);
    if (key >= '0' && key <= '9')
        return Send(kDigitCommands[key - '0']);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return Send(kDigitCommands[key - VK_NUMPAD0]);
    switch (key) {
    case 'P':
        return ctrl ? CommandKey{CommandKey::Snapshot, 0, false} : Send(TVCMD_PIP_POP);
    case 'R':
        if (!ctrl)
            return Send(TVCMD_TO_END);
        // The key is consumed during a recording, so a repeated Ctrl+R does not send the record
        // command again.
        return recording ? CommandKey{CommandKey::Consume, 0, false} : Send(TVCMD_RECORD);
    case 'S':
        return Send(ctrl ? TVCMD_STOP : TVCMD_SWAP);
    case 'T':
        // Must be tested before Ctrl alone, or Ctrl+Alt+T would start time shift instead of
        // exiting.
        if (ctrl && alt)
            return Send(TVCMD_EXIT);
        return Send(ctrl ? TVCMD_TIMESHIFT : TVCMD_TV_RADIO);
    case 'A':
        return CommandKey{CommandKey::Send, TVCMD_AUDIO_LANGUAGE, true};
    case VK_ESCAPE:
        return fullScreen ? Send(TVCMD_FULLSCREEN) : CommandKey{CommandKey::Consume, 0, false};
    default:
        return {};
    }
}

int DigitOfCommand(int code)
{
    for (std::size_t d = 0; d < kDigitCommands.size(); ++d)
        if (kDigitCommands[d] == code)
            return static_cast<int>(d);
    return -1;
}

int TvCommandOfParam(LPARAM lParam)
{
    // The comparison uses the full width of lParam; only a value already known to fit is narrowed
    // to int.
    if (lParam >= kFirstCommand && lParam <= kLastContiguousCommand)
        return static_cast<int>(lParam);
    for (const int late : kLateCommands)
        if (lParam == late)
            return late;
    return -1;
}

bool IsRefusedWhileRecording(int code)
{
    return Contains(kRefusedWhileRecording, code);
}

bool IsRefusedWhileTimeShift(int code, bool usbTvBox)
{
    // Decided before the table is searched, because the answer depends on the board and a fixed
    // list cannot express that.
    if (code == TVCMD_RECORD)
        return !usbTvBox;
    return Contains(kRefusedWhileTimeShift, code);
}

CommandGate GateCommand(int code, const CommandGateState& s)
{
    // Silent drops come first, so no refusal notice is raised while another window or task has the
    // user's attention.
    if (s.uiBusy || s.scanOpen || s.guideOpen || s.otherPopupActive)
        return CommandGate::Ignore;
    if (code == TVCMD_PIP_POP && !s.pipAvailable)
        return CommandGate::Ignore;
    // Recording is tested before time shift: when both are active and both refuse the code, the
    // recording refusal is reported.
    if (s.recording && IsRefusedWhileRecording(code))
        return CommandGate::RefuseRecording;
    if (s.timeShift && IsRefusedWhileTimeShift(code, s.usbTvBox))
        return CommandGate::RefuseTimeShift;
    return CommandGate::Dispatch;
}

SeekPositions SeekCommandTarget(int code, bool timeShift, LONGLONG current, LONGLONG stop, LONGLONG liveEnd)
{
    // The chosen end is returned as the stop position even for codes that leave the current
    // position alone.
    const LONGLONG end = timeShift ? liveEnd : stop;
    SeekPositions p{current, end};
    switch (code) {
    case TVCMD_TO_START:
        p.current = 0;
        break;
    case TVCMD_TO_END:
        // Never before the start of the buffer.
        p.current = timeShift ? std::max<LONGLONG>(end - kLiveEdgeGap100ns, 0) : end;
        break;
    case TVCMD_FORWARD:
        // With the end at 600,000,000, a step from 580,000,000 would reach 630,000,000 and is held
        // at the end.
        p.current = std::min<LONGLONG>(current + kSeekStep100ns, end);
        break;
    case TVCMD_REWIND:
        // A rewind from 30,000,000 would give -20,000,000 and is held at 0.
        p.current = std::max<LONGLONG>(current - kSeekStep100ns, 0);
        break;
    default:
        break;
    }
    return p;
}
