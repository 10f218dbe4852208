// The main window's rules that stand on their own: the volume scale, the keyboard map, the
// command gate, seek targets, typed numbers, the no-signal count, the clock texts, the channel
// categories, the board tables and the notice table.
#include "app/ui/BoardTables.h"
#include "app/ui/ChannelCategory.h"
#include "app/ui/ClockTexts.h"
#include "app/ui/CommandMap.h"
#include "app/ui/Notices.h"
#include "app/ui/SignalMonitor.h"
#include "app/ui/TypedNumber.h"
#include "app/ui/VolumeScale.h"
#include "common/Messages.h"
#include "platform/ui/Messages.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// ---- Volume scale ------------------------------------------------------------------------------------

TEST(VolumeScale, EveryPositionComesBackFromItsLevel)
{
    // The round trip holds only while neighbouring positions get different levels. They are
    // closest at the top: position 101 gives floor(1000 * log10(101/102)) = floor(-4.28) = -5 and
    // position 102 gives 0, so even there the two stay apart.
    for (int p = 0; p <= kVolumeSliderMax; ++p)
        EXPECT_EQ(SliderPosFromVolume(VolumeFromSliderPos(p)), p) << "position " << p;
}

TEST(VolumeScale, LevelsFollowTheLogarithmicFormula)
{
    // Position 0 has no logarithm, so silence is a fixed level of its own, far below the -2009 of
    // position 1.
    EXPECT_EQ(VolumeFromSliderPos(0), -10000);
    EXPECT_EQ(VolumeFromSliderPos(102), 0);
    EXPECT_EQ(VolumeFromSliderPos(51), -302);  // floor(1000 * log10(0.5)) = floor(-301.03)
    // log10(1/102) is about -2.0086, so the product is -2008.6, and floor takes it down to -2009.
    // Cutting towards zero would give -2008, so the rounding direction matters for negative
    // levels.
    EXPECT_EQ(VolumeFromSliderPos(1), -2009);
    EXPECT_EQ(VolumeFromSliderPos(97), -22);
    // The loop starts at 1 because log10(0) is minus infinity, which cannot become a long.
    for (int p = 1; p <= kVolumeSliderMax; ++p)
        EXPECT_EQ(VolumeFromSliderPos(p), long(std::floor(1000.0 * std::log10(p / 102.0)))) << p;
    // Levels between two positions belong to the lower one; silence stays silence.
    EXPECT_EQ(SliderPosFromVolume(-303), 50);
    EXPECT_EQ(SliderPosFromVolume(-10000), 0);
    // Position 1 sits at -2009, so a level one lower already belongs to position 0. There is no
    // position between the quietest audible step and silence.
    EXPECT_EQ(SliderPosFromVolume(-2010), 0);
}

// ---- Keyboard map -----------------------------------------------------------------------------------

