// The TV tuner and TV audio device filters of the simulated boards. They tune the board's
// analog reception (AnalogFrontEnd.h) the way their driver does: the tuner through the tuner
// property set (standard, frequency, status) and IAMTVTuner (mode, FM frequency, country,
// signal), the audio through IAMTVAudio (the sound played). Their pins stand on the board's
// wires to the crossbar (KsPins.h), so the capture graph builder brings them in front of
// it; nothing streams through them.
//
// Every object of a device shares the device's reception; the country code is an object's.
// Each call that reaches the driver leaves a line in the debug output ("KS TV tuner ...:").
#include "platform/ks/AnalogDeviceFilters.h"
#include "platform/ks/DeviceFilterFactory.h"
#include "platform/ks/KsPins.h"
#include "platform/ks/TvTunerInterfaces.h"

#include "platform/core/Debug.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Errors.h"
#include "platform/machine/Machine.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace ks {

namespace {

using machine::AnalogMode;
using machine::AnalogSound;
using machine::AnalogTvStandard;

// Both modes as one bit set, 1 | 2 = 3, which GetAvailableModes hands out unchanged.
constexpr LONG kTunerModes = AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO;
// Any value but 0 tells a reader of the status block that the tuner is not locked; this is the one
// Get reports.
constexpr DWORD kNotLockedPllOffset = 1;

// Tuner standard numbers (the analog video standard codes 1 to 20) by what they demodulate.
struct StandardNumber {
    DWORD number;
    AnalogTvStandard standard;
};
// Searched by number only. Several numbers share a standard, so a standard cannot be turned back
// into the number that set it. A number without a row, such as 0 or 21, makes Set fail with
// E_INVALIDARG.
constexpr StandardNumber kStandardNumbers[] = {
    {1, AnalogTvStandard::MN},  {2, AnalogTvStandard::MN},  {3, AnalogTvStandard::MN},  {4, AnalogTvStandard::B},
    {5, AnalogTvStandard::DK},  {6, AnalogTvStandard::GH},  {7, AnalogTvStandard::GH},  {8, AnalogTvStandard::I},
    {9, AnalogTvStandard::MN},  {10, AnalogTvStandard::MN}, {11, AnalogTvStandard::MN}, {12, AnalogTvStandard::B},
    {13, AnalogTvStandard::DK}, {14, AnalogTvStandard::GH}, {15, AnalogTvStandard::GH}, {16, AnalogTvStandard::DK},
    {17, AnalogTvStandard::DK}, {18, AnalogTvStandard::L},  {19, AnalogTvStandard::L1}, {20, AnalogTvStandard::MN},
};

struct SoundMode {
    LONG mode;
    AnalogSound sound;
};
// Read both ways: put_TVAudioMode searches by mode, get_TVAudioMode by sound. Keep each mode and
// each sound in a single row, or the two would no longer answer alike.
constexpr SoundMode kSoundModes[] = {
    {AMTVAUDIO_MODE_MONO, AnalogSound::Mono},       {AMTVAUDIO_MODE_STEREO, AnalogSound::Stereo},
    {AMTVAUDIO_MODE_LANG_A, AnalogSound::ChannelA}, {AMTVAUDIO_MODE_LANG_B, AnalogSound::ChannelB},
    {AMTVAUDIO_MODE_LANG_C, AnalogSound::ChannelC},
};

// Fetched anew for each call instead of being kept in the filters. The returned pointer holds the
// front end alive while the caller uses it.
std::shared_ptr<machine::AnalogFrontEnd> Reception()
{
    return machine::Machine::Instance().Analog();
}

// Copies the bytes because a caller's property block need not be aligned for a DWORD. The bounds
// are not checked here: the caller must have made sure that offset + 4 bytes exist.
DWORD Load32(const void* block, DWORD offset)
{
    DWORD v;
    std::memcpy(&v, static_cast<const BYTE*>(block) + offset, sizeof v);
    return v;
}

void Store32(void* block, DWORD offset, DWORD v)
{
    std::memcpy(static_cast<BYTE*>(block) + offset, &v, sizeof v);
}

// Holds plain pointers to the name and the major type, so a spec must refer to objects that live
// on, as the constant tables below do.
struct PinSpec {
    const char* name;
    PIN_DIRECTION direction;
    const GUID* major;
    BoardWire wire;
};

// A device filter with fixed analog pins.
class CAnalogPinsFilter : public CBaseFilter {
public:
    // N is deduced from the table, so the pin count cannot differ from it. The pins are made in
    // table order, and that order is the index GetPin takes.
    template <std::size_t N>
    CAnalogPinsFilter(const char* objectName, REFCLSID clsid, const PinSpec (&pins)[N], std::string friendlyName,
                      const std::string& deviceInstanceId)
        : CBaseFilter(objectName, &lock_, clsid), friendlyName_(std::move(friendlyName))
    {
        HRESULT hr = S_OK;
        for (const auto& p : pins) {
            // The medium is made from the board's instance id and the wire. The tuner's audio
            // output and the TV audio filter's input both name TunerAudio, so on one board they
            // get the same medium, which marks them as belonging together.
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
        // A negative index or one past the end gives null. The filter keeps ownership of the pin;
        // the list does not change after construction, so the pointer holds as long as the filter
        // does.
        return index >= 0 && index < static_cast<int>(pins_.size()) ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

protected:
    CCritSec lock_;
    std::string friendlyName_;

private:
    // Declared after lock_, so the pins are destroyed first, while the lock they were given still
    // exists.
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

// The row order is the pin index: 0 is the picture, 1 the sound.
constexpr PinSpec kTunerPins[] = {
    {"Analog Video", PINDIR_OUTPUT, &MEDIATYPE_AnalogVideo, BoardWire::TunerVideo},
    {"Analog Audio", PINDIR_OUTPUT, &MEDIATYPE_AnalogAudio, BoardWire::TunerAudio},
};
constexpr PinSpec kTvAudioPins[] = {
    {"TVAudio In", PINDIR_INPUT, &MEDIATYPE_AnalogAudio, BoardWire::TunerAudio},
    {"TVAudio Out", PINDIR_OUTPUT, &MEDIATYPE_AnalogAudio, BoardWire::TvAudioOut},
};

// Only mode_ and country_ belong to the object; frequency, standard and lock state are read from
// the shared reception at each call. Two filters of one device therefore see each other's tuning
// but not each other's country code.
class CKsTvTunerFilter final : public CAnalogPinsFilter, public IAMTVTuner, public IKsPropertySet {
public:
    CKsTvTunerFilter(std::string friendlyName, const std::string& deviceInstanceId)
        : CAnalogPinsFilter("TV tuner", CLSID_KsTvTunerFilter, kTunerPins, std::move(friendlyName), deviceInstanceId),
          mode_(Reception()->Reading().mode == AnalogMode::FmRadio ? AMTUNER_MODE_FM_RADIO : AMTUNER_MODE_TV)
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The casts pick the base whose method table the caller expects. IAMTVTuner and
        // IKsPropertySet are separate bases of this object, so their addresses differ and a plain
        // `this` would not do.
        if (iid == IAMTVTuner::kIid)
            return GetInterface(static_cast<IAMTVTuner*>(this), object);
        if (iid == IKsPropertySet::kIid)
            return GetInterface(static_cast<IKsPropertySet*>(this), object);
        return CAnalogPinsFilter::NonDelegatingQueryInterface(iid, object);
    }

    // IAMTVTuner
    HRESULT put_Channel(LONG channel, LONG, LONG) override
    {
        auto reception = Reception();
        // Tested before the value, so in TV mode even a channel of 0 gives E_NOTIMPL rather than
        // E_INVALIDARG.
        if (reception->Reading().mode != AnalogMode::FmRadio)
            return E_NOTIMPL;
        // Must come before the cast to unsigned below, which would turn -1 into a frequency of
        // 4294967295 Hz. A valid example is 98500000 for 98.5 MHz.
        if (channel <= 0)
            return E_INVALIDARG;
        Log("FM frequency %d", channel);
        reception->SetTuning(AnalogMode::FmRadio, static_cast<std::uint32_t>(channel));
        return S_OK;
    }
    HRESULT get_Channel(LONG* channel, LONG* videoSubChannel, LONG* audioSubChannel) override
    {
        // All three pointers are required, although the two subchannels are always 0. The channel
        // is the frequency in Hz in TV mode too, where put_Channel does not accept one.
        if (!channel || !videoSubChannel || !audioSubChannel)
            return E_POINTER;
        *channel = static_cast<LONG>(Reception()->Reading().frequencyHz);
        *videoSubChannel = 0;
        *audioSubChannel = 0;
        return S_OK;
    }
    HRESULT put_CountryCode(LONG countryCode) override
    {
        Log("country code %d", countryCode);
        // The code is only remembered for get_CountryCode; it changes nothing in the reception.
        std::scoped_lock lock(mutex_);
        country_ = countryCode;
        return S_OK;
    }
    HRESULT get_CountryCode(LONG* countryCode) override
    {
        if (!countryCode)
            return E_POINTER;
        std::scoped_lock lock(mutex_);
        *countryCode = country_;
        return S_OK;
    }
    HRESULT SignalPresent(LONG* strength) override
    {
        if (!strength)
            return E_POINTER;
        *strength = Locked(Reception()->Reading()) ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    // The driver switches the tuner only when the mode changes: asked for the mode it was last
    // set to (through this object, or what the reception was when the object was made), it
    // leaves the reception as it is, also when the chip's own radio switch has changed it since.
    HRESULT put_Mode(AMTunerModeType mode) override
    {
        // AMTUNER_MODE_DEFAULT (0) is refused as well: a caller has to name TV or FM.
        if (mode != AMTUNER_MODE_TV && mode != AMTUNER_MODE_FM_RADIO)
            return E_INVALIDARG;
        {
            // The lock covers just the compare and the store, so that the log call and the switch
            // of the reception run without it.
            std::scoped_lock lock(mutex_);
            // An example of the rule above: mode_ is TV and the chip's switch has since selected
            // FM. put_Mode(TV) returns S_OK here, the reception stays on FM, and get_Mode goes on
            // reporting FM.
            if (mode == mode_)
                return S_OK;
            mode_ = mode;
        }
        Log("mode %d", static_cast<LONG>(mode));
        Reception()->SetMode(mode == AMTUNER_MODE_FM_RADIO ? AnalogMode::FmRadio : AnalogMode::Tv);
        return S_OK;
    }
    HRESULT get_Mode(AMTunerModeType* mode) override
    {
        // Answers from the reception, not from mode_, so the two can differ. Whatever is not FM
        // radio is reported as TV.
        if (!mode)
            return E_POINTER;
        *mode = Reception()->Reading().mode == AnalogMode::FmRadio ? AMTUNER_MODE_FM_RADIO : AMTUNER_MODE_TV;
        return S_OK;
    }
    HRESULT GetAvailableModes(LONG* modes) override
    {
        if (!modes)
            return E_POINTER;
        *modes = kTunerModes;
        return S_OK;
    }

    // IKsPropertySet
    HRESULT Set(REFGUID propertySet, DWORD property, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength) override
    {
        // Set and property are checked before the buffers, so an unsupported property is reported
        // as such whatever pointers come with it.
        if (propertySet != PROPSETID_TUNER)
            return E_PROP_SET_UNSUPPORTED;
        if (property != KSPROPERTY_TUNER_STANDARD && property != KSPROPERTY_TUNER_FREQUENCY)
            return E_PROP_ID_UNSUPPORTED;
        if (!propertyData)
            return E_POINTER;
        // The value ends at 24 + 4 = 28 bytes, so 27 are refused and longer blocks accepted. The
        // instance data is checked for consistency but never read.
        if (dataLength < kTunerBlockValueOffset + sizeof(DWORD) || (instanceLength != 0 && !instanceData))
            return E_INVALIDARG;
        const DWORD value = Load32(propertyData, kTunerBlockValueOffset);
        auto reception = Reception();
        if (property == KSPROPERTY_TUNER_STANDARD) {
            // The number 18, for example, selects standard L. With an unlisted number the loop
            // ends without a match, and nothing has been logged or changed.
            for (const auto& s : kStandardNumbers)
                if (s.number == value) {
                    Log("standard %u", value);
                    reception->SetStandard(s.standard);
                    return S_OK;
                }
            return E_INVALIDARG;
        }
        if (value == 0)
            return E_INVALIDARG;
        Log("frequency %u", value);
        // A frequency never switches between radio and television: FM stays FM, and any other mode
        // is tuned as TV. Changing over is left to put_Mode.
        const AnalogMode mode = reception->Reading().mode == AnalogMode::FmRadio ? AnalogMode::FmRadio : AnalogMode::Tv;
        reception->SetTuning(mode, value);
        return S_OK;
    }
    HRESULT Get(REFGUID propertySet, DWORD property, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength, DWORD* bytesReturned) override
    {
        // Cleared before the checks, so that a failing call reports 0 bytes.
        if (bytesReturned)
            *bytesReturned = 0;
        if (propertySet != PROPSETID_TUNER)
            return E_PROP_SET_UNSUPPORTED;
        if (property != KSPROPERTY_TUNER_STATUS)
            return E_PROP_ID_UNSUPPORTED;
        if (!propertyData || !bytesReturned)
            return E_POINTER;
        if (dataLength < kTunerStatusBlockBytes || (instanceLength != 0 && !instanceData))
            return E_INVALIDARG;
        // One reading serves all three words, so the frequency, lock and level in a block belong
        // to the same moment.
        const machine::AnalogReading r = Reception()->Reading();
        // The stores below fill only bytes 24 to 35 of the 40; without this the caller would get
        // its own old bytes back in the others.
        std::memset(propertyData, 0, kTunerStatusBlockBytes);
        Store32(propertyData, kTunerBlockValueOffset, r.frequencyHz);
        Store32(propertyData, kTunerStatusPllOffset, Locked(r) ? 0 : kNotLockedPllOffset);
        // The level is given only while locked, so a strength above 0 never appears beside a PLL
        // offset that says unlocked.
        Store32(propertyData, kTunerStatusStrengthOffset, static_cast<DWORD>(Locked(r) ? r.level : 0));
        *bytesReturned = kTunerStatusBlockBytes;
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID propertySet, DWORD property, DWORD* typeSupport) override
    {
        if (propertySet != PROPSETID_TUNER)
            return E_PROP_SET_UNSUPPORTED;
        if (!typeSupport)
            return E_POINTER;
        // Must agree with Set and Get: standard and frequency can only be set, the status only be
        // read.
        switch (property) {
        case KSPROPERTY_TUNER_STANDARD:
        case KSPROPERTY_TUNER_FREQUENCY:
            *typeSupport = KSPROPERTY_SUPPORT_SET;
            return S_OK;
        case KSPROPERTY_TUNER_STATUS:
            *typeSupport = KSPROPERTY_SUPPORT_GET;
            return S_OK;
        default:
            return E_PROP_ID_UNSUPPORTED;
        }
    }

private:
    // The one test behind SignalPresent and the status block. Radio counts as received when the
    // reading names a station (index 0 or higher), television when the picture is locked.
    static bool Locked(const machine::AnalogReading& r)
    {
        return r.mode == AnalogMode::FmRadio ? r.stationIndex >= 0 : r.pictureLocked;
    }
    template <class... Args>
    void Log(const char* format, Args... args)
    {
        // The friendly name goes in as an argument, not as part of the format, so a percent sign
        // in it is printed as it is. The arguments must match the placeholders in `format`.
        platform::DebugPrintf(("KS TV tuner \"%s\": " + std::string(format)).c_str(), friendlyName_.c_str(), args...);
    }

    // Guards country_ and mode_.
    std::mutex mutex_;
    LONG country_ = 0;
    AMTunerModeType mode_;
};

// Keeps no sound state of its own: selection and available modes come from the shared reception,
// so a mode set through one object is seen by the others.
class CKsTvAudioFilter final : public CAnalogPinsFilter, public IAMTVAudio {
public:
    CKsTvAudioFilter(std::string friendlyName, const std::string& deviceInstanceId)
        : CAnalogPinsFilter("TV audio", CLSID_KsTvAudioFilter, kTvAudioPins, std::move(friendlyName), deviceInstanceId)
    {
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IAMTVAudio::kIid)
            return GetInterface(static_cast<IAMTVAudio*>(this), object);
        return CAnalogPinsFilter::NonDelegatingQueryInterface(iid, object);
    }

    // Mono always; stereo, A and B, and C as the received signal carries them.
    HRESULT GetAvailableTVAudioModes(LONG* modes) override
    {
        if (!modes)
            return E_POINTER;
        // A stereo signal gives 0x1 | 0x2 = 0x3, one with two languages 0x1 | 0x10 | 0x20 = 0x31.
        const machine::AnalogReading r = Reception()->Reading();
        *modes = AMTVAUDIO_MODE_MONO | (r.stereoCarried ? AMTVAUDIO_MODE_STEREO : 0) |
                 (r.dualCarried ? AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B : 0) |
                 (r.channelCCarried ? AMTVAUDIO_MODE_LANG_C : 0);
        return S_OK;
    }
    HRESULT get_TVAudioMode(LONG* mode) override
    {
        if (!mode)
            return E_POINTER;
        // This is the sound asked for, not the one heard: with stereo selected and a mono signal
        // it still answers stereo.
        const AnalogSound selected = Reception()->Reading().soundSelected;
        for (const auto& m : kSoundModes)
            if (m.sound == selected)
                *mode = m.mode;
        return S_OK;
    }
    // One of the modes; the decoder plays it when the signal carries it, mono otherwise.
    HRESULT put_TVAudioMode(LONG mode) override
    {
        // Compares whole values, so a combination such as 0x30 (A and B together) is refused
        // although GetAvailableTVAudioModes can report both bits.
        for (const auto& m : kSoundModes)
            if (m.mode == mode) {
                platform::DebugPrintf("KS TV audio \"%s\": mode %d", friendlyName_.c_str(), mode);
                Reception()->SetSoundSelection(m.sound);
                return S_OK;
            }
        return E_INVALIDARG;
    }
};

template <class Filter>
HRESULT Make(const machine::FilterSpec& spec, const std::string& deviceInstanceId, IBaseFilter** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* f = new (std::nothrow) Filter(spec.friendlyName, deviceInstanceId);
    if (!f)
        return E_OUTOFMEMORY;
    // The reference that GetInterface adds belongs to the caller; Make keeps none itself.
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(out));
}

// The constructor registers both factories while static objects are initialised, so no code calls
// it by name. The lambdas capture nothing; all they need arrives as arguments.
struct Registration {
    Registration()
    {
        RegisterDeviceFilterFactory(machine::FilterKind::AnalogTvTuner, CLSID_KsTvTunerFilter,
                                    [](const machine::FilterSpec& f, const std::string& id, IBaseFilter** out) {
                                        return Make<CKsTvTunerFilter>(f, id, out);
                                    });
        RegisterDeviceFilterFactory(machine::FilterKind::TvAudio, CLSID_KsTvAudioFilter,
                                    [](const machine::FilterSpec& f, const std::string& id, IBaseFilter** out) {
                                        return Make<CKsTvAudioFilter>(f, id, out);
                                    });
    }
} g_registration;

}  // namespace

}  // namespace ks
