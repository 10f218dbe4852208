#include "app/ui/SourceSwitchRules.h"

#include "common/Messages.h"

namespace sourceswitch {

namespace {

// The board whose analog tuner shares its input with the terrestrial DVB tuner.
constexpr int kBoardKindAnalogSatellite = 4;

bool IsAnalog(int source)
{
    return source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_ANALOG_TV;
}

}  // namespace

EngineLost RecordingEngineLostBySwitch(const SwitchFacts& f, int target)
{
    if (!f.recording)
        return EngineLost::None;
    const bool kind4Terrestrial = f.boardKind == kBoardKindAnalogSatellite && !f.satelliteList;

    if (f.recordSource == SOURCE_DVB && f.dvbOn && target != SOURCE_DVB) {
        // Leaving DVB deletes the facade on a shared tuner; analog TV also on board kind 4 with
        // a terrestrial list.
        if (f.hybridTuner || (target == SOURCE_ANALOG_TV && kind4Terrestrial))
            return EngineLost::DvbFacade;
        return EngineLost::None;
    }

    if (IsAnalog(f.recordSource) && (f.analogTvOn || f.analogInputOn)) {
        switch (target) {
        case SOURCE_DVB:
            if (f.hybridTuner || (kind4Terrestrial && f.analogTvOn))
                return EngineLost::AnalogCapture;
            break;
        case SOURCE_FILE:
            if (f.hybridTuner)
                return EngineLost::AnalogCapture;
            break;
        case SOURCE_FM:
            return EngineLost::AnalogCapture;  // FM always takes the analog tuner's place
        default:
            break;
        }
    }
    // An FM graph that records is only muted when FM is left.
    return EngineLost::None;
}

}  // namespace sourceswitch