TEST(KeyMap, KeysSendTheirCommands)
{
    // One key press with the program state it meets, and the expected answer. The code column
    // counts only for Send rows; in the other rows its 0 is a filler that is not compared.
    struct Case {
        UINT key;
        bool ctrl;
        bool alt;
        bool fullScreen;
        bool recording;
        CommandKey::Action action;
        int code;
    };
    // The same letter appears with different modifiers because Ctrl and Alt choose the command: T
    // switches TV and radio, Ctrl+T starts time shifting and Ctrl+Alt+T exits. Escape depends on
    // full screen in the same way, and Ctrl+R on recording.
    const Case cases[] = {
        {'F', false, false, false, false, CommandKey::Send, TVCMD_FULLSCREEN},
        {'P', false, false, false, false, CommandKey::Send, TVCMD_PIP_POP},
        {'P', true, false, false, false, CommandKey::Snapshot, 0},
        {'R', false, false, false, false, CommandKey::Send, TVCMD_TO_END},
        {'R', true, false, false, false, CommandKey::Send, TVCMD_RECORD},
        {'R', true, false, false, true, CommandKey::Consume, 0},  // Ctrl+R while recording: nothing
        {'S', false, false, false, false, CommandKey::Send, TVCMD_SWAP},
        {'S', true, false, false, false, CommandKey::Send, TVCMD_STOP},
        {'T', false, false, false, false, CommandKey::Send, TVCMD_TV_RADIO},
        {'T', true, false, false, false, CommandKey::Send, TVCMD_TIMESHIFT},
        {'T', true, true, false, false, CommandKey::Send, TVCMD_EXIT},
        {VK_SPACE, false, false, false, false, CommandKey::Send, TVCMD_PLAY_PAUSE},
        {VK_BACK, false, false, false, false, CommandKey::Send, TVCMD_RECALL},
        {'M', false, false, false, false, CommandKey::Send, TVCMD_MUTE},
        {'I', false, false, false, false, CommandKey::Send, TVCMD_SWITCH_INPUT},
        {'W', false, false, false, false, CommandKey::Send, TVCMD_REWIND},
        {'E', false, false, false, false, CommandKey::Send, TVCMD_FORWARD},
        {'Q', false, false, false, false, CommandKey::Send, TVCMD_TO_START},
        {VK_UP, false, false, false, false, CommandKey::Send, TVCMD_NEXT_CHANNEL},
        {VK_DOWN, false, false, false, false, CommandKey::Send, TVCMD_PREV_CHANNEL},
        {VK_RIGHT, false, false, false, false, CommandKey::Send, TVCMD_VOLUME_UP},
        {VK_LEFT, false, false, false, false, CommandKey::Send, TVCMD_VOLUME_DOWN},
        {VK_RETURN, false, false, false, false, CommandKey::Send, TVCMD_ENTER},
        {'A', false, false, false, false, CommandKey::Send, TVCMD_AUDIO_LANGUAGE},
        {VK_ESCAPE, false, false, true, false, CommandKey::Send, TVCMD_FULLSCREEN},
        {VK_ESCAPE, false, false, false, false, CommandKey::Consume, 0},  // Esc never closes the window
        {'Z', false, false, false, false, CommandKey::NotMapped, 0},
        {VK_F1, false, false, false, false, CommandKey::NotMapped, 0},
    };
    for (const Case& c : cases) {
        const CommandKey k = MapCommandKey(c.key, c.ctrl, c.alt, c.fullScreen, c.recording);
        EXPECT_EQ(k.action, c.action) << "key 0x" << std::hex << c.key << " ctrl " << c.ctrl;
        // Actions other than Send carry no command to compare, so the code is left unchecked for
        // them.
        if (c.action == CommandKey::Send) {
            EXPECT_EQ(k.code, c.code) << "key 0x" << std::hex << c.key;
        }
    }
    // The audio language key answers with a flag beside its command. Mute is the counterexample:
    // being a mapped key is not enough to set the flag.
    EXPECT_TRUE(MapCommandKey('A', false, false, false, false).forceTvAudioAuto);
    EXPECT_FALSE(MapCommandKey('M', false, false, false, false).forceTvAudioAuto);
}

TEST(KeyMap, MainAndKeypadDigitsSendTheDigitCodes)
{
    // The index is the digit itself, so the order of this array is what ties each key to its code.
    const int expected[] = {TVCMD_DIGIT_0, TVCMD_DIGIT_1, TVCMD_DIGIT_2, TVCMD_DIGIT_3, TVCMD_DIGIT_4,
                            TVCMD_DIGIT_5, TVCMD_DIGIT_6, TVCMD_DIGIT_7, TVCMD_DIGIT_8, TVCMD_DIGIT_9};
    for (int d = 0; d <= 9; ++d) {
        // The virtual key codes of the main digit row equal the characters '0' to '9', while the
        // keypad has its own run starting at VK_NUMPAD0. Both must end at the same command.
        EXPECT_EQ(MapCommandKey(UINT('0' + d), false, false, false, false).code, expected[d]);
        EXPECT_EQ(MapCommandKey(VK_NUMPAD0 + UINT(d), false, false, false, false).code, expected[d]);
        // This is the way back from command to digit, so the two mappings have to change together.
        EXPECT_EQ(DigitOfCommand(expected[d]), d);
    }
    // A command that is no digit gives -1, because 0 is already the answer for the digit 0.
    EXPECT_EQ(DigitOfCommand(TVCMD_RECALL), -1);
}

// ---- Command gate -------------------------------------------------------------------------------------

