/*
 * Builds the capture filters for video, MPEG, board audio and sound cards, and registers their
 * factories while the program's static objects are set up. CreateCaptureFilter picks a filter
 * class by kind, and the constructor then lays out the pins: inputs go into inputs_, while output
 * streams attach themselves. Filters hold little state of their own. TV format, picture controls
 * and line switches live in the AnalogBoard obtained for the device instance id, so a change made
 * through one interface reaches the streams that read the same board.
 */
#include "platform/ks/CaptureDevices.h"

#include "platform/ks/CaptureDevices_p.h"
#include "platform/ks/Crossbar.h"
#include "platform/ks/DeviceFilterFactory.h"
#include "platform/ks/TeletextFeedService.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

namespace ks {

namespace {

// Exact, case-sensitive match: a profile entry "VBI" would not switch on the "vbi" stream.
bool Has(const std::vector<std::string>& outputs, std::string_view name)
{
    return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

// Joins what is being received with the audio source the board currently selects. Streams call it
// through a function, so a routing change is heard without rebuilding the filter.
machine::SoundScene BoardSound(const AnalogBoard& board, const machine::AnalogReading& reading)
{
    return machine::SoundSceneOf(reading, board.AudioSource());
}

// ---- Video capture (uncompressed and MPEG) ----------------------------------------------------

class CAnalogCaptureFilter final : public CCaptureFilterBase, public IAMAnalogVideoDecoder, public IAMVideoProcAmp {
public:
    // Pins are numbered in the order they are created here, so moving a block renumbers the pins
    // that applications see.
    CAnalogCaptureFilter(const std::string& deviceInstanceId, std::vector<std::string> outputs, bool encoder)
        : CCaptureFilterBase(encoder ? "MPEG capture" : "Video capture", encoder ? CLSID_KsMpegCapture : CLSID_KsVideoCapture),
          board_(AnalogBoard::Of(deviceInstanceId))
    {
        // A profile that names no outputs gets the full default list rather than a filter without
        // streams.
        if (outputs.empty())
            outputs.assign(std::begin(machine::kCaptureOutputNames), std::end(machine::kCaptureOutputNames));
        // The encoder's outputs are fixed, so this replaces whatever was passed in or defaulted
        // above. It has to come before the audio test below.
        if (encoder)
            outputs = {"capture", "preview", "audio"};
        const bool audio = Has(outputs, "audio");
        HRESULT hr = S_OK;
        inputs_.push_back(std::make_unique<CKsWireInputPin>(this, pStateLock(), &hr, "Analog Video In", MEDIATYPE_AnalogVideo,
                                                            PIN_CATEGORY_ANALOGVIDEOIN,
                                                            BoardMedium(deviceInstanceId, BoardWire::DecoderVideo)));
        // The audio input exists only together with the audio output; without it the filter has a
        // single input.
        if (audio)
            inputs_.push_back(std::make_unique<CKsWireInputPin>(this, pStateLock(), &hr, "Analog Audio In",
                                                                MEDIATYPE_AnalogAudio, GUID_NULL,
                                                                BoardMedium(deviceInstanceId, BoardWire::DecoderAudio)));
        // The streams add themselves to the filter, which owns them.
        if (encoder) {
            // Both encoder streams hold this one object, so a format set on either is the format
            // of both.
            auto format = std::make_shared<EncoderFormat>();
            // Lets one encoder stream bring its sibling in line after a format change. The caller
            // passes itself as `except` to be skipped, and the cast passes over the audio stream.
            // Capturing `this` relies on the streams not outliving the filter that owns them.
            auto follow = [this](CEncoderStream* except) {
                for (CSourceStream* s : m_paStreams)
                    if (auto* e = dynamic_cast<CEncoderStream*>(s); e && e != except)
                        e->FollowFormat();
            };
            new CEncoderStream(this, &hr, "Capture", PIN_CATEGORY_CAPTURE, board_, format, follow);
            new CEncoderStream(this, &hr, "Preview", PIN_CATEGORY_PREVIEW, board_, format, follow);
        } else {
            // The order of these tests fixes the pin order, not the order in the profile:
            // {"preview", "capture"} still yields Capture first.
            if (Has(outputs, "capture"))
                new CVideoStream(this, &hr, "Capture", PIN_CATEGORY_CAPTURE, board_);
            if (Has(outputs, "preview"))
                new CVideoStream(this, &hr, "Preview", PIN_CATEGORY_PREVIEW, board_);
            if (Has(outputs, "vbi")) {
                new CVbiStream(this, &hr, board_);
                // Starts as soon as the filter is created, before the VBI pin is connected or the
                // graph runs.
                StartTeletextFeedService(deviceInstanceId);
            }
        }
        if (audio) {
            // A local copy lets the lambda share ownership of the board instead of reaching it
            // through the filter's `this`.
            auto board = board_;
            new CAudioStream(this, &hr, "Audio", [board](const machine::AnalogReading& r) { return BoardSound(*board, r); });
        }
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IAMAnalogVideoDecoder::kIid)
            return GetInterface(static_cast<IAMAnalogVideoDecoder*>(this), object);
        if (iid == IAMVideoProcAmp::kIid)
            return GetInterface(static_cast<IAMVideoProcAmp*>(this), object);
        return CCaptureFilterBase::NonDelegatingQueryInterface(iid, object);
    }

    // IAMAnalogVideoDecoder
    HRESULT get_AvailableTVFormats(LONG* formats) override
    {
        if (!formats)
            return E_POINTER;
        *formats = kDecoderTvFormats;
        return S_OK;
    }
    HRESULT put_TVFormat(LONG format) override
    {
        // Takes exactly one supported standard. 0 is refused, and so is a mask such as 0x3, which
        // has two bits set, because the decoder can only be set to one at a time.
        if (format == 0 || (format & ~kDecoderTvFormats) || std::popcount(static_cast<ULONG>(format)) != 1)
            return E_INVALIDARG;
        // Changes the board itself, so other filter instances on the same device see the new
        // standard too.
        board_->SetTvFormat(format);
        return S_OK;
    }
    HRESULT get_TVFormat(LONG* format) override
    {
        if (!format)
            return E_POINTER;
        *format = board_->TvFormat();
        return S_OK;
    }
    HRESULT get_HorizontalLocked(LONG* locked) override
    {
        if (!locked)
            return E_POINTER;
        // Inputs other than the tuner report a lock unconditionally. For the tuner, the reception
        // must be in TV mode with a locked picture. The single snapshot keeps all three tests on
        // the same moment.
        const machine::AnalogReading r = CurrentReading();
        *locked = r.videoInput != machine::AnalogVideoInput::Tuner || (r.mode == machine::AnalogMode::Tv && r.pictureLocked);
        return S_OK;
    }
    HRESULT get_NumberOfLines(LONG* lines) override
    {
        if (!lines)
            return E_POINTER;
        *lines = LinesOfTvFormat(board_->TvFormat());
        return S_OK;
    }

    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) override
    {
        if (!min || !max || !step || !defaultValue || !capsFlags)
            return E_POINTER;
        // The property number indexes kProcAmpRanges directly, so the bounds check has to come
        // before the lookup.
        if (property < 0 || property >= kProcAmpProperties)
            return E_PROP_ID_UNSUPPORTED;
        const ProcAmpRange& r = kProcAmpRanges[static_cast<std::size_t>(property)];
        *min = r.min;
        *max = r.max;
        *step = r.step;
        *defaultValue = r.defaultValue;
        *capsFlags = VideoProcAmp_Flags_Manual;
        return S_OK;
    }
    HRESULT Set(LONG property, LONG value, LONG flags) override
    {
        if (property < 0 || property >= kProcAmpProperties)
            return E_PROP_ID_UNSUPPORTED;
        const ProcAmpRange& r = kProcAmpRanges[static_cast<std::size_t>(property)];
        // Values must lie on the grid counted from the minimum: a range starting at 0 in steps of
        // 8 would take 16 and refuse 20. Automatic control is refused, matching the manual-only
        // flag that GetRange reports.
        if (flags != VideoProcAmp_Flags_Manual || value < r.min || value > r.max || (value - r.min) % r.step != 0)
            return E_INVALIDARG;
        board_->SetProcAmp(property, value);
        return S_OK;
    }
    HRESULT Get(LONG property, LONG* value, LONG* flags) override
    {
        if (!value || !flags)
            return E_POINTER;
        if (property < 0 || property >= kProcAmpProperties)
            return E_PROP_ID_UNSUPPORTED;
        *value = board_->ProcAmp().values[static_cast<std::size_t>(property)];
        *flags = VideoProcAmp_Flags_Manual;
        return S_OK;
    }

private:
    // Shared with the streams, which keep their own references to the same board.
    std::shared_ptr<AnalogBoard> board_;
};

// ---- Audio capture ---------------------------------------------------------------------------

// A sound card's input line: recorded or not.
class CMixerLinePin final : public CKsPin<CBaseInputPin>, public IAMAudioInputMixer {
public:
    // `line` is the number under which the card keeps this input's switch. It has to match the
    // pin's place in kSoundCardLines.
    CMixerLinePin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name, std::shared_ptr<AnalogBoard> card,
                  int line)
        : CKsPin(GUID_NULL, REGPINMEDIUM{}, "mixer line", filter, lock, hr, name), card_(std::move(card)), line_(line)
    {
    }
    // CKsPin and IAMAudioInputMixer each bring in the IUnknown methods. These overrides serve
    // both, so a reference taken through either interface counts on the same pin.
    HRESULT QueryInterface(REFIID iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return NonDelegatingAddRef(); }
    ULONG Release() override { return NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IAMAudioInputMixer::kIid)
            return GetInterface(static_cast<IAMAudioInputMixer*>(this), object);
        return CKsPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type && type->majortype == MEDIATYPE_AnalogAudio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Samples are accepted and dropped, since the output stream makes its sound from the reception
    // and not from this pin's data.
    HRESULT Receive(IMediaSample*) override { return S_OK; }
    HRESULT put_Enable(BOOL enable) override
    {
        // The switch is kept on the card and not in the pin, which is how the output stream can
        // test it.
        card_->SetLineEnabled(line_, enable != FALSE);
        return S_OK;
    }
    HRESULT get_Enable(BOOL* enable) override
    {
        if (!enable)
            return E_POINTER;
        *enable = card_->LineEnabled(line_) ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<AnalogBoard> card_;
    int line_;
};

// Serves two devices with one class: a board's audio device always plays that board's sound, while
// a sound card plays it only through its line input.
class CAudioCaptureFilter final : public CCaptureFilterBase {
public:
    CAudioCaptureFilter(const std::string& deviceInstanceId, bool soundCard)
        : CCaptureFilterBase(soundCard ? "Sound capture" : "Audio capture", soundCard ? CLSID_KsSoundCapture : CLSID_KsAudioCapture)
    {
        HRESULT hr = S_OK;
        auto board = AnalogBoard::Of(deviceInstanceId);
        if (!soundCard) {
            inputs_.push_back(std::make_unique<CKsWireInputPin>(this, pStateLock(), &hr, "Analog Audio In",
                                                                MEDIATYPE_AnalogAudio, GUID_NULL, REGPINMEDIUM{}));
            new CAudioStream(this, &hr, "Capture", [board](const machine::AnalogReading& r) { return BoardSound(*board, r); });
            // The board's audio device has no line switches, so everything below applies to the
            // sound card alone.
            return;
        }
        // Counts along with the names, giving "CD Audio" 0 and "Line In" 3, the value of
        // kSoundCardLineIn. Reordering the names without changing that constant would make the
        // stream test the wrong switch.
        int line = 0;
        for (const char* name : kSoundCardLines)
            inputs_.push_back(std::make_unique<CMixerLinePin>(this, pStateLock(), &hr, name, board, line++));
        new CAudioStream(this, &hr, "Capture", [board](const machine::AnalogReading& r) {
            // Looked up on each call, so the card follows whichever board feeds the line at that
            // moment. With no such board, or with Line In off, the result is an empty scene; the
            // other three lines add no sound even when enabled.
            auto source = AnalogBoard::LineSourceBoard();
            if (!source || !board->LineEnabled(kSoundCardLineIn))
                return machine::SoundScene{};
            return BoardSound(*source, r);
        });
    }
};

// Creates the filter and hands it out through GetInterface, which takes the reference that the
// caller must release. Failed allocation of the object gives E_OUTOFMEMORY.
template <class Filter, class... Args>
HRESULT Make(IBaseFilter** out, Args&&... args)
{
    auto* f = new (std::nothrow) Filter(std::forward<Args>(args)...);
    if (!f)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(out));
}

