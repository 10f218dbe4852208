// The painted panel's rules that stand on their own: the button enable flags, the left column's
// rows and looks, the click hit test (point x mode x state -> action), the hover tracker, the
// volume and seek maps, the seek bar from positions, and the tooltip rectangles of BTN.dat.
#include "app/ui/ButtonStates.h"
#include "app/ui/ButtonTable.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/PanelState.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace panel;

namespace {

// The hit test and the tooltips take positions from the right and bottom edges of this window,
// called R and B in the cases below.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Has all optional rows but leaves dualDvb off, so DVB is one row and the column counts 12 rows.
// Tests of the dual board set that flag on a copy.
BoardColumn EveryRow()
{
    BoardColumn b;
    b.analogTv = b.composite = b.sVideo = b.fm = true;
    b.pipRows = true;
    return b;
}

// A window of 800x600 on a board with every row, watching DVB, everything enabled.
State Watching()
{
    // Every test changes single fields of this state, so whatever it expects to be refused is
    // refused because of that change.
    State s;
    s.width = kWidth;
    s.height = kHeight;
    s.board = EveryRow();
    s.source = SOURCE_DVB;
    s.dvbOn = true;
    s.enabled.fill(true);
    // Lets a recording go on beside another source. With false, every source row would be refused
    // while recording and the finer rules could not be seen.
    s.independentRecording = true;
    s.language = 1;
    return s;
}

// The centre of a circle button whose full-screen left is `base`.
POINT CircleCentre(const State& s, int base)
{
    // The constants are the left edges in full screen; in a window the bar lies further right by
    // the shift plus the circles' own extra.
    const int left = s.fullScreen ? base : kWindowBarShift + base + kCircleWindowExtra;
    return POINT{left + kCircleSize / 2, s.height - kCircleUp + kCircleSize / 2};
}

// A point 10 pixels inside the row's button. The row must exist on the board of s: RowTop gives -1
// for an absent one, and the point would land near the top of the window instead.
POINT InRow(const State& s, Row row)
{
    return POINT{kColumnButtonX + 10, RowTop(s.board, row) + 10};
}

// Names all four fields for the failure message, with the enums as numbers, since a wrong click
// may differ in any of them.
std::string Describe(const Click& c)
{
    return "kind " + std::to_string(int(c.kind)) + " code " + std::to_string(c.code) + " step " + std::to_string(c.step) +
           " row " + std::to_string(int(c.row));
}

// Leaves row and step at their defaults. Clicks are compared as a whole, so a hit test that fills
// in a field that does not belong to the kind fails too.
Click CommandClick(int code)
{
    Click c;
    c.kind = ClickKind::Command;
    c.code = code;
    return c;
}

// For actions that need neither a command code nor a row.
Click KindClick(ClickKind kind)
{
    Click c;
    c.kind = kind;
    return c;
}

// The row travels with the click, because one kind serves all source rows.
Click RowClick(Row row)
{
    Click c;
    c.kind = ClickKind::SourceRow;
    c.row = row;
    return c;
}

}  // namespace

// ---- Button states --------------------------------------------------------------------------------