namespace {

// The codes the gate tests run through: the 32 values from 0x00 to 0x1f, and two more added by
// name. They are built once by a lambda called on the spot, so the vector can be const.
const std::vector<int> kAllCodes = [] {
    std::vector<int> codes;
    for (int c = 0x00; c <= 0x1f; ++c)
        codes.push_back(c);
    codes.push_back(TVCMD_SWAP);
    codes.push_back(TVCMD_SOURCE_DVB);
    return codes;
}();

}  // namespace

TEST(CommandGate, WhileRecordingOnlyTheListedCodesPass)
{
    // The raw codes that may pass during a recording. All other codes in kAllCodes must be refused
    // with the recording answer, so a change to the gate's list needs the same change here.
    const std::set<int> allowed = {0x00, 0x01, 0x10, 0x11, 0x14, 0x17, 0x18, 0x1e};
    // Only the recording flag is changed. The test relies on the default state blocking nothing by
    // itself, since otherwise the listed codes would not be dispatched.
    CommandGateState state;
    state.recording = true;
    for (int code : kAllCodes) {
        const CommandGate expected = allowed.count(code) ? CommandGate::Dispatch : CommandGate::RefuseRecording;
        EXPECT_EQ(GateCommand(code, state), expected) << "code 0x" << std::hex << code;
    }
}

TEST(CommandGate, WhileTimeShiftingOnlyTheListedCodesPass)
{
    const std::set<int> allowed = {0x00, 0x01, 0x0a, 0x0e, 0x10, 0x11, 0x14, 0x16, 0x17, 0x19, 0x1c, 0x1f};
    // Both box states run because the answer for TVCMD_RECORD depends on them, while the set above
    // holds for either.
    for (bool usbBox : {false, true}) {
        CommandGateState state;
        state.timeShift = true;
        state.usbTvBox = usbBox;
        for (int code : kAllCodes) {
            // Recording out of a running time shift is let through for the USB box only, so this
            // one code is added to the set by condition.
            const bool passes = allowed.count(code) || (code == TVCMD_RECORD && usbBox);
            EXPECT_EQ(GateCommand(code, state), passes ? CommandGate::Dispatch : CommandGate::RefuseTimeShift)
                << "code 0x" << std::hex << code << " usb box " << usbBox;
        }
    }
}

TEST(CommandGate, BusyWindowsIgnoreEverythingAndRecordingWinsOverTimeShift)
{
    // States in which the whole code list must be ignored, with a short name that tells the
    // failing one apart in the output.
    struct Case {
        const char* what;
        CommandGateState state;
    };
    CommandGateState busy;
    busy.uiBusy = true;
    CommandGateState scan;
    scan.scanOpen = true;
    CommandGateState guide;
    guide.guideOpen = true;
    CommandGateState popup;
    popup.otherPopupActive = true;
    // Recording is set here on purpose. Ignore must win over RefuseRecording, so the check for an
    // open popup has to come before the recording list.
    popup.recording = true;
    for (const Case& c : {Case{"busy", busy}, Case{"scan", scan}, Case{"guide", guide}, Case{"box", popup}})
        for (int code : kAllCodes)
            EXPECT_EQ(GateCommand(code, c.state), CommandGate::Ignore) << c.what << " 0x" << std::hex << code;

    // Without PIP only its own command is dropped. It is ignored silently instead of refused, and
    // mute still goes through.
    CommandGateState noPip;
    noPip.pipAvailable = false;
    EXPECT_EQ(GateCommand(TVCMD_PIP_POP, noPip), CommandGate::Ignore);
    EXPECT_EQ(GateCommand(TVCMD_MUTE, noPip), CommandGate::Dispatch);

    // With both flags set a command has to pass both lists, recording first. Next channel already
    // fails there and gets the recording answer; switch input gets past it and is then stopped by
    // the time-shift list. Passing the first list must therefore not end the checks.
    CommandGateState both;
    both.recording = true;
    both.timeShift = true;
    EXPECT_EQ(GateCommand(TVCMD_NEXT_CHANNEL, both), CommandGate::RefuseRecording);
    EXPECT_EQ(GateCommand(TVCMD_SWITCH_INPUT, both), CommandGate::RefuseTimeShift);
}

// ---- Seek commands ----------------------------------------------------------------------------------

