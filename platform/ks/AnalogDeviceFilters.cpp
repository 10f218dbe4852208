#include "platform/ks/AnalogDeviceFilters.h"

#include "platform/ks/DeviceFilterFactory.h"
#include "platform/ks/KsPins.h"

#include "platform/dshow/Errors.h"

#include <memory>
#include <vector>

namespace ks {

namespace {

using machine::FilterKind;

struct PinSpec {
    const char* name;
    PIN_DIRECTION direction;
    const GUID* major;
    BoardWire wire;
};

constexpr PinSpec kTunerPins[] = {
    {"Analog Video", PINDIR_OUTPUT, &MEDIATYPE_AnalogVideo, BoardWire::TunerVideo},
    {"Analog Audio", PINDIR_OUTPUT, &MEDIATYPE_AnalogAudio, BoardWire::TunerAudio},
};
constexpr PinSpec kTvAudioPins[] = {
    {"TVAudio In", PINDIR_INPUT, &MEDIATYPE_AnalogAudio, BoardWire::TunerAudio},
    {"TVAudio Out", PINDIR_OUTPUT, &MEDIATYPE_AnalogAudio, BoardWire::TvAudioOut},
};

class CAnalogDeviceFilter final : public CBaseFilter {
public:
    template <std::size_t N>
    CAnalogDeviceFilter(const char* name, REFCLSID clsid, const PinSpec (&pins)[N], const std::string& deviceInstanceId)
        : CBaseFilter(name, &lock_, clsid)
    {
        HRESULT hr = S_OK;
        for (const auto& p : pins) {
            const REGPINMEDIUM medium = BoardMedium(deviceInstanceId, p.wire);
            if (p.direction == PINDIR_INPUT)
                pins_.push_back(std::make_unique<CKsWireInputPin>(this, &lock_, &hr, p.name, *p.major, GUID_NULL, medium));
            else
                pins_.push_back(std::make_unique<CKsWireOutputPin>(this, &lock_, &hr, p.name, *p.major, medium));
        }
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int index) override
    {
        return index >= 0 && index < static_cast<int>(pins_.size()) ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    CCritSec lock_;
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

template <std::size_t N>
HRESULT Make(const char* name, REFCLSID clsid, const PinSpec (&pins)[N], const std::string& deviceInstanceId,
             IBaseFilter** filter)
{
    auto* f = new (std::nothrow) CAnalogDeviceFilter(name, clsid, pins, deviceInstanceId);
    if (!f)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

struct Registration {
    Registration()
    {
        auto factory = [](const machine::FilterSpec& f, const std::string& deviceInstanceId, IBaseFilter** out) {
            return CreateAnalogDeviceFilter(f.kind, deviceInstanceId, out);
        };
        RegisterDeviceFilterFactory(FilterKind::AnalogTvTuner, CLSID_KsTvTunerFilter, factory);
        RegisterDeviceFilterFactory(FilterKind::TvAudio, CLSID_KsTvAudioFilter, factory);
    }
} g_registration;

}  // namespace

HRESULT CreateAnalogDeviceFilter(FilterKind kind, const std::string& deviceInstanceId, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    switch (kind) {
    case FilterKind::AnalogTvTuner:
        return Make("TV tuner", CLSID_KsTvTunerFilter, kTunerPins, deviceInstanceId, filter);
    case FilterKind::TvAudio:
        return Make("TV audio", CLSID_KsTvAudioFilter, kTvAudioPins, deviceInstanceId, filter);
    default:
        return E_INVALIDARG;
    }
}

}  // namespace ks