TEST(ButtonStates, FlagsFollowTheSourceRecordingAndBoard)
{
    // Turns a list of button numbers into a full set of flags; what is not listed must be off, so
    // each case also states which buttons are refused.
    auto on = [](std::initializer_list<int> flags) {
        ButtonFlags f{};
        for (int i : flags)
            f[std::size_t(i)] = true;
        return f;
    };
    // Some cases below write the set as numbers with a gap: leaving out 6 means no PIP, leaving
    // out 8 means no snapshot.
    const ButtonFlags all = on({0, 1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        const char* name;
        ButtonStateInputs in;
        ButtonFlags expected;
    };
    // Starts from idle DVB, where all nine buttons are enabled, and applies the change of the
    // case.
    auto inputs = [](auto change) {
        ButtonStateInputs in;
        in.source = SOURCE_DVB;
        change(in);
        return in;
    };
    // The cases show how the board narrows the choice during a recording. Recording DVB leaves
    // five buttons on an ordinary board, both DVB buttons on a hybrid one, and terrestrial DVB
    // alone on board kind 4. On the dual board in satellite mode time shifting leaves DVB-S alone,
    // while recording analog TV there keeps TV and both DVB buttons.
    const Case cases[] = {
        {"idle DVB", inputs([](auto&) {}), all},
        {"PIP on: no FM, no Play", inputs([](auto& in) { in.pipOn = true; }),
         on({BUTTON_TV, BUTTON_AV_IN, BUTTON_SVIDEO, BUTTON_DVB, BUTTON_DVB_S, BUTTON_PIP, BUTTON_SNAPSHOT})},
        {"FM source: no PIP, no snapshot", inputs([](auto& in) { in.source = SOURCE_FM; }),
         on({BUTTON_TV, BUTTON_AV_IN, BUTTON_SVIDEO, BUTTON_FM, BUTTON_DVB, BUTTON_DVB_S, BUTTON_PLAY})},
        {"no analog input at all: no PIP", inputs([](auto& in) { in.noAnalogTv = in.noComposite = in.noSVideo = true; }),
         on({0, 1, 2, 3, 4, 5, 7, 8})},
        {"radio category: no snapshot", inputs([](auto& in) { in.categoryEntry = 6; }), on({0, 1, 2, 3, 4, 5, 6, 7})},
        {"recording FM shown on an ordinary board leaves only FM",
         inputs([](auto& in) {
             // The source shown and the source recorded are both FM; the rule is about watching
             // what is being recorded.
             in.source = SOURCE_FM;
             in.recording = true;
             in.recordSource = SOURCE_FM;
         }),
         on({BUTTON_FM})},
        {"recording DVB on an ordinary board: no FM, no PIP, no Play, no snapshot",
         inputs([](auto& in) {
             in.recording = true;
             in.recordSource = SOURCE_DVB;
         }),
         on({BUTTON_TV, BUTTON_AV_IN, BUTTON_SVIDEO, BUTTON_DVB, BUTTON_DVB_S})},
        {"time shifting DVB on the dual board in satellite mode leaves only DVB-S",
         inputs([](auto& in) {
             // Time shift counts like a recording here: recordSource names what is being written
             // although recording stays false.
             in.dualDvb = true;
             in.dvbSystem = DVB_Satellite;
             in.timeShift = true;
             in.recordSource = SOURCE_DVB;
         }),
         on({BUTTON_DVB_S})},
        {"recording analog TV on the dual board",
         inputs([](auto& in) {
             in.dualDvb = true;
             in.source = SOURCE_ANALOG_TV;
             in.recording = true;
             in.recordSource = SOURCE_ANALOG_TV;
         }),
         on({BUTTON_TV, BUTTON_DVB, BUTTON_DVB_S})},
        {"hybrid board recording DVB",
         inputs([](auto& in) {
             in.hybridTuner = true;
             in.recording = true;
             in.recordSource = SOURCE_DVB;
         }),
         on({BUTTON_DVB, BUTTON_DVB_S})},
        {"hybrid board on analog TV without PIP: no PIP",
         inputs([](auto& in) {
             in.hybridTuner = true;
             in.source = SOURCE_ANALOG_TV;
         }),
         on({0, 1, 2, 3, 4, 5, 7, 8})},
        {"board kind 4 recording terrestrial DVB",
         inputs([](auto& in) {
             in.boardKind = 4;
             in.recording = true;
             in.recordSource = SOURCE_DVB;
         }),
         on({BUTTON_DVB})},
        {"board kind 4 with PIP over analog TV",
         inputs([](auto& in) {
             // DVB runs in the main picture and analog TV in the other, so neither the TV nor the
             // DVB button is left.
             in.boardKind = 4;
             in.pipOn = true;
             in.analogTvOn = true;
         }),
         on({BUTTON_AV_IN, BUTTON_SVIDEO, BUTTON_DVB_S, BUTTON_PIP, BUTTON_SNAPSHOT})},
    };
    // Compares all nine flags at once.
    for (const Case& c : cases)
        EXPECT_EQ(ComputeButtonStates(c.in), c.expected) << c.name;
}

// ---- Column ---------------------------------------------------------------------------------------

TEST(PanelColumn, RowsMoveUpForAbsentRowsAndDownForTheSecondDvbRow)
{
    // A default board has none of the optional rows, which leaves the five that are present on
    // every board.
    BoardColumn minimal;
    const auto slots = ColumnSlots(minimal);
    // Stops the test here on a wrong count, as the next lines index into the list.
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_EQ(slots[0].row, Row::DVB);
    EXPECT_EQ(slots[0].top, 69);
    // Rows are 36 apart and 32 high and start at 69, so five of them end at 69 + 4 * 36 + 32 =
    // 245. The twelve rows further down end at 497 by the same sum.
    EXPECT_EQ(ColumnHeight(minimal), 245);
    EXPECT_EQ(RowTop(minimal, Row::EPG), 69 + 4 * 36);

    const BoardColumn all = EveryRow();
    EXPECT_EQ(RowTop(all, Row::TV), 69);
    EXPECT_EQ(RowTop(all, Row::DVB), 69 + 4 * 36);
    EXPECT_EQ(RowTop(all, Row::EPG), 69 + 11 * 36);
    EXPECT_EQ(ColumnHeight(all), 69 + 11 * 36 + 32);

    // The second DVB row replaces the single one rather than joining it: DVB is gone, DVB-S takes
    // its slot and DVB-T follows. Everything below moves down by one slot of 36, and the column
    // ends at 533.
    BoardColumn dual = all;
    dual.dualDvb = true;
    // -1 stands for a row that the board does not have.
    EXPECT_EQ(RowTop(dual, Row::DVB), -1);
    EXPECT_EQ(RowTop(dual, Row::DVBS), 69 + 4 * 36);
    EXPECT_EQ(RowTop(dual, Row::DVBT), 69 + 5 * 36);
    EXPECT_EQ(RowTop(dual, Row::EPG), RowTop(all, Row::EPG) + 36);
    EXPECT_EQ(ColumnHeight(dual), 69 + 12 * 36 + 32) << "the tallest column the skin draws";
}

// Short labels have fixed places that depend on the language number; others, such as Scan, are
// centred by their measured width.
TEST(PanelColumn, LabelsAndTheirPlaces)
{
    EXPECT_EQ(LabelX(Row::TV, 1), 41);
    EXPECT_EQ(LabelX(Row::TV, 3), 38);
    EXPECT_EQ(LabelX(Row::FM, 2), 35);
    EXPECT_EQ(LabelX(Row::FM, 4), 38);
    EXPECT_EQ(LabelX(Row::DVB, 6), 38);
    EXPECT_EQ(LabelX(Row::DVB, 2), 28);
    EXPECT_EQ(LabelX(Row::Twin, 8), 38);
    EXPECT_EQ(LabelX(Row::Teletext, 2), 27);
    // Not a coordinate but a mark that the caller has to measure the text and use CentredLabelX.
    EXPECT_EQ(LabelX(Row::Scan, 1), kCentredLabel);
    // The button is 63 wide and starts at 20, so a label of 33 gets (63 - 33) / 2 = 15 pixels on
    // each side.
    EXPECT_EQ(CentredLabelX(33), 20 + 15);
    // The shift rounds towards minus infinity: 63 - 80 = -17 becomes -9 and the label starts at
    // 11. A division by two would give -8 and 12.
    EXPECT_EQ(CentredLabelX(80), 20 + ((63 - 80) >> 1)) << "a wide label starts left of its button";
    EXPECT_LT(CentredLabelX(80), kColumnButtonX);
}

// A row has one look at a time. The test shows which condition wins when several apply: running,
// under the cursor, enabled or disabled.
TEST(PanelColumn, RowLooks)
{
    State s = Watching();
    EXPECT_EQ(RowLook(s, Row::DVB), Look::Active);
    EXPECT_EQ(RowLook(s, Row::TV), Look::Enabled);
    s.enabled[BUTTON_TV] = false;
    EXPECT_EQ(RowLook(s, Row::TV), Look::Disabled);
    // The flag of this row is still set; hovering a disabled row does not light it, as the dual
    // pair below shows for DVB-T.
    s.hover[std::size_t(Hover::AvIn)] = true;
    EXPECT_EQ(RowLook(s, Row::AvIn), Look::Hover);

    // The dual pair while DVB does not run: the row under the cursor lights, the other takes
    // the enabled colour whatever its flag.
    State d = Watching();
    d.board.dualDvb = true;
    d.dvbOn = false;
    d.source = SOURCE_ANALOG_TV;
    d.analogTvOn = true;
    // The flag of DVB-S is cleared on purpose, to show that it is not asked while the other row of
    // the pair is lit.
    d.enabled[BUTTON_DVB_S] = false;
    d.hover[std::size_t(Hover::DVBT)] = true;
    EXPECT_EQ(RowLook(d, Row::DVBT), Look::Hover);
    EXPECT_EQ(RowLook(d, Row::DVBS), Look::Enabled);
    // With the cursor gone the flag counts again and the same row turns disabled.
    d.hover[std::size_t(Hover::DVBT)] = false;
    EXPECT_EQ(RowLook(d, Row::DVBS), Look::Disabled);
    // While DVB runs in satellite, DVB-T lights only when enabled.
    d.dvbOn = true;
    d.dvbSatellite = true;
    d.enabled[BUTTON_DVB_S] = true;
    d.enabled[BUTTON_DVB] = false;
    d.hover[std::size_t(Hover::DVBT)] = true;
    EXPECT_EQ(RowLook(d, Row::DVBS), Look::Active);
    EXPECT_EQ(RowLook(d, Row::DVBT), Look::Disabled);

    // PIP and Twin: with both on, Twin is active and PIP enabled.
    State p = Watching();
    // Twin runs on top of PIP, so both flags are set. The active look goes to Twin alone, and PIP
    // shows as enabled although its button flag is off.
    p.pipOn = p.popOn = true;
    p.enabled[BUTTON_PIP] = false;
    EXPECT_EQ(RowLook(p, Row::Twin), Look::Active);
    EXPECT_EQ(RowLook(p, Row::PIP), Look::Enabled);
    EXPECT_EQ(RowLook(p, Row::Swap), Look::Enabled) << "Swap is usable while PIP is on";
    EXPECT_EQ(RowLook(Watching(), Row::Swap), Look::Disabled);

    // Scan is disabled while recording; EPG only while DVB runs.
    State r = Watching();
    r.recording = true;
    EXPECT_EQ(RowLook(r, Row::Scan), Look::Disabled);
    EXPECT_EQ(RowLook(Watching(), Row::EPG), Look::Enabled);
    State a = Watching();
    // EPG needs running DVB and has no way round it through the flags, which are all still set.
    a.dvbOn = false;
    a.source = SOURCE_ANALOG_TV;
    EXPECT_EQ(RowLook(a, Row::EPG), Look::Disabled);
}

// Teletext needs a source that can carry it and no recording or time shift in the way; which of
// these count depends on the board.
TEST(PanelColumn, TeletextLabelRule)
{
    State s = Watching();
    EXPECT_FALSE(TeletextEnabled(s)) << "a DVB channel without teletext";
    s.hasTeletext = true;
    EXPECT_TRUE(TeletextEnabled(s));
    // Even a channel with teletext loses it in time shift.
    s.timeShift = true;
    EXPECT_FALSE(TeletextEnabled(s));
    // Analog TV does not need hasTeletext, unlike DVB.
    State analog = Watching();
    analog.source = SOURCE_ANALOG_TV;
    EXPECT_TRUE(TeletextEnabled(analog));
    analog.miniUsbBox = true;
    EXPECT_FALSE(TeletextEnabled(analog));
    State box = Watching();
    box.hasTeletext = true;
    // The channel has teletext and the source is right, so the refusal comes from recording on
    // this kind of box.
    box.usbTvBox = true;
    box.recording = true;
    EXPECT_FALSE(TeletextEnabled(box));
    // Board kind 3: enabled unless a DVB channel lacks teletext, or recording, or time shifting.
    State three = Watching();
    three.boardKind = 3;
    EXPECT_FALSE(TeletextEnabled(three));
    three.source = SOURCE_COMPOSITE;
    EXPECT_TRUE(TeletextEnabled(three));
    three.recording = true;
    EXPECT_FALSE(TeletextEnabled(three));
}

// The rule takes the source being recorded and the row that is clicked, whatever the button flags
// say.
TEST(PanelColumn, RecordingRuleOfTheSourceRows)
{
    State s = Watching();
    s.recording = true;
    struct Case {
        int recorded;
        Row row;
        bool refused;
    };
    // The pairs are not symmetric to read at a glance: recording DVB leaves TV and AV in free but
    // refuses FM, and recording FM refuses both TV and DVB. Recording one of the analog inputs
    // refuses another of them, as composite does with S-Video, but not DVB.
    const Case cases[] = {
        {SOURCE_DVB, Row::FM, true},        {SOURCE_COMPOSITE, Row::FM, true},  {SOURCE_DVB, Row::TV, false},
        {SOURCE_FM, Row::TV, true},         {SOURCE_SVIDEO, Row::AvIn, true},   {SOURCE_DVB, Row::AvIn, false},
        {SOURCE_COMPOSITE, Row::SVideo, true}, {SOURCE_FM, Row::DVB, true},     {SOURCE_ANALOG_TV, Row::DVB, false},
    };
    for (const Case& c : cases) {
        s.recordSource = c.recorded;
        EXPECT_EQ(RecordingRefusesRow(s, c.row), c.refused) << "recording " << c.recorded << " row " << int(c.row);
    }
    s.recordSource = SOURCE_DVB;
    // The single DVB source has two rows on the dual board, so the system decides: during a
    // satellite recording DVB-S stays usable and DVB-T does not.
    s.dvbSystem = DVB_Satellite;
    EXPECT_TRUE(RecordingRefusesRow(s, Row::DVBT));
    EXPECT_FALSE(RecordingRefusesRow(s, Row::DVBS));
    // Boards that cannot record beside another source refuse every row while recording.
    s.independentRecording = false;
    EXPECT_TRUE(RecordingRefusesRow(s, Row::AvIn));
    s.recording = false;
    EXPECT_FALSE(RecordingRefusesRow(s, Row::AvIn));
}

// ---- Click hit test -------------------------------------------------------------------------------

TEST(PanelHitTest, PointModeAndStateGiveTheAction)
{
    // Each case carries its own copy of the state, so the cases cannot influence each other.
    struct Case {
        const char* name;
        State state;
        POINT point;
        Click expected;
    };
    const int B = kHeight;
    const int R = kWidth;
    auto with = [](auto change) {
        State s = Watching();
        change(s);
        return s;
    };
    // playState 1 is needed as well: the seek bar ignores clicks while the player is stopped.
    auto timeShift = with([](State& s) {
        s.timeShift = true;
        s.playState = 1;
    });
    auto fullScreen = with([](State& s) { s.fullScreen = true; });
    auto fullTimeShift = with([](State& s) {
        s.fullScreen = true;
        s.timeShift = true;
        s.playState = 1;
    });
    // Same as the state before it but with the panel hidden, so a hit at the same point must now
    // give nothing.
    auto panelHidden = with([](State& s) {
        s.fullScreen = true;
        s.fsPanelShown = false;
        s.timeShift = true;
        s.playState = 1;
    });
    const State w = Watching();
    // Down and up differ in the sign of the step alone.
    Click fmDown = KindClick(ClickKind::FmStep);
    fmDown.step = -kFmStepHz;
    Click fmUp = KindClick(ClickKind::FmStep);
    fmUp.step = kFmStepHz;
    auto fm = with([](State& s) {
        s.source = SOURCE_FM;
        s.dvbOn = false;
        s.fmMode = true;
    });
    // While FM is recorded the outer circles go back to jumping to start and end instead of
    // tuning, since a change of frequency would disturb the recording.
    auto fmRecording = with([](State& s) {
        s.source = SOURCE_FM;
        s.dvbOn = false;
        s.fmMode = true;
        s.recording = true;
        s.recordSource = SOURCE_FM;
    });
    auto pip = with([](State& s) { s.pipOn = true; });

    // An empty Click means that nothing was hit or that the action is refused. Consumed is a
    // different answer: the time-shift button was hit but has nothing to start, as on a radio
    // service or on composite. Circle centres are often taken from w, because a windowed state of
    // the same height has its circles in the same place.
    const Case cases[] = {
        // 1-3: rewind, forward, seek: only for a file or time shift, in full screen only with the panel.
        {"rewind in time shift", timeShift, {100, B - 55}, CommandClick(TVCMD_REWIND)},
        {"rewind while live", w, {100, B - 55}, {}},
        {"forward in time shift", timeShift, {R - 20, B - 55}, CommandClick(TVCMD_FORWARD)},
        {"seek bar in time shift", timeShift, {300, B - 55}, KindClick(ClickKind::Seek)},
        {"seek bar with the player stopped", with([](State& s) { s.fileMode = true; }), {300, B - 55}, {}},
        {"full-screen rewind", fullTimeShift, {15, B - 55}, CommandClick(TVCMD_REWIND)},
        {"full-screen forward", fullTimeShift, {R - 10, B - 55}, CommandClick(TVCMD_FORWARD)},
        {"full-screen seek", fullTimeShift, {300, B - 55}, KindClick(ClickKind::Seek)},
        {"full-screen rewind, panel hidden", panelHidden, {15, B - 55}, {}},
        {"full-screen seek, panel hidden", panelHidden, {300, B - 55}, {}},
        // 4-6: snapshot, volume, mute.
        {"snapshot", w, {460, B - 30}, KindClick(ClickKind::Snapshot)},
        {"snapshot unavailable", with([](State& s) { s.enabled[BUTTON_SNAPSHOT] = false; }), {460, B - 30}, {}},
        {"full-screen snapshot", fullScreen, {390, B - 30}, KindClick(ClickKind::Snapshot)},
        {"volume", w, {330, B - 20}, KindClick(ClickKind::Volume)},
        {"full-screen volume", fullScreen, {260, B - 20}, KindClick(ClickKind::Volume)},
        {"mute", w, CircleCentre(w, kCircleMute), CommandClick(TVCMD_MUTE)},
        {"mute with PIP", pip, CircleCentre(pip, kCircleMute), CommandClick(TVCMD_MUTE)},
        {"full-screen mute", fullScreen, CircleCentre(fullScreen, kCircleMute), CommandClick(TVCMD_MUTE)},
        {"a corner of the mute square is outside its circle", w,
         {kWindowBarShift + kCircleMute + kCircleWindowExtra + 1, B - kCircleUp + 1}, {}},
        // 7-11: the transport circles.
        {"record", w, CircleCentre(w, kCircleRecord), CommandClick(TVCMD_RECORD)},
        {"record while recording", with([](State& s) { s.recording = true; }), CircleCentre(w, kCircleRecord), {}},
        {"record in time shift", timeShift, CircleCentre(w, kCircleRecord), {}},
        {"time shift on DVB", w, CircleCentre(w, kCircleTimeShift), CommandClick(TVCMD_TIMESHIFT)},
        {"time shift button plays a file", with([](State& s) { s.fileMode = true; }), CircleCentre(w, kCircleTimeShift),
         CommandClick(TVCMD_PLAY_PAUSE)},
        {"time shift button on a radio service", with([](State& s) { s.radioService = true; }),
         CircleCentre(w, kCircleTimeShift), KindClick(ClickKind::Consumed)},
        {"time shift button on composite", with([](State& s) {
             // Source and running flags change together; leaving dvbOn set would describe DVB
             // still running behind composite.
             s.dvbOn = false;
             s.source = SOURCE_COMPOSITE;
             s.compositeOn = true;
         }),
         CircleCentre(w, kCircleTimeShift), KindClick(ClickKind::Consumed)},
        {"stop", w, CircleCentre(w, kCircleStop), CommandClick(TVCMD_STOP)},
        {"to start", w, CircleCentre(w, kCircleLeft), CommandClick(TVCMD_TO_START)},
        {"to end", w, CircleCentre(w, kCircleRight), CommandClick(TVCMD_TO_END)},
        {"FM frequency down", fm, CircleCentre(fm, kCircleLeft), fmDown},
        {"FM frequency up", fm, CircleCentre(fm, kCircleRight), fmUp},
        {"FM recording: to start", fmRecording, CircleCentre(fm, kCircleLeft), CommandClick(TVCMD_TO_START)},
        {"full-screen stop", fullScreen, CircleCentre(fullScreen, kCircleStop), CommandClick(TVCMD_STOP)},
        {"transport does nothing with PIP", pip, CircleCentre(pip, kCircleStop), {}},
        {"record does nothing with PIP", pip, CircleCentre(pip, kCircleRecord), {}},
        // 12, 17: the list toggle and the full-screen button move with the list.
        {"list toggle, list shown", w, {R - 250, B - 90}, KindClick(ClickKind::ListToggle)},
        {"list toggle, list hidden", with([](State& s) { s.channelListShown = false; }), {R - 50, B - 90},
         KindClick(ClickKind::ListToggle)},
        {"list toggle with the scan dialog open", with([](State& s) { s.scanOpen = true; }), {R - 250, B - 90}, {}},
        {"list toggle while recording the source shown", with([](State& s) {
             // The recorded source is the one on screen, and then the channel list may not be
             // toggled.
             s.recording = true;
             s.recordSource = SOURCE_DVB;
         }),
         {R - 250, B - 90}, {}},
        {"full-screen button, list shown", w, {R - 230, B - 90}, KindClick(ClickKind::FullScreen)},
        {"full-screen button, list hidden", with([](State& s) { s.channelListShown = false; }), {R - 25, B - 90},
         KindClick(ClickKind::FullScreen)},
        {"full-screen button with the scan dialog open", with([](State& s) { s.scanOpen = true; }), {R - 230, B - 90}, {}},
        // 13-16: the shaped window's own title buttons and the window icon.
        {"close, shaped", with([](State& s) { s.shaped = true; }), {R - 10, 15}, KindClick(ClickKind::Close)},
        {"close, not shaped", w, {R - 10, 15}, {}},
        {"minimise, shaped", with([](State& s) { s.shaped = true; }), {R - 45, 15}, KindClick(ClickKind::Minimise)},
        {"maximise, shaped", with([](State& s) { s.shaped = true; }), {R - 30, 15}, KindClick(ClickKind::Maximise)},
        {"window icon", w, {15, 40}, KindClick(ClickKind::WindowIcon)},
        {"window icon in full screen", fullScreen, {15, 40}, {}},
        // 18-24: the column.
        {"Tx without teletext", w, InRow(w, Row::Teletext), {}},
        {"Tx", with([](State& s) { s.hasTeletext = true; }), InRow(w, Row::Teletext), KindClick(ClickKind::Teletext)},
        {"EPG", w, InRow(w, Row::EPG), KindClick(ClickKind::Guide)},
        {"TV row", w, InRow(w, Row::TV), RowClick(Row::TV)},
        {"FM row", w, InRow(w, Row::FM), RowClick(Row::FM)},
        {"the running DVB row", w, InRow(w, Row::DVB), {}},
        {"DVB row from composite", with([](State& s) {
             // DVB is not running here, which is what makes the row clickable; on the running DVB
             // row the same point gives nothing.
             s.dvbOn = false;
             s.source = SOURCE_COMPOSITE;
             s.compositeOn = true;
         }),
         InRow(w, Row::DVB), RowClick(Row::DVB)},
        {"DVB row with PIP", with([](State& s) {
             // DVB is off as in the case before, so the row would be a valid choice if PIP were
             // not on.
             s.dvbOn = false;
             s.pipOn = true;
             s.analogTvOn = true;
             s.source = SOURCE_ANALOG_TV;
         }),
         InRow(w, Row::DVB), {}},
        {"disabled TV row", with([](State& s) { s.enabled[BUTTON_TV] = false; }), InRow(w, Row::TV), {}},
        {"TV row in time shift", timeShift, InRow(w, Row::TV), {}},
        {"TV row while recording composite", with([](State& s) {
             // The TV flag is still enabled, so the refusal comes from the recording rule for the
             // source rows.
             s.recording = true;
             s.recordSource = SOURCE_COMPOSITE;
         }),
         InRow(w, Row::TV), {}},
        {"Swap", w, InRow(w, Row::Swap), CommandClick(TVCMD_SWAP)},
        {"Swap while recording", with([](State& s) { s.recording = true; }), InRow(w, Row::Swap), {}},
        {"PIP", w, InRow(w, Row::PIP), KindClick(ClickKind::PipToggle)},
        {"Twin", w, InRow(w, Row::Twin), KindClick(ClickKind::PopToggle)},
        {"PIP disabled", with([](State& s) { s.enabled[BUTTON_PIP] = false; }), InRow(w, Row::PIP), {}},
        {"Scan", w, InRow(w, Row::Scan), KindClick(ClickKind::ScanDialog)},
        {"Scan with PIP", pip, InRow(w, Row::Scan), {}},
        {"Scan in file mode", with([](State& s) { s.fileMode = true; }), InRow(w, Row::Scan), {}},
        {"Play", w, InRow(w, Row::Play), KindClick(ClickKind::PlayRow)},
        {"Play disabled", with([](State& s) { s.enabled[BUTTON_PLAY] = false; }), InRow(w, Row::Play), {}},
        {"the column in full screen", fullScreen, InRow(w, Row::Play), {}},
        {"between two rows", w, {kColumnButtonX + 10, RowTop(w.board, Row::Play) + 33}, {}},
        // 25-26: the full-screen panel's own buttons.
        {"full-screen list toggle", fullScreen, {R - 50, B - 90}, KindClick(ClickKind::FsListHide)},
        {"full-screen list toggle, list hidden", with([](State& s) {
             // In full screen this button can just hide the list. With the list already hidden
             // there is nothing to do, whereas in a window it would bring it back.
             s.fullScreen = true;
             s.channelListShown = false;
         }),
         {R - 50, B - 90}, {}},
        {"leave full screen", fullScreen, {R - 25, B - 90}, KindClick(ClickKind::FsLeave)},
        {"leave full screen, panel hidden", panelHidden, {R - 25, B - 90}, {}},
        {"the picture", w, {400, 250}, {}},
    };
    // The hit test gets the state and the point and returns the action without performing it, so
    // no window or player is needed.
    for (const Case& c : cases) {
        const Click got = HitTestClick(c.state, c.point);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << Describe(got) << ", expected " << Describe(c.expected);
    }
}

// The square is 28 pixels wide with its middle at 14. Columns 0 and 27 are still inside at mid
// height and 28 is outside; (1, 1) is 13 away in both directions, about 18.4 in all, and lies
// beyond the radius of 14.
TEST(PanelHitTest, CirclesAreTheEllipsesInTheirSquares)
{
    EXPECT_TRUE(InCircle(0, 0, POINT{14, 14}));
    EXPECT_TRUE(InCircle(0, 0, POINT{0, 14}));
    EXPECT_TRUE(InCircle(0, 0, POINT{27, 14}));
    EXPECT_FALSE(InCircle(0, 0, POINT{28, 14}));
    EXPECT_FALSE(InCircle(0, 0, POINT{1, 1}));
    EXPECT_FALSE(InCircle(0, 0, POINT{26, 26}));
}

// ---- Hover ------------------------------------------------------------------------------------------

TEST(PanelHover, OneChangeAStepInTheTrackersOrder)
{
    // The tracker reports one button at a time, and the caller flips that one and asks again.
    // Teletext is made available so that its row may be lit at all.
    State s = Watching();
    s.hasTeletext = true;
    // The cursor rests on Scan while EPG and Tx are still lit from earlier.
    s.hover[std::size_t(Hover::EPG)] = true;
    s.hover[std::size_t(Hover::Teletext)] = true;
    const POINT onScan = InRow(s, Row::Scan);
    std::vector<Hover> changes;
    // Three changes are expected, then an empty answer. The limit of five keeps a tracker that
    // never settles from hanging the test; it would show up as a list that is too long.
    for (int step = 0; step < 5; ++step) {
        const auto change = NextHoverChange(s, onScan);
        if (!change)
            break;
        changes.push_back(*change);
        // Plays the part of the caller: without the flip the next call would report the same
        // button again.
        s.hover[std::size_t(*change)] = !s.hover[std::size_t(*change)];
    }
    // The two stale rows go dark before Scan lights, because of the fixed order in which buttons
    // are looked at and not because dark ones come first by rule.
    EXPECT_EQ(changes, (std::vector<Hover>{Hover::EPG, Hover::Teletext, Hover::Scan}));
    EXPECT_TRUE(s.Hovered(Hover::Scan));

    // Buttons that may not light are left alone: the running DVB row, a disabled row, Swap
    // without PIP, anything in full screen, title buttons of an unshaped window.
    State t = Watching();
    // Tests whether there is a change at all, not its value.
    EXPECT_FALSE(NextHoverChange(t, InRow(t, Row::DVB)));
    t.enabled[BUTTON_TV] = false;
    EXPECT_FALSE(NextHoverChange(t, InRow(t, Row::TV)));
    EXPECT_FALSE(NextHoverChange(t, InRow(t, Row::Swap)));
    EXPECT_FALSE(NextHoverChange(t, POINT{kWidth - 10, 15}));
    // The same point as just before; being shaped is all that makes the close button react.
    t.shaped = true;
    EXPECT_EQ(NextHoverChange(t, POINT{kWidth - 10, 15}), Hover::Close);
    State f = Watching();
    f.fullScreen = true;
    EXPECT_FALSE(NextHoverChange(f, InRow(f, Row::Scan)));
}

// An ordinary window is moved by its system title bar, so the strip counts just for a shaped one.
// It leaves out the area at the right from R - 249 on, and y = 30 is already below it.
TEST(PanelHover, TheTitleStripMovesOnlyAShapedWindow)
{
    State s = Watching();
    EXPECT_FALSE(InMoveStrip(s, POINT{200, 20}));
    s.shaped = true;
    EXPECT_TRUE(InMoveStrip(s, POINT{200, 20}));
    EXPECT_FALSE(InMoveStrip(s, POINT{kWidth - 249, 20}));
    EXPECT_FALSE(InMoveStrip(s, POINT{200, 30}));
}

// ---- Volume and seek maps ------------------------------------------------------------------------

TEST(PanelMaps, VolumeFromTheSliderAndBack)
{
    // The left end of the volume bar in the window, the same 327 where the bar is painted.
    constexpr int x0 = 327;
    struct Case {
        int x;
        long volume;
        int position;
    };
    // The values fit 1000 * log10(position / 102), rounded down: position 51 gives -301.03 and so
    // -302, position 1 gives -2008.6 and so -2009. Position 0 has no logarithm and takes the
    // silent end, -10000. Points left or right of the bar are held at its ends.
    const Case cases[] = {
        {x0 - 30, -10000, 0}, {x0, -10000, 0}, {x0 + 1, -2009, 1}, {x0 + 51, -302, 51},
        {x0 + 102, 0, 102},   {x0 + 150, 0, 102},
    };
    for (const Case& c : cases) {
        // Starts at a value that is no position, so a call that fails to set it is noticed even
        // where 0 is expected.
        int position = -1;
        EXPECT_EQ(VolumeAtX(c.x, x0, &position), c.volume) << c.x;
        EXPECT_EQ(position, c.position) << c.x;
    }
    EXPECT_EQ(VolumeBarWidth(-10000), 0);
    EXPECT_EQ(VolumeBarWidth(0), 102);
    EXPECT_EQ(VolumeBarWidth(-2000), 1);
    // Rounding down in both directions loses a pixel: position 51 gives -302, and -302 gives a bar
    // of 50.
    EXPECT_EQ(VolumeBarWidth(-302), 50);
}

// Clicks and drags use the same travel of the thumb's left edge, so a drag released at some x ends
// where a click there would.
TEST(PanelMaps, FileSeeksScaleClicksAndDragsAlike)
{
    constexpr int ls = 116;
    constexpr int rs = 774;  // R - 26 of an 800-pixel window
    constexpr LONGLONG duration = 6'000'000'000;  // 10 minutes
    // The thumb's left edge can move over the bar less the width of the thumb: 774 - 116 - 22 =
    // 636 pixels.
    const int travel = rs - ls - kSeekThumbWidth;
    EXPECT_EQ(FileSeekTarget(ls, ls, rs, duration), 0);
    EXPECT_EQ(FileSeekTarget(ls + travel, ls, rs, duration), duration) << "the thumb's right end is the file's end";
    EXPECT_EQ(FileSeekTarget(rs - 1, ls, rs, duration), duration) << "x is held at Rs - 22";
    // 318 of 636 pixels is half the file. The product is formed in 64 bits before the division,
    // which keeps the precision.
    EXPECT_EQ(FileSeekTarget(ls + travel / 2, ls, rs, duration), LONGLONG(travel / 2) * duration / travel);
    // Dragging past either end holds the thumb at 636 or at 0.
    EXPECT_EQ(FileDragThumb(rs + 40, ls, rs), travel);
    EXPECT_EQ(FileDragThumb(ls - 40, ls, rs), 0);
    // An empty answer rather than 0, which would be a seek to the start. It also avoids a division
    // by zero when there is no travel.
    EXPECT_FALSE(FileSeekTarget(300, ls, rs, 0)) << "no duration, no seek";
    EXPECT_FALSE(FileSeekTarget(300, ls, ls + kSeekThumbWidth, duration)) << "no travel, no seek";
}

// The scale is the recorded part, here 100 pixels for 2 minutes, and not the whole bar.
TEST(PanelMaps, TimeShiftSeeksStayInsideTheRecordedPart)
{
    constexpr int ls = 116;
    constexpr LONGLONG end = 1'200'000'000;  // 2 minutes recorded
    // 50 of 100 pixels is half of what is recorded.
    EXPECT_EQ(TimeShiftClickTarget(ls + 50, ls, 100, end), end / 2);
    // A click slightly too far right is still taken as the end; a click beyond that is ignored. A
    // drag has already begun on the bar, so it is held at the end however far it goes.
    EXPECT_EQ(TimeShiftClickTarget(ls + 111, ls, 100, end), end) << "up to 11 pixels past the recorded part";
    EXPECT_FALSE(TimeShiftClickTarget(ls + 112, ls, 100, end)) << "further right is not a seek";
    EXPECT_EQ(TimeShiftDragTarget(ls + 400, ls, 100, end), end);
    EXPECT_EQ(TimeShiftDragThumb(ls + 400, ls, 100), 100);
    // Nothing recorded to a whole pixel yet: nothing to scale over, no division by zero.
    EXPECT_FALSE(TimeShiftClickTarget(ls, ls, 0, end));
    EXPECT_FALSE(TimeShiftDragTarget(ls + 5, ls, 0, end));
}

TEST(PanelMaps, SeekBarFromPositionsAndDurations)
{
    // Times are in units of 100 ns, so a minute is 600,000,000.
    constexpr LONGLONG minute = 600'000'000;
    // File: the thumb in proportion over the usable width (client width - 164).
    SeekBar file = SeekBarFor(5 * minute, 10 * minute, 800, false, true, true, false);
    EXPECT_EQ(file.seekPos, (800 - 164) / 2);
    EXPECT_FALSE(file.seekLength);
    // A file whose duration is not known leaves the thumb where it is.
    EXPECT_FALSE(SeekBarFor(5 * minute, 0, 800, false, true, true, false).seekPos);
    // Time shift: scaled against the recorded time rounded up to the next half hour; exactly
    // 30 minutes is scaled against 60.
    SeekBar shift = SeekBarFor(15 * minute, 30 * minute, 800, false, true, false, true);
    EXPECT_EQ(shift.seekLength, (800 - 164) / 2);
    EXPECT_EQ(shift.seekPos, (800 - 164) / 4);
    // Full screen leaves more room, 1292 - 74 = 1218 pixels, of which half is 609.
    SeekBar full = SeekBarFor(15 * minute, 30 * minute, 1292, true, true, false, true);
    EXPECT_EQ(full.seekLength, (1292 - 74) / 2);
    // Full screen with the panel hidden: nothing changes.
    SeekBar hidden = SeekBarFor(15 * minute, 30 * minute, 1292, true, false, false, true);
    EXPECT_FALSE(hidden.seekPos);
    EXPECT_FALSE(hidden.seekLength);
    // Live: no bar.
    EXPECT_FALSE(SeekBarFor(5 * minute, 10 * minute, 800, false, true, false, false).seekPos);
}

// ---- Tooltip rectangles ----------------------------------------------------------------------------

namespace {

// Relies on the defaults of the layout: a window, the channel list shown and all rows on a
// single-DVB board. Tests change what they need on a copy.
ButtonTipLayout WindowLayout()
{
    ButtonTipLayout l;
    l.client = RECT{0, 0, kWidth, kHeight};
    return l;
}

// The numbers are distances from the anchor's edges, so for a bottom anchor top is larger than
// bottom, and for a right anchor left is larger than right.
PanelButton Button(std::int32_t id, std::int32_t anchor, int left, int top, int right, int bottom, bool fullScreen = true)
{
    return PanelButton{id, anchor, left, top, right, bottom, fullScreen};
}

}  // namespace

TEST(ButtonTips, RectanglesByAnchorKind)
{
    struct Case {
        const char* name;
        PanelButton button;
        ButtonTipLayout layout;
        RECT expected;
    };
    ButtonTipLayout full = WindowLayout();
    full.fullScreen = true;
    ButtonTipLayout hidden = WindowLayout();
    hidden.channelListShown = false;
    // The bar's shift of 71 applies in the window; id 21 moves by 87 in full screen, from 10 to
    // 97, and id 22 back by 16, from 25 to 9. A right anchor adds 5, so 51 becomes 56, and with
    // the list shown another 196, which makes 252. Id 23 takes the 5 alone even with the list
    // shown.
    const Case cases[] = {
        {"bottom-left in the window moves right by 71", Button(12, ANCHOR_BOTTOM_LEFT, 220, 37, 248, 9), WindowLayout(),
         RECT{291, kHeight - 37, 319, kHeight - 9}},
        {"bottom-left in full screen", Button(12, ANCHOR_BOTTOM_LEFT, 220, 37, 248, 9), full,
         RECT{220, kHeight - 37, 248, kHeight - 9}},
        {"id 21 in full screen moves right by 87", Button(21, ANCHOR_BOTTOM_LEFT, 10, 37, 20, 9), full,
         RECT{97, kHeight - 37, 107, kHeight - 9}},
        {"id 22 in full screen moves left by 16", Button(22, ANCHOR_BOTTOM_LEFT, 25, 59, 44, 47), full,
         RECT{9, kHeight - 59, 28, kHeight - 47}},
        {"top-right", Button(30, ANCHOR_TOP_RIGHT, 53, 10, 38, 27), WindowLayout(), RECT{kWidth - 53, 10, kWidth - 38, 27}},
        {"bottom-right with the list shown", Button(20, ANCHOR_BOTTOM_RIGHT, 51, 95, 33, 81), WindowLayout(),
         RECT{kWidth - 252, kHeight - 95, kWidth - 234, kHeight - 81}},
        {"bottom-right with the list hidden", Button(20, ANCHOR_BOTTOM_RIGHT, 51, 95, 33, 81), hidden,
         RECT{kWidth - 56, kHeight - 95, kWidth - 38, kHeight - 81}},
        {"id 23 keeps its place", Button(23, ANCHOR_BOTTOM_RIGHT, 22, 59, 3, 47), WindowLayout(),
         RECT{kWidth - 27, kHeight - 59, kWidth - 8, kHeight - 47}},
        {"bottom-right in full screen", Button(17, ANCHOR_BOTTOM_RIGHT, 28, 95, 10, 81), full,
         RECT{kWidth - 33, kHeight - 95, kWidth - 15, kHeight - 81}},
    };
    for (const Case& c : cases) {
        const auto tips = ButtonTipsFor(c.button, "text", c.layout);
        // Ends the test on a wrong count, since the next lines read the first tip.
        ASSERT_EQ(tips.size(), 1u) << c.name;
        EXPECT_EQ(tips[0].rect, c.expected) << c.name;
        EXPECT_EQ(tips[0].text, "text") << c.name;
    }
    // With the list shown a bottom-right tooltip sits 196 pixels further left than with it hidden.
    const auto shownTip = ButtonTipsFor(Button(20, ANCHOR_BOTTOM_RIGHT, 51, 95, 33, 81), "", WindowLayout());
    const auto hiddenTip = ButtonTipsFor(Button(20, ANCHOR_BOTTOM_RIGHT, 51, 95, 33, 81), "", hidden);
    EXPECT_EQ(hiddenTip[0].rect.left - shownTip[0].rect.left, 196);
    // Not in full screen, an unknown anchor: no tool.
    EXPECT_TRUE(ButtonTipsFor(Button(12, ANCHOR_BOTTOM_LEFT, 220, 37, 248, 9, false), "x", full).empty());
    EXPECT_TRUE(ButtonTipsFor(Button(12, 7, 220, 37, 248, 9), "x", WindowLayout()).empty());
}

TEST(ButtonTips, LeftColumnRecordsFollowTheBoardsRows)
{
    // The records as a single-DVB board with every row has them.
    auto row = [](std::int32_t id, int slot) {
        // Places the record at its slot on a board with all rows, as a stored record has it; the
        // function then moves it for the actual board.
        const int top = 69 + 36 * slot;
        return Button(id, ANCHOR_LEFT_COLUMN, 20, top, 83, top + 32, false);
    };
    ButtonTipLayout every = WindowLayout();
    EXPECT_EQ(ButtonTipsFor(row(BTN_EPG, 11), "EPG", every)[0].rect.top, 69 + 36 * 11);

    // A board with DVB only: the DVB row moves to the first slot, absent rows add nothing.
    ButtonTipLayout dvbOnly = WindowLayout();
    // Seven rows disappear. EPG has all of them above it and goes from slot 11 to 4, Scan has six
    // above it and goes from 7 to 1, and DVB has four above it and goes from 4 to 0.
    dvbOnly.analogTv = dvbOnly.composite = dvbOnly.sVideo = dvbOnly.fm = dvbOnly.pipRows = false;
    EXPECT_EQ(ButtonTipsFor(row(BTN_DVB, 4), "DVB", dvbOnly)[0].rect.top, 69);
    EXPECT_EQ(ButtonTipsFor(row(8, 7), "Scan", dvbOnly)[0].rect.top, 69 + 36) << "Scan under DVB";
    EXPECT_EQ(ButtonTipsFor(row(BTN_EPG, 11), "EPG", dvbOnly)[0].rect.top, 69 + 4 * 36);
    // The slot passed here does not matter: a row that the board lacks gives no tooltip wherever
    // its record lies.
    for (std::int32_t id : {BTN_TV, BTN_AV_IN, BTN_SVIDEO, BTN_FM, BTN_PIP, BTN_TWIN, BTN_SWAP})
        EXPECT_TRUE(ButtonTipsFor(row(id, 0), "x", dvbOnly).empty()) << id;

    // The dual-DVB board: two tools for the DVB record, and the rows below move down.
    ButtonTipLayout dual = WindowLayout();
    dual.dualDvb = true;
    // One record yields two tooltips here, and their texts come from the function itself, so the
    // text passed in is not used.
    const auto dvb = ButtonTipsFor(row(BTN_DVB, 4), "ignored", dual);
    ASSERT_EQ(dvb.size(), 2u);
    EXPECT_EQ(dvb[0].text, "DVB-S");
    EXPECT_EQ(dvb[1].text, "DVB-T");
    EXPECT_EQ(dvb[1].rect.top - dvb[0].rect.top, 36);
    // PIP and EPG each move down by one slot, 5 to 6 and 11 to 12, to make room for the second DVB
    // row.
    EXPECT_EQ(ButtonTipsFor(row(BTN_PIP, 5), "PIP", dual)[0].rect.top, 69 + 36 * 6);
    EXPECT_EQ(ButtonTipsFor(row(BTN_EPG, 11), "EPG", dual)[0].rect.top, 69 + 36 * 12);
}

// Some buttons change their meaning with the mode, and the tooltip has to follow. Without the
// matching flag the answer is PanelButton, the choice for a button with no special text.
TEST(ButtonTips, TextsChosenForTheSourceAndMode)
{
    ButtonTipTextState file;
    file.fileSource = true;
    EXPECT_EQ(ChooseButtonTipText(BTN_PLAY_PAUSE, file), ButtonTipText::PlayPause);
    EXPECT_EQ(ChooseButtonTipText(BTN_PLAY_PAUSE, {}), ButtonTipText::PanelButton);
    ButtonTipTextState full;
    full.fullScreen = true;
    EXPECT_EQ(ChooseButtonTipText(BTN_FULL_SCREEN, full), ButtonTipText::Restore);
    ButtonTipTextState fm;
    fm.fmSource = true;
    EXPECT_EQ(ChooseButtonTipText(BTN_FREQUENCY_DOWN, fm), ButtonTipText::FrequencyDown);
    EXPECT_EQ(ChooseButtonTipText(BTN_FREQUENCY_UP, fm), ButtonTipText::FrequencyUp);
    EXPECT_EQ(ChooseButtonTipText(BTN_FREQUENCY_UP, {}), ButtonTipText::PanelButton);
}