TEST(SeekCommands, StayBetweenTheStartAndTheEnd)
{
    // One second in units of 100 ns, so the table can be read in seconds.
    constexpr LONGLONG s = 10'000'000;
    // The end of the material comes from stop in file playback and from liveEnd in time shift. The
    // input that does not apply is 0 in the rows below.
    struct Case {
        int code;
        bool timeShift;
        LONGLONG current;
        LONGLONG stop;
        LONGLONG liveEnd;
        LONGLONG expectCurrent;
        LONGLONG expectStop;
    };
    // Forward and rewind move by 5 s and are then clamped: 58 + 5 = 63 becomes 60, and 3 - 5 = -2
    // becomes 0. Going to the end in time shift stops one second short of the live end, 90 - 1 =
    // 89, while forward may reach 90 itself.
    const Case cases[] = {
        {TVCMD_TO_START, false, 30 * s, 60 * s, 0, 0, 60 * s},
        {TVCMD_TO_START, true, 30 * s, 0, 90 * s, 0, 90 * s},
        {TVCMD_TO_END, false, 30 * s, 60 * s, 0, 60 * s, 60 * s},
        {TVCMD_TO_END, true, 30 * s, 0, 90 * s, 89 * s, 90 * s},
        {TVCMD_TO_END, true, 0, 0, s / 2, 0, s / 2},  // a buffer shorter than a second starts at 0
        {TVCMD_FORWARD, false, 30 * s, 60 * s, 0, 35 * s, 60 * s},
        {TVCMD_FORWARD, false, 58 * s, 60 * s, 0, 60 * s, 60 * s},
        {TVCMD_FORWARD, true, 88 * s, 0, 90 * s, 90 * s, 90 * s},
        {TVCMD_REWIND, false, 30 * s, 60 * s, 0, 25 * s, 60 * s},
        {TVCMD_REWIND, true, 3 * s, 0, 90 * s, 0, 90 * s},
    };
    for (const Case& c : cases) {
        const SeekPositions p = SeekCommandTarget(c.code, c.timeShift, c.current, c.stop, c.liveEnd);
        EXPECT_EQ(p.current, c.expectCurrent) << "code 0x" << std::hex << c.code << " time shift " << c.timeShift;
        // In time shift the returned stop is the live end, although the stop passed in was 0.
        EXPECT_EQ(p.stop, c.expectStop) << "code 0x" << std::hex << c.code;
    }
}

// ---- Typed numbers ----------------------------------------------------------------------------------

TEST(TypedNumber, AnalogChannelsEndAtTwentyTeletextPagesAtThreeDigits)
{
    // Digits typed in order, and what is left after the last one: the number, whether more digits
    // are awaited, and whether the last digit completed the entry.
    struct Case {
        DigitTarget target;
        std::vector<int> digits;
        int number;
        bool pending;
        bool committed;
    };
    // An analog entry ends as soon as no further digit could fit. 12 must wait because 125 is
    // still possible, whereas 25 cannot grow into a number up to 199. Teletext always needs three
    // digits, so 10 waits there as well.
    const Case cases[] = {
        {DigitTarget::AnalogTv, {2, 5}, 25, false, true},     // 25 tunes at once
        {DigitTarget::AnalogTv, {1}, 1, true, false},         // 1 waits for the timer
        {DigitTarget::AnalogTv, {1, 2}, 12, true, false},
        {DigitTarget::AnalogTv, {1, 2, 5}, 125, false, true},  // 100 to 199 through 10 to 19
        {DigitTarget::AnalogTv, {3}, 3, true, false},
        {DigitTarget::Teletext, {1, 0}, 10, true, false},
        {DigitTarget::Teletext, {1, 0, 0}, 100, false, true},
        {DigitTarget::None, {4, 2}, 0, false, false},
    };
    for (const Case& c : cases) {
        // The number and the pending flag are the whole state of an entry. AddTypedDigit updates
        // both in place, so they must live across the digits of one case and start fresh for the
        // next.
        int number = 0;
        bool pending = false;
        bool committed = false;
        for (int d : c.digits) {
            const DigitStep step = AddTypedDigit(d, c.target, number, pending);
            // Overwritten at each digit, so after the loop it tells about the last digit only.
            committed = step.commit;
            // Without a target the digits leave no trace: nothing is shown, no timer starts and
            // the number stays 0.
            if (c.target == DigitTarget::None) {
                EXPECT_FALSE(step.show || step.armTimer || step.commit);
            }
            // An unfinished entry must arm the timer, since nothing else would complete it when
            // the user stops typing. It is also shown, so the user sees what was typed so far.
            if (!step.commit && c.target != DigitTarget::None) {
                EXPECT_TRUE(step.armTimer && step.show);
            }
        }
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(committed, c.committed);
    }
    // A committed entry starts over with the next digit.
    int number = 25;
    // Pending is false, which marks the 25 as finished. The 7 therefore replaces it; with an entry
    // still open it would be appended to the old number.
    bool pending = false;
    AddTypedDigit(7, DigitTarget::AnalogTv, number, pending);
    EXPECT_EQ(number, 7);
}

