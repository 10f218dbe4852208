// The source switch's rule for a running recording: which switches would delete the engine
// that records (so the recording is finished first), on each kind of board.
#include "app/ui/SourceSwitchRules.h"
#include "common/Messages.h"

#include <gtest/gtest.h>

using sourceswitch::EngineLost;
using sourceswitch::RecordingEngineLostBySwitch;
using sourceswitch::SwitchFacts;

namespace {

enum class Board { Separate, Hybrid, Kind4Terrestrial, Kind4Satellite };

struct RuleCase {
    Board board;
    int from;      // the source shown
    int recorded;  // -1: no recording
    int to;
    EngineLost lost;
};

void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << "board " << int(c.board) << " from " << c.from << " recording " << c.recorded << " to " << c.to;
}

SwitchFacts Facts(const RuleCase& c)
{
    SwitchFacts f;
    f.hybridTuner = c.board == Board::Hybrid;
    f.boardKind = (c.board == Board::Kind4Terrestrial || c.board == Board::Kind4Satellite) ? 4 : 1;
    f.satelliteList = c.board == Board::Kind4Satellite;
    f.dvbOn = c.from == SOURCE_DVB;
    f.analogTvOn = c.from == SOURCE_ANALOG_TV;
    f.analogInputOn = c.from == SOURCE_COMPOSITE || c.from == SOURCE_SVIDEO;
    f.recording = c.recorded >= 0;
    f.recordSource = c.recorded < 0 ? 0 : c.recorded;
    return f;
}

constexpr int kNone = -1;
constexpr int DVB = SOURCE_DVB, AV = SOURCE_COMPOSITE, SV = SOURCE_SVIDEO, FILE_ = SOURCE_FILE, TV = SOURCE_ANALOG_TV,
              FM = SOURCE_FM;

const RuleCase kCases[] = {
    // Nothing records: nothing to finish, whatever goes.
    {Board::Hybrid, DVB, kNone, TV, EngineLost::None},
    {Board::Hybrid, TV, kNone, FM, EngineLost::None},
    // A DVB recording: a separate analog tuner keeps the facade (muted, in the POP window).
    {Board::Separate, DVB, DVB, TV, EngineLost::None},
    {Board::Separate, DVB, DVB, FM, EngineLost::None},
    {Board::Separate, DVB, DVB, FILE_, EngineLost::None},
    // ... a shared tuner deletes it for every other source.
    {Board::Hybrid, DVB, DVB, AV, EngineLost::DvbFacade},
    {Board::Hybrid, DVB, DVB, SV, EngineLost::DvbFacade},
    {Board::Hybrid, DVB, DVB, TV, EngineLost::DvbFacade},
    {Board::Hybrid, DVB, DVB, FM, EngineLost::DvbFacade},
    {Board::Hybrid, DVB, DVB, FILE_, EngineLost::DvbFacade},
    {Board::Hybrid, DVB, DVB, DVB, EngineLost::None},
    // ... board kind 4 deletes it for analog TV with a terrestrial list only.
    {Board::Kind4Terrestrial, DVB, DVB, TV, EngineLost::DvbFacade},
    {Board::Kind4Terrestrial, DVB, DVB, AV, EngineLost::None},
    {Board::Kind4Satellite, DVB, DVB, TV, EngineLost::None},
    // ... and a DVB recording already in the background (another source shown) is not touched.
    {Board::Hybrid, TV, DVB, FM, EngineLost::None},
    // An analog recording: FM always takes the capture.
    {Board::Separate, TV, TV, FM, EngineLost::AnalogCapture},
    {Board::Separate, AV, AV, FM, EngineLost::AnalogCapture},
    {Board::Hybrid, SV, SV, FM, EngineLost::AnalogCapture},
    // ... DVB and the file take it on a shared tuner.
    {Board::Hybrid, TV, TV, DVB, EngineLost::AnalogCapture},
    {Board::Hybrid, AV, AV, FILE_, EngineLost::AnalogCapture},
    {Board::Separate, TV, TV, DVB, EngineLost::None},
    {Board::Separate, AV, AV, FILE_, EngineLost::None},
    // ... DVB takes it on board kind 4 from analog TV with a terrestrial list.
    {Board::Kind4Terrestrial, TV, TV, DVB, EngineLost::AnalogCapture},
    {Board::Kind4Terrestrial, AV, AV, DVB, EngineLost::None},
    {Board::Kind4Satellite, TV, TV, DVB, EngineLost::None},
    // ... the other analog sources keep the capture.
    {Board::Hybrid, TV, TV, AV, EngineLost::None},
    {Board::Hybrid, AV, AV, SV, EngineLost::None},
    // ... and an analog recording in the background is not touched.
    {Board::Hybrid, DVB, TV, FM, EngineLost::None},
    // An FM recording: its graph is only muted when FM is left.
    {Board::Hybrid, FM, FM, DVB, EngineLost::None},
    {Board::Separate, FM, FM, TV, EngineLost::None},
};

class SourceSwitchRule : public ::testing::TestWithParam<RuleCase> {};

}  // namespace

TEST_P(SourceSwitchRule, NamesTheRecordingEngineTheSwitchWouldDelete)
{
    const RuleCase& c = GetParam();
    EXPECT_EQ(RecordingEngineLostBySwitch(Facts(c), c.to), c.lost);
}

INSTANTIATE_TEST_SUITE_P(Boards, SourceSwitchRule, ::testing::ValuesIn(kCases));
