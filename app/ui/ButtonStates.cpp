/*
 * Works out which source and function buttons are enabled from the current playback, recording and
 * board state. Every flag starts on and the rules only switch flags off, so overlapping rules add
 * up and none can undo another. General rules run first, then exactly one of four board branches:
 * the shared-picture kind, dual DVB, hybrid tuner, or other boards.
 */
#include "app/ui/ButtonStates.h"

#include "common/Messages.h"

namespace {

// The board whose rules come first (its DVB-T and analog pictures share the second-picture path).
constexpr int kBoardKindSharedPip = 4;
// Channel-list categories without pictures (radio and data lists), by combo entry modulo 4.
constexpr int kCategoriesPerList = 4;
constexpr int kRadioCategory = 2;
constexpr int kDataCategory = 3;

// "Only r": each analog source and FM is off unless it is the source being recorded.
void OnlyRecorded(ButtonFlags& f, int r)
{
    if (r != SOURCE_ANALOG_TV)
        f[BUTTON_TV] = false;
    if (r != SOURCE_COMPOSITE)
        f[BUTTON_AV_IN] = false;
    if (r != SOURCE_SVIDEO)
        f[BUTTON_SVIDEO] = false;
    if (r != SOURCE_FM)
        f[BUTTON_FM] = false;
}

void BothDvbOff(ButtonFlags& f)
{
    f[BUTTON_DVB] = false;
    f[BUTTON_DVB_S] = false;
}

// The DVB row of the system that is not the recorded one.
void OtherDvbSystemOff(ButtonFlags& f, DVBSystemType recorded)
{
    // Cable and terrestrial share BUTTON_DVB, so recording either one switches off only the
    // satellite button.
    if (recorded == DVB_Satellite)
        f[BUTTON_DVB] = false;
    else
        f[BUTTON_DVB_S] = false;
}

// What recording one source leaves on a board whose sources record side by side.
void RecordingSideBySide(ButtonFlags& f, int r, bool dual, DVBSystemType system)
{
    // Recording DVB leaves the analog picture sources on, but recording one analog source switches
    // off the other analog ones and FM.
    switch (r) {
    case SOURCE_DVB:
        f[BUTTON_FM] = false;
        if (dual)
            OtherDvbSystemOff(f, system);
        break;
    case SOURCE_ANALOG_TV:
        f[BUTTON_AV_IN] = f[BUTTON_SVIDEO] = f[BUTTON_FM] = false;
        break;
    case SOURCE_COMPOSITE:
        f[BUTTON_TV] = f[BUTTON_SVIDEO] = f[BUTTON_FM] = false;
        break;
    case SOURCE_SVIDEO:
        f[BUTTON_TV] = f[BUTTON_AV_IN] = f[BUTTON_FM] = false;
        break;
    case SOURCE_FM:
        f[BUTTON_TV] = f[BUTTON_AV_IN] = f[BUTTON_SVIDEO] = false;
        BothDvbOff(f);
        if (!dual)
            f[BUTTON_PIP] = false;
        break;
    default:
        break;
    }
}

}  // namespace

ButtonFlags ComputeButtonStates(const ButtonStateInputs& in)
{
    ButtonFlags f;
    f.fill(true);
    // Also read during time shift, so the caller must set recordSource then, not only while
    // recording.
    const int r = in.recordSource;
    if (in.pipOn)
        f[BUTTON_FM] = false;
    if (in.recording || in.timeShift || in.source == SOURCE_FM || in.source == SOURCE_FILE)
        f[BUTTON_PIP] = false;
    if (in.recording || in.timeShift || in.pipOn)
        f[BUTTON_PLAY] = false;
    // With no analog TV, S-Video or composite input there is nothing analog to show as a second
    // picture.
    if (in.noAnalogTv && in.noSVideo && in.noComposite)
        f[BUTTON_PIP] = false;

    // The lists repeat every four entries, so entry 6 gives 6 % 4 = 2, a radio list, and entry 7 a
    // data list.
    const int category = in.categoryEntry % kCategoriesPerList;
    const bool pictureless = category == kRadioCategory || category == kDataCategory;
    // Recording blocks the snapshot only when the recorded source is the one being watched.
    if (in.source == SOURCE_FILE || (in.recording && r == in.source) || in.timeShift || in.source == SOURCE_FM ||
        (in.source == SOURCE_DVB && pictureless))
        f[BUTTON_SNAPSHOT] = false;

    // Tested before the dual and hybrid flags, so this kind follows its own rules even when one of
    // those is set.
    if (in.boardKind == kBoardKindSharedPip) {
        if (in.recording || in.timeShift) {
            OnlyRecorded(f, r);
            if (r == SOURCE_DVB)
                OtherDvbSystemOff(f, in.dvbSystem);
            else
                BothDvbOff(f);
        }
        // Analog TV does not count as a second picture here, because it shares the path with the
        // DVB-T picture being watched.
        if (in.noSVideo && in.noComposite && in.source == SOURCE_DVB && in.dvbSystem == DVB_Terrestrial)
            f[BUTTON_PIP] = false;
        if (in.pipOn) {
            if (in.dvbSystem != DVB_Satellite)
                f[BUTTON_TV] = false;
            if (in.analogTvOn)
                f[BUTTON_DVB] = false;
        }
    } else if (in.dualDvb) {
        // Recording and time shift are separate tests: recording DVB alone keeps the analog
        // picture sources on, while time shift on DVB switches them off too.
        if (in.recording)
            RecordingSideBySide(f, r, true, in.dvbSystem);
        if (in.timeShift) {
            OnlyRecorded(f, r);
            if (r == SOURCE_DVB)
                OtherDvbSystemOff(f, in.dvbSystem);
            else
                BothDvbOff(f);
        }
    } else if (in.hybridTuner) {
        if (in.recording || in.timeShift) {
            OnlyRecorded(f, r);
            // Unlike the dual board, recording DVB here leaves both DVB buttons on.
            if (r != SOURCE_DVB)
                BothDvbOff(f);
        }
        // Analog TV and picture-in-picture exclude each other on a hybrid tuner, whichever of them
        // came first.
        if (in.pipOn)
            f[BUTTON_TV] = false;
        else if (in.source == SOURCE_ANALOG_TV)
            f[BUTTON_PIP] = false;
    } else {
        if (in.recording)
            RecordingSideBySide(f, r, false, in.dvbSystem);
        if (in.timeShift) {
            OnlyRecorded(f, r);
            if (r != SOURCE_DVB)
                BothDvbOff(f);
        }
    }
    return f;
}