TEST(TypedNumber, TeletextPagesConvertBothWays)
{
    // Page numbers carry one decimal digit in each hex digit. 123 becomes 0x123, which is 291 as a
    // plain integer, so a page must never be passed on without conversion.
    EXPECT_EQ(TeletextPageFromNumber(100), 0x100);
    EXPECT_EQ(TeletextPageFromNumber(899), 0x899);
    EXPECT_EQ(TeletextPageFromNumber(123), 0x123);
    EXPECT_EQ(NumberFromTeletextPage(0x100), 100);
    EXPECT_EQ(NumberFromTeletextPage(0x888), 888);
}

// ---- Signal monitor -----------------------------------------------------------------------------------

namespace {

// The readings at which the notice comes (1-based), for a sequence of levels.
std::vector<int> NoticeReadings(const std::vector<int>& levels)
{
    // The two counters belong to one channel. CountSignalReading changes them in place, and they
    // start at zero as they would after a change of channel.
    int readings = 0;
    int good = 0;
    std::vector<int> at;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (CountSignalReading(levels[i], readings, good))
            at.push_back(int(i) + 1);
    return at;
}

}  // namespace

TEST(SignalMonitor, NoticeOnceAfterTwentyReadingsWithoutAStableSignal)
{
    // Forty readings are twice the limit, so a counter that started over after the notice would
    // show up as a second entry at 40.
    EXPECT_EQ(NoticeReadings(std::vector<int>(40, 0)), (std::vector<int>{20}));
    EXPECT_EQ(NoticeReadings(std::vector<int>(40, 2)), (std::vector<int>{20}));  // level 2 is not good
    // Three good readings in a row settle the channel, whatever follows.
    std::vector<int> settles = {0, 3, 4, 5};
    // The levels 3, 4 and 5 are readings 2 to 4, and the other 36 are filled with zeros. Since
    // level 2 failed above, 3 is the lowest good level in these cases.
    settles.resize(40, 0);
    EXPECT_TRUE(NoticeReadings(settles).empty());
    // Good readings that never come three in a row do not.
    std::vector<int> flaky;
    // The pattern is 7, 7, 0, so each zero breaks the run after two good readings. The twentieth
    // reading (i = 19, 19 % 3 = 1) is itself a good one, and the notice still comes, because only
    // a run of three counts.
    for (int i = 0; i < 40; ++i)
        flaky.push_back(i % 3 == 2 ? 0 : 7);
    EXPECT_EQ(NoticeReadings(flaky), (std::vector<int>{20}));
    // Three in a row ending at the twentieth reading come in time; at the twenty-first they do not.
    std::vector<int> late(17, 0);
    // Readings 18, 19 and 20 are good. The run is complete at the very reading that would bring
    // the notice, so the good count has to be judged before the limit.
    late.insert(late.end(), {6, 6, 6});
    late.resize(40, 0);
    EXPECT_TRUE(NoticeReadings(late).empty());
    // One more zero moves the run to readings 19 to 21. At the twentieth only two are good, and
    // the notice is not taken back by the third.
    std::vector<int> tooLate(18, 0);
    tooLate.insert(tooLate.end(), {6, 6, 6});
    tooLate.resize(40, 0);
    EXPECT_EQ(NoticeReadings(tooLate), (std::vector<int>{20}));
}

// ---- Clock texts --------------------------------------------------------------------------------------

