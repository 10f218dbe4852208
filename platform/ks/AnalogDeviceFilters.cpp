/*
 * Builds the crossbar, video capture and audio capture filters of a simulated analog board from
 * tables of pins. A static object registers one factory for the three filter kinds; the factory
 * calls CreateAnalogDeviceFilter, which picks the table and class id, and Make constructs the
 * filter and hands out its IBaseFilter. The pins carry names, directions and media types so that a
 * graph can be connected, while samples that reach an input are dropped.
 */
#include "platform/ks/AnalogDeviceFilters.h"

#include "platform/ks/DeviceFilterFactory.h"

#include "platform/dshow/BasePin.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FixedTypePin.h"

#include <memory>
#include <vector>

namespace ks {

namespace {

using machine::FilterKind;

// The smallest buffer size that is not zero, since the output pins here add no content of their
// own.
constexpr LONG kQuietBufferBytes = 1;

// One row of a pin table. The GUIDs are held by address, which lets the tables be constexpr.
struct PinSpec {
    const char* name;
    PIN_DIRECTION direction;
    const GUID* major;
    const GUID* sub;  // GUID_NULL: any subtype (inputs)
};

// Row order is part of the contract: it becomes the pin order of the filter, inputs first. Within
// the inputs, row 0 is the video tuner and row 3 the audio tuner.
constexpr PinSpec kCrossbarPins[] = {
    {"Video Tuner In", PINDIR_INPUT, &MEDIATYPE_AnalogVideo, &GUID_NULL},
    {"Video Composite In", PINDIR_INPUT, &MEDIATYPE_AnalogVideo, &GUID_NULL},
    {"Video SVideo In", PINDIR_INPUT, &MEDIATYPE_AnalogVideo, &GUID_NULL},
    {"Audio Tuner In", PINDIR_INPUT, &MEDIATYPE_AnalogAudio, &GUID_NULL},
    {"Audio Line In", PINDIR_INPUT, &MEDIATYPE_AnalogAudio, &GUID_NULL},
    {"Video Decoder Out", PINDIR_OUTPUT, &MEDIATYPE_AnalogVideo, &GUID_NULL},
    {"Audio Decoder Out", PINDIR_OUTPUT, &MEDIATYPE_AnalogAudio, &GUID_NULL},
};
constexpr PinSpec kVideoCapturePins[] = {
    {"Analog Video In", PINDIR_INPUT, &MEDIATYPE_AnalogVideo, &GUID_NULL},
    {"Capture", PINDIR_OUTPUT, &MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
    {"VBI", PINDIR_OUTPUT, &MEDIATYPE_VBI, &MEDIASUBTYPE_RAW_VBI},
};
constexpr PinSpec kAudioCapturePins[] = {
    {"Analog Audio In", PINDIR_INPUT, &MEDIATYPE_AnalogAudio, &GUID_NULL},
    {"Capture", PINDIR_OUTPUT, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
};

// An input pin that offers and checks the single media type of its table row, through type_.
class CQuietInputPin final : public CBaseInputPin {
public:
    CQuietInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const PinSpec& spec)
        : CBaseInputPin("Analog input", filter, lock, hr, spec.name), type_{*spec.major, *spec.sub}
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return type_.Check(type); }
    HRESULT GetMediaType(int position, CMediaType* type) override { return type_.Get(position, type); }
    // Accepts and discards the sample; S_OK tells the upstream filter to carry on.
    HRESULT Receive(IMediaSample*) override { return S_OK; }

private:
    dshow::FixedMediaType type_;
};

class CQuietOutputPin final : public CFixedTypeOutputPin {
public:
    CQuietOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const PinSpec& spec)
        : CFixedTypeOutputPin("Analog output", filter, lock, hr, spec.name, {*spec.major, *spec.sub}, kQuietBufferBytes)
    {
    }
};

// A filter whose pins come entirely from a table. It owns them, and GetPin lends out plain
// pointers that end with the filter.
class CAnalogDeviceFilter final : public CBaseFilter {
public:
    // Taking the array by reference keeps its length N in the type, so the loop covers each row
    // without a separate count.
    template <std::size_t N>
    CAnalogDeviceFilter(const char* name, REFCLSID clsid, const PinSpec (&pins)[N]) : CBaseFilter(name, &lock_, clsid)
    {
        HRESULT hr = S_OK;
        // Pins are appended in table order, so a pin's index equals its row: index 5 of the
        // crossbar is "Video Decoder Out".
        for (const auto& p : pins) {
            if (p.direction == PINDIR_INPUT)
                pins_.push_back(std::make_unique<CQuietInputPin>(this, &lock_, &hr, p));
            else
                pins_.push_back(std::make_unique<CQuietOutputPin>(this, &lock_, &hr, p));
        }
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int index) override
    {
        // An index outside the list gives null, and the sign is tested before the cast to an
        // unsigned type.
        return index >= 0 && index < static_cast<int>(pins_.size()) ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    // Declared before pins_ because the pins hold its address: members are destroyed in reverse
    // order, so the pins go first.
    CCritSec lock_;
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

template <std::size_t N>
HRESULT Make(const char* name, REFCLSID clsid, const PinSpec (&pins)[N], IBaseFilter** filter)
{
    // The nothrow form returns null when the filter's own allocation fails, which becomes an
    // HRESULT instead of an exception crossing the COM boundary.
    auto* f = new (std::nothrow) CAnalogDeviceFilter(name, clsid, pins);
    if (!f)
        return E_OUTOFMEMORY;
    // GetInterface adds the reference that the caller then owns and must release.
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

// Its constructor runs during static initialisation, so the factories are registered without an
// explicit call. The instance id is ignored, since these filters depend on the kind alone.
struct Registration {
    Registration()
    {
        auto factory = [](const machine::FilterSpec& f, const std::string&, IBaseFilter** out) {
            return CreateAnalogDeviceFilter(f.kind, out);
        };
        RegisterDeviceFilterFactory(FilterKind::Crossbar, CLSID_KsCrossbarFilter, factory);
        RegisterDeviceFilterFactory(FilterKind::VideoCapture, CLSID_KsVideoCaptureFilter, factory);
        RegisterDeviceFilterFactory(FilterKind::AudioCapture, CLSID_KsAudioCaptureFilter, factory);
    }
} g_registration;

}  // namespace

HRESULT CreateAnalogDeviceFilter(FilterKind kind, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    // The output pointer is already null here, so a kind outside these three returns E_INVALIDARG
    // with nothing to release.
    switch (kind) {
    case FilterKind::Crossbar:
        return Make("Crossbar", CLSID_KsCrossbarFilter, kCrossbarPins, filter);
    case FilterKind::VideoCapture:
        return Make("Video capture", CLSID_KsVideoCaptureFilter, kVideoCapturePins, filter);
    case FilterKind::AudioCapture:
        return Make("Audio capture", CLSID_KsAudioCaptureFilter, kAudioCapturePins, filter);
    default:
        return E_INVALIDARG;
    }
}

}  // namespace ks