// The constructor does the work, and the one global instance runs it during static initialisation.
// RegisterDeviceFilterFactory therefore has to work before main starts.
struct Registration {
    Registration()
    {
        // One function serves four kinds because CreateCaptureFilter switches on the kind again.
        // The crossbar has its own maker and needs only the device id.
        auto capture = [](const machine::FilterSpec& f, const std::string& id, IBaseFilter** out) {
            return CreateCaptureFilter(f, id, out);
        };
        RegisterDeviceFilterFactory(machine::FilterKind::VideoCapture, CLSID_KsVideoCapture, capture);
        RegisterDeviceFilterFactory(machine::FilterKind::MpegCapture, CLSID_KsMpegCapture, capture);
        RegisterDeviceFilterFactory(machine::FilterKind::AudioCapture, CLSID_KsAudioCapture, capture);
        RegisterDeviceFilterFactory(machine::FilterKind::SoundCapture, CLSID_KsSoundCapture, capture);
        RegisterDeviceFilterFactory(machine::FilterKind::Crossbar, CLSID_KsCrossbar,
                                    [](const machine::FilterSpec&, const std::string& id, IBaseFilter** out) {
                                        return CreateCrossbarFilter(id, out);
                                    });
    }
} g_registration;

}  // namespace

// Clears `out` before choosing, so an unsupported kind leaves the caller with null and not an old
// pointer.
HRESULT CreateCaptureFilter(const machine::FilterSpec& filter, const std::string& deviceInstanceId, IBaseFilter** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    switch (filter.kind) {
    case machine::FilterKind::VideoCapture:
        return Make<CAnalogCaptureFilter>(out, deviceInstanceId, filter.outputs, false);
    case machine::FilterKind::MpegCapture:
        // The list stays empty because the constructor sets the encoder's outputs itself.
        return Make<CAnalogCaptureFilter>(out, deviceInstanceId, std::vector<std::string>{}, true);
    case machine::FilterKind::AudioCapture:
        return Make<CAudioCaptureFilter>(out, deviceInstanceId, false);
    case machine::FilterKind::SoundCapture:
        return Make<CAudioCaptureFilter>(out, deviceInstanceId, true);
    // Crossbar specifications end up here too, as they are made by CreateCrossbarFilter.
    default:
        return E_INVALIDARG;
    }
}

}  // namespace ks
