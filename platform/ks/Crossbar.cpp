/*
 * Builds the crossbar filter from one table: kPins gives each pin its name, direction, connector
 * type, partner and wire, and the constructor, the route check and the pin queries all read it.
 * Route checks a request, records it in the AnalogBoard shared by the device's filters and, for
 * the video output, also switches the machine's analog input. The filter holds no route itself, so
 * get_IsRoutedTo asks the board.
 */
#include "platform/ks/Crossbar.h"

#include "platform/ks/AnalogBoard.h"
#include "platform/ks/KsPins.h"
#include "platform/machine/Machine.h"

#include <array>
#include <memory>
#include <vector>

namespace ks {

namespace {

struct CrossbarPin {
    const char* name;
    bool input;
    LONG physicalType;
    LONG related;  // in the numbering of the pin's own direction
    BoardWire wire;
};

// The order is part of the contract: the six inputs come first and then the two outputs, each at
// the position its kCrossbar constant names, because InputPin and OutputPin index the table
// directly. Moving a row also changes the order in which the filter enumerates its pins.
constexpr std::array<CrossbarPin, kCrossbarInputs + kCrossbarOutputs> kPins = {{
    {"Video Tuner In", true, PhysConn_Video_Tuner, kCrossbarTunerAudioIn, BoardWire::TunerVideo},
    {"Video Composite In", true, PhysConn_Video_Composite, kCrossbarUnwiredLineIn, BoardWire::None},
    {"Video SVideo In", true, PhysConn_Video_SVideo, kCrossbarUnwiredLineIn, BoardWire::None},
    {"Audio Tuner In", true, PhysConn_Audio_Tuner, kCrossbarTunerVideoIn, BoardWire::TvAudioOut},
    {"Audio Line In 1", true, PhysConn_Audio_Line, kCrossbarCompositeIn, BoardWire::None},
    {"Audio Line In 2", true, PhysConn_Audio_Line, -1, BoardWire::None},
    {"Video Decoder Out", false, PhysConn_Video_VideoDecoder, kCrossbarAudioOut, BoardWire::DecoderVideo},
    {"Audio Decoder Out", false, PhysConn_Audio_AudioDecoder, kCrossbarVideoOut, BoardWire::DecoderAudio},
}};

// Does no range check, so callers must have checked the index; -1 (no input) must not get here.
const CrossbarPin& InputPin(LONG index)
{
    return kPins[static_cast<std::size_t>(index)];
}

// Outputs follow the inputs in the table: output 1 is row 6 + 1 = 7, "Audio Decoder Out".
const CrossbarPin& OutputPin(LONG index)
{
    return kPins[static_cast<std::size_t>(kCrossbarInputs + index)];
}

// Connector types are split by value, with audio types from 0x1000 up: the video decoder (12) is
// video, the audio tuner (0x1000) is audio.
bool IsAudio(LONG physicalType)
{
    return physicalType >= kPhysConnFirstAudio;
}

class CKsCrossbar final : public CBaseFilter, public IAMCrossbar {
public:
    explicit CKsCrossbar(const std::string& deviceInstanceId)
        : CBaseFilter("Crossbar", &lock_, CLSID_KsCrossbar), board_(AnalogBoard::Of(deviceInstanceId))
    {
        HRESULT hr = S_OK;
        // Pins are made in table order, so a pin's index in the filter is its row in kPins. The
        // medium comes from the device's id and the row's wire, which lets a capture graph match
        // the pin to its partner on the same board.
        for (const auto& p : kPins) {
            const GUID major = IsAudio(p.physicalType) ? MEDIATYPE_AnalogAudio : MEDIATYPE_AnalogVideo;
            const REGPINMEDIUM medium = BoardMedium(deviceInstanceId, p.wire);
            if (p.input)
                pins_.push_back(std::make_unique<CKsWireInputPin>(this, &lock_, &hr, p.name, major, GUID_NULL, medium));
            else
                pins_.push_back(std::make_unique<CKsWireOutputPin>(this, &lock_, &hr, p.name, major, medium));
        }
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IAMCrossbar::kIid)
            return GetInterface(static_cast<IAMCrossbar*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }

    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int index) override
    {
        return index >= 0 && index < GetPinCount() ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

    HRESULT get_PinCounts(LONG* outputs, LONG* inputs) override
    {
        if (!outputs || !inputs)
            return E_POINTER;
        *outputs = kCrossbarOutputs;
        *inputs = kCrossbarInputs;
        return S_OK;
    }

    HRESULT CanRoute(LONG output, LONG input) override
    {
        if (output < 0 || output >= kCrossbarOutputs || input < 0 || input >= kCrossbarInputs)
            return E_INVALIDARG;
        // Any input may go to any output of the same kind. A video input on the audio output gives
        // S_FALSE, which is still a success code, so callers must compare with S_OK and not just
        // test for failure.
        return IsAudio(OutputPin(output).physicalType) == IsAudio(InputPin(input).physicalType) ? S_OK : S_FALSE;
    }

    HRESULT Route(LONG output, LONG input) override
    {
        // Unlike CanRoute, an input of -1 is accepted here and stands for no input. It has to
        // bypass the CanRoute call below, which would refuse it.
        if (output < 0 || output >= kCrossbarOutputs || input < -1 || input >= kCrossbarInputs)
            return E_INVALIDARG;
        if (input >= 0 && CanRoute(output, input) != S_OK)
            return E_INVALIDARG;
        auto analog = machine::Machine::Instance().Analog();
        if (output == kCrossbarVideoOut) {
            // SetRoute takes the audio source along with the route, so a video change hands back
            // the current one to leave the sound as it is.
            board_->SetRoute(output, input, board_->AudioSource());
            if (input == kCrossbarCompositeIn)
                analog->SetVideoInput(machine::AnalogVideoInput::Composite);
            else if (input == kCrossbarSVideoIn)
                analog->SetVideoInput(machine::AnalogVideoInput::SVideo);
            else
                analog->SetVideoInput(machine::AnalogVideoInput::Tuner);
            return S_OK;
        }
        // Only inputs 3 and 5 have a sound source. Input 4 and -1 keep Unwired, though the board
        // still records the route and get_IsRoutedTo reports it.
        machine::AnalogAudioSource source = machine::AnalogAudioSource::Unwired;
        if (input == kCrossbarTunerAudioIn)
            source = machine::AnalogAudioSource::Tuner;
        else if (input == kCrossbarLineIn)
            source = machine::AnalogAudioSource::Line;
        board_->SetRoute(output, input, source);
        return S_OK;
    }

    HRESULT get_IsRoutedTo(LONG output, LONG* input) override
    {
        if (!input)
            return E_POINTER;
        if (output < 0 || output >= kCrossbarOutputs)
            return E_INVALIDARG;
        *input = board_->Route(output);
        return S_OK;
    }

    HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* relatedIndex, LONG* physicalType) override
    {
        if (!relatedIndex || !physicalType)
            return E_POINTER;
        // The direction picks the limit as well as the table half: index 3 is valid for an input
        // (below 6) but not for an output (below 2).
        if (index < 0 || index >= (isInput ? kCrossbarInputs : kCrossbarOutputs))
            return E_INVALIDARG;
        const CrossbarPin& pin = isInput ? InputPin(index) : OutputPin(index);
        *relatedIndex = pin.related;
        *physicalType = pin.physicalType;
        return S_OK;
    }

private:
    // Declared before pins_ because the pins hold its address: members are destroyed in reverse
    // order, so the pins go first.
    CCritSec lock_;
    std::shared_ptr<AnalogBoard> board_;
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

}  // namespace

HRESULT CreateCrossbarFilter(const std::string& deviceInstanceId, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    auto* f = new (std::nothrow) CKsCrossbar(deviceInstanceId);
    if (!f)
        return E_OUTOFMEMORY;
    // GetInterface adds the reference that the caller then owns and must release.
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

}  // namespace ks