TEST(ClockTexts, RecordingClock)
{
    EXPECT_EQ(FormatRecordingClock(3600 + 120 + 3), "01:02:03");
    // 25 hours leave 1 after the 24 of the day are taken off.
    EXPECT_EQ(FormatRecordingClock(25 * 3600), "01:00:00");  // the day is dropped
    // The hour field appears only when it is not zero; minutes and seconds always keep two digits.
    EXPECT_EQ(FormatRecordingClock(59), "00:59");
    EXPECT_EQ(FormatRecordingClock(0), "00:00");
    EXPECT_EQ(FormatRecordingClock(12 * 3600 + 34 * 60 + 56), "12:34:56");
}

TEST(ClockTexts, PlaybackTime)
{
    constexpr std::int64_t s = 10'000'000;
    EXPECT_EQ(FormatPlaybackTime(65 * s, 600 * s), "01:05 / 10:00");
    // The length decides the format for both halves. 3700 s is 1 h 1 min 40 s, so the position
    // gets an hour field too, although 65 s alone would read 01:05.
    EXPECT_EQ(FormatPlaybackTime(65 * s, 3700 * s), "00:01:05 / 01:01:40");
    // A length of one 100 ns unit is cut down to zero seconds, not rounded up.
    EXPECT_EQ(FormatPlaybackTime(0, 1), "00:00 / 00:00");
}

// ---- Channel categories --------------------------------------------------------------------------------

namespace {

// Builds a record from just the fields that decide the category. The service counts as checked
// unless a case says otherwise.
DVBChannelRecord Service(int video, int audio, int data, int freeCa, int satellite, int checked = 1)
{
    DVBChannelRecord r;
    r.videoPid = video;
    r.audioPids[0] = audio;
    r.dataPid = data;
    r.freeCaMode = static_cast<std::uint8_t>(freeCa);
    r.satPosition = satellite;
    r.checked = checked;
    return r;
}

}  // namespace

TEST(ChannelCategories, EachServiceListsUnderItsOwnEntries)
{
    struct Case {
        const char* what;
        DVBChannelRecord record;
        bool satellite;
        std::set<int> entries;  // every entry that lists it
    };
    // Video decides first, so a TV service with audio is not radio; audio without video is radio,
    // and a data PID alone is data. Satellite entries come in groups of four per position, as
    // position * 4 + category: free TV at position 2 is 2 * 4 + 0 = 8, and data at position 3 is 3
    // * 4 + 3 = 15.
    const Case cases[] = {
        {"free TV", Service(0x200, 0x280, 0, 0, 0), false, {0, 4, 5}},  // entries past 3 filter as free TV
        {"scrambled TV", Service(0x200, 0x280, 0, 1, 0), false, {1}},
        {"scrambled with another CA byte", Service(0x200, 0x280, 0, 2, 0), false, {1}},
        {"radio", Service(0, 0x280, 0, 0, 0), false, {2}},
        {"data", Service(0, 0, 0x500, 0, 0), false, {3}},
        {"data without a data PID", Service(0, 0, 0, 0, 0), false, {}},
        {"unchecked", Service(0x200, 0x280, 0, 0, 0, 0), false, {}},
        {"satellite C free TV", Service(0x200, 0x280, 0, 0, 2), true, {8}},
        {"satellite A radio", Service(0, 0x280, 0, 0, 0), true, {2}},
        {"satellite D data", Service(0, 0, 0x500, 0, 3), true, {15}},
    };
    for (const Case& c : cases) {
        std::set<int> listed;
        // Satellite windows have 16 entries, four positions with four categories each. Otherwise 0
        // to 5 are tried, which goes past the four categories on purpose.
        for (int entry = 0; entry < 6 + (c.satellite ? 10 : 0); ++entry)
            if (RecordInEntry(c.record, entry, c.satellite))
                listed.insert(entry);
        // The whole set is compared, so a service listed under one entry too many fails just like
        // a missing one.
        EXPECT_EQ(listed, c.entries) << c.what;
    }
    EXPECT_EQ(SatelliteEntryText(0), "Pravix SAT A (Free)");
    EXPECT_EQ(SatelliteEntryText(8), "Pravix SAT C (Free)");
    EXPECT_EQ(SatelliteEntryText(15), "Pravix SAT D Data");
    // Analog TV comes right after the DVB entries: 4 * 4 = 16 with satellites, 4 without.
    EXPECT_EQ(AnalogTvEntry(true), 16);
    EXPECT_EQ(AnalogTvEntry(false), 4);
    // The same formula backwards: radio is category 2, so position 2 gives 2 * 4 + 2 = 10. Without
    // satellites the position has no effect.
    EXPECT_EQ(EntryOf(CATEGORY_RADIO, 2, true), 10);
    EXPECT_EQ(EntryOf(CATEGORY_RADIO, 2, false), 2);
}

