/*
 * Translates between numbers and text for the companion: command codes and notice numbers into
 * names for the log, and typed text into a command code. A short table with labels supplies the
 * buttons, while a longer one supplies the names, so a command offered as a button needs an entry
 * in both.
 */
#include "platform/outside/clickwell/RemoteMessages.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace clickwell {

namespace {

// The order here sets the button positions and control ids.
constexpr std::array<Command, 14> kCommands = {{
    {0x10, "TVCMD_MUTE", "Mute"},
    {0x14, "TVCMD_VOLUME_UP", "Volume +"},
    {0x17, "TVCMD_VOLUME_DOWN", "Volume -"},
    {0x12, "TVCMD_NEXT_CHANNEL", "Channel +"},
    {0x13, "TVCMD_PREV_CHANNEL", "Channel -"},
    {0x06, "TVCMD_RECALL", "Recall"},
    {0x1e, "TVCMD_RECORD", "Record"},
    {0x11, "TVCMD_STOP", "Stop"},
    {0x1c, "TVCMD_TIMESHIFT", "Time shift"},
    {0x0a, "TVCMD_PLAY_PAUSE", "Play/Pause"},
    {0x01, "TVCMD_FULLSCREEN", "Full screen"},
    {0x15, "TVCMD_SNAPSHOT", "Snapshot"},
    {0x1a, "TVCMD_PIP_POP", "PIP/POP"},
    {0x1b, "TVCMD_AUDIO_LANGUAGE", "Audio"},
}};

struct NamedCode {
    unsigned code;
    const char* name;
};
// Every code of the command vocabulary, for the log.
constexpr std::array<NamedCode, 34> kAllCommands = {{
    {0x00, "TVCMD_EXIT"},          {0x01, "TVCMD_FULLSCREEN"},    {0x02, "TVCMD_TV_RADIO"},     {0x03, "TVCMD_DIGIT_1"},
    {0x04, "TVCMD_DIGIT_2"},       {0x05, "TVCMD_DIGIT_3"},       {0x06, "TVCMD_RECALL"},       {0x07, "TVCMD_DIGIT_4"},
    {0x08, "TVCMD_DIGIT_5"},       {0x09, "TVCMD_DIGIT_6"},       {0x0a, "TVCMD_PLAY_PAUSE"},   {0x0b, "TVCMD_DIGIT_7"},
    {0x0c, "TVCMD_DIGIT_8"},       {0x0d, "TVCMD_DIGIT_9"},       {0x0e, "TVCMD_TO_END"},       {0x0f, "TVCMD_DIGIT_0"},
    {0x10, "TVCMD_MUTE"},          {0x11, "TVCMD_STOP"},          {0x12, "TVCMD_NEXT_CHANNEL"}, {0x13, "TVCMD_PREV_CHANNEL"},
    {0x14, "TVCMD_VOLUME_UP"},     {0x15, "TVCMD_SNAPSHOT"},      {0x16, "TVCMD_TO_START"},     {0x17, "TVCMD_VOLUME_DOWN"},
    {0x18, "TVCMD_SWITCH_INPUT"},  {0x19, "TVCMD_REWIND"},        {0x1a, "TVCMD_PIP_POP"},      {0x1b, "TVCMD_AUDIO_LANGUAGE"},
    {0x1c, "TVCMD_TIMESHIFT"},     {0x1d, "TVCMD_ENTER"},         {0x1e, "TVCMD_RECORD"},       {0x1f, "TVCMD_FORWARD"},
    {0x90, "TVCMD_SWAP"},          {0x91, "TVCMD_SOURCE_DVB"},
}};

constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const Command> CommonCommands()
{
    return kCommands;
}

std::string CommandName(unsigned code)
{
    // Searched by code, not indexed: the codes run from 0x00 to 0x1f without a gap but then jump
    // to 0x90.
    for (const auto& c : kAllCommands)
        if (c.code == code)
            return c.name;
    char text[32];
    std::snprintf(text, sizeof text, "code 0x%02X", code);
    return text;
}

std::string MessageName(UINT message)
{
    switch (message) {
    case WM_RC_SCHEDULE_CHANGED: return "WM_RC_SCHEDULE_CHANGED";
    case WM_RC_APP_CLOSING: return "WM_RC_APP_CLOSING";
    case WM_RC_APP_STARTED: return "WM_RC_APP_STARTED";
    case WM_RC_DEVICE_BUSY: return "WM_RC_DEVICE_BUSY";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "message 0x%03X", message);
    return text;
}

// "0x1C" drops its prefix and gives 28, while "010" is read as decimal 10, not octal. Signs and
// leading spaces are refused, since from_chars accepts neither for an unsigned value.
std::optional<unsigned> ParseCommandCode(std::string_view text)
{
    int base = kDecimalBase;
    // A bare "0x" is too short to count as a prefix; it is read as decimal, stops at the "x" and
    // is refused below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = kHexBase;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters as in "12a", which from_chars alone would read as
    // 12; the last test refuses 256 and above.
    if (error != std::errc() || end != text.data() + text.size() || value > kMaxCommandCode)
        return std::nullopt;
    return value;
}

}  // namespace clickwell