// ---- Board tables --------------------------------------------------------------------------------------

TEST(BoardTables, KindTableHasItsShape)
{
    const auto table = BoardKindTable();
    // The counts below add up to this size: four rows of kind 7 and seven other kinds with one row
    // each make 11, which leaves one row for kNoBoardKind.
    ASSERT_EQ(table.size(), 12u);
    int kind7Rows = 0;
    int ranges = 0;
    int withoutText = 0;
    int extendedLead = 0;
    std::set<int> otherKinds;
    for (const auto& row : table) {
        kind7Rows += row.kind == 7;
        if (row.kind != 7 && row.kind != kNoBoardKind) {
            // insert reports false in second when the kind is already in the set, which exposes a
            // duplicate row.
            EXPECT_TRUE(otherKinds.insert(row.kind).second) << "kind " << row.kind << " stands in one row only";
        }
        ranges += row.lastTag != row.firstTag;
        withoutText += row.debugText == nullptr;
        extendedLead += row.dvbLeadSeconds == 15;
        // The row without a kind is one of the two without a text and one of the three with the 15
        // s lead, so changing it also changes those totals.
        if (row.kind == kNoBoardKind) {
            EXPECT_TRUE(row.debugText == nullptr && row.dvbLeadSeconds == 15);
        }
        EXPECT_NE(row.kind, 6) << "kind 6 is never assigned";
    }
    EXPECT_EQ(kind7Rows, 4);
    EXPECT_EQ(otherKinds, (std::set<int>{1, 2, 3, 4, 5, 8, 9}));
    EXPECT_EQ(ranges, 2);
    EXPECT_EQ(withoutText, 2);
    EXPECT_EQ(extendedLead, 3);
    // A tag outside all rows gives null, so callers have to test the result before using it.
    EXPECT_EQ(FindBoardKindRow(0xDEAD), nullptr);
    // An assertion that ends the test, because the next line dereferences the result.
    ASSERT_NE(FindBoardKindRow(0x104), nullptr);  // inside the range of four
    EXPECT_EQ(FindBoardKindRow(0x104)->kind, 7);
}

TEST(BoardTables, SubsystemIdsOfSharedTuners)
{
    EXPECT_FALSE(IsHybridBySubsystemId(0));
    EXPECT_FALSE(IsHybridBySubsystemId(0x1A7F1A70));  // the demo card: top bits 1
    EXPECT_TRUE(IsHybridBySubsystemId(0x3A7F1A71));
    EXPECT_TRUE(IsHybridBySubsystemId(0x2B001A71));
    // This differs from the first accepted id only in its top digit, and 0x2B001A71 shares both
    // that top digit and its lower half yet is accepted. The exception must therefore not be
    // widened to either part alone.
    EXPECT_FALSE(IsHybridBySubsystemId(0x2A7F1A71));  // the excepted model
}

TEST(BoardTables, TitlesAndMinimumHeights)
{
    // The first argument wins over the DVB system, which appears in the title only when it is
    // false.
    EXPECT_EQ(BoardWindowTitle(true, DVB_Terrestrial), "Pravix Tresko");
    EXPECT_EQ(BoardWindowTitle(false, DVB_Terrestrial), "Pravix (DVB-Terrestrial)");
    EXPECT_EQ(BoardWindowTitle(false, DVB_Satellite), "Pravix (DVB-Satellite)");
    EXPECT_EQ(BoardWindowTitle(false, DVB_Cable), "Pravix (DVB-Cable)");

    SourceRows none;
    // 386 + 36 for a single row gives 422, and 530 is used in its place.
    EXPECT_EQ(MinimumWindowHeight(none), 530);  // 422 is replaced
    SourceRows all;
    all.fm = all.composite = all.sVideo = all.analogTv = all.pictureRows = true;
    // One basic row and four sources make five rows of 36, and the picture rows add 108: 386 + 180
    // + 108 = 674.
    EXPECT_EQ(MinimumWindowHeight(all), 386 + 36 * 5 + 108);
    SourceRows dual;
    dual.dualDvb = true;
    // A second DVB row gives 386 + 2 * 36 = 458. This is less than 530 and still stands, so the
    // replacement applies to the value 422 and is not a general lower bound.
    EXPECT_EQ(MinimumWindowHeight(dual), 458);
}

// ---- Notices ----------------------------------------------------------------------------------------------

TEST(Notices, TableOfTextsKindsAndSettings)
{
    struct Case {
        int index;
        const char* key;
        const char* text;
        NoticeKind kind;
        UINT icon;
        bool failedStartUp;
    };
    // The four error boxes are the same four notices that mean a failed start-up. The two
    // on-screen notices have no message box, hence their icon of 0.
    const Case cases[] = {
        {0, "IDS_HD_SPACE_ERRORMSG", "Need more free harddisk space!!!", NoticeKind::WarningBox, MB_ICONEXCLAMATION, false},
        {1, "IDC_UNLOCK_ERRORMSG", "Signal is unlocked!!!", NoticeKind::WarningBox, MB_ICONEXCLAMATION, false},
        {2, "IDC_SIGNAL_QUALITY_ERRORMSG", "Need higher signal quality!!!", NoticeKind::WarningBox, MB_ICONEXCLAMATION, false},
        {3, "IDC_SUSPEND_ERRORMSG", "Please close application and click suspend mode again!!!", NoticeKind::WarningBox,
         MB_ICONEXCLAMATION, false},
        {4, "IDC_INIT_ERRORMSG", "Failed to initialise Application.\nProgram execution will be stopped now!!!",
         NoticeKind::ErrorBox, MB_ICONEXCLAMATION, true},
        {5, "IDS_BDA_ERRORMSG", "No TV card found!!!", NoticeKind::ErrorBox, MB_ICONEXCLAMATION, true},
        {6, "IDS_DIRECTX_ERRORMSG", "Wrong DirectX Version. DirectX9.0 or higher is required!", NoticeKind::ErrorBox,
         MB_ICONSTOP, true},
        {7, "IDS_CARDBUS_ERRORMSG", "No TV card found!!! Need to close application!!!", NoticeKind::ErrorBox,
         MB_ICONEXCLAMATION, true},
        {8, "IDC_COMPRESSOR_ERRORMSG", "Can't support this encoder compressor, please choose another one!!!",
         NoticeKind::WarningBox, MB_ICONEXCLAMATION, false},
        {9, "IDC_LISTVERSION_ERRORMSG", "Please update your channel list!!!", NoticeKind::WarningBox, MB_ICONEXCLAMATION,
         false},
        {10, "IDC_RECORDNOREMOTE_ERRORMSG", "Please stop recording first!!!", NoticeKind::OnScreen, 0, false},
        {11, "IDC_TUMESHIFTNOREMOTE_ERRORMSG", "Please stop time shifting first!!!", NoticeKind::OnScreen, 0, false},
    };
    for (const Case& c : cases) {
        const NoticeInfo* n = FindNotice(c.index);
        // Ends the test on a missing notice, since the checks below read through the pointer.
        ASSERT_NE(n, nullptr) << c.index;
        EXPECT_STREQ(n->key, c.key);
        EXPECT_STREQ(n->text, c.text);
        EXPECT_EQ(n->kind, c.kind) << c.index;
        EXPECT_EQ(n->icon, c.icon) << c.index;
        EXPECT_EQ(n->failedStartUp, c.failedStartUp) << c.index;
        // This flag has no column in the table because it belongs to a single notice; the others
        // must leave it false.
        EXPECT_EQ(n->closesAfterOk, c.index == NOTICE_NO_CARD_CLOSE);
    }
    // 12 is one past the last notice and -1 lies before the first, so both ends of the index range
    // are covered.
    EXPECT_EQ(FindNotice(12), nullptr);
    EXPECT_EQ(FindNotice(-1), nullptr);
}
