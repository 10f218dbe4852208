/*
 * Builds the DirectShow graph around two infinite tees, one for pictures and one for sound.
 * Preview feeds the tees and hangs the renderers on out 0; recording adds its encoder chain on out
 * 1, and time shift takes out 0 over from the renderers. Settings given by the Put methods wait in
 * m_ChainSettings and m_EncoderConfig and reach the filters while a chain is being built, with
 * m_dwCodec choosing the HT or the Cl way of handing them over. BuildCapture needs a stopped graph
 * with its tees in place, and ClearCapture takes the chain out again while the preview stays.
 */
#include "capture/713xCaptureGraph.h"

#include "capture/GraphHelpers.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/ui/MessageBox.h"

#include <cstring>

namespace nxcapture {

namespace {

constexpr const char* kDebugSwitch = "713xCapDebug";
constexpr const char* kInfTeeVideoName = "Infinite Tee Video";
constexpr const char* kInfTeeAudioName = "Infinite Tee Audio";
constexpr const char* kDeinterlaceFilterName = "Norvalix Deinterlace Filter";
constexpr const char* kUsbBoxCrossbarName = "TVBOX Crossbar";
constexpr const char* kRecordingEncoderName = "Norvalix Compressor";
constexpr const char* kProbeEncoderName = "NX_Compressor";
constexpr const char* kRestoredRendererName = "Video Mxi Rander";
constexpr const char* kHtVideoEncoderName = "HT MPEG Video Encoder";
constexpr const char* kUnsupportedCompressorText = "this Compressor Cann't Support,Please choose another one";
constexpr CLSID kDeinterlaceFilterClsid = MakeGuid("991A8A9F-A250-40E6-B3AC-5B40D9DA49A4");
constexpr TypeListing kCardTypes{1, 0, 0};
// Media times count in units of 100 nanoseconds, so ten million of them make a second;
// AvgTimePerFrame uses the same unit.
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
constexpr int kClMpeg1Type = 1;
constexpr int kClMpeg2Type = 2;
constexpr int kClModeConstrained = 2;
constexpr int kClModeUnconstrained = 0;
constexpr double kClDefaultFrameRate = 30.0;
constexpr int kTimeShiftMultiplexFormat = 2;
constexpr std::int32_t kTimeShiftChannels = 2;
// The tee outputs: the preview's, and the recording's beside it.
constexpr int kPreviewOutput = 0;
constexpr int kRecordingOutput = 1;

// The comparison is exact, case included, and a null name counts as no match. The answer decides
// whether CreateVideoEncoder goes by class id or by compressor name.
bool IsHtEncoderName(const char* name)
{
    return name && std::strcmp(name, kHtVideoEncoderName) == 0;
}

// Calls an HT interface method on `filter`: E_FAIL without the filter, the QueryInterface
// failure when it does not offer the interface.
template <class Interface, class Value>
HRESULT CallHt(IBaseFilter* filter, HRESULT (Interface::*call)(Value), Value value)
{
    ComPtr<Interface> target;
    const HRESULT hr = filter ? filter->QueryInterface(Interface::kIid, reinterpret_cast<void**>(&target)) : E_FAIL;
    // Value is deduced from the method pointer, so one template serves the getters, where it is a
    // pointer to fill, and the putters, where it is a plain number. The ComPtr gives the interface
    // back on return.
    return FAILED(hr) ? hr : (target.Get()->*call)(value);
}

}  // namespace

C713xCaptureGraph::C713xCaptureGraph(LONG tvFormat, int captureBoxMode) : CCaptureGraph(tvFormat, kCardTypes)
{
    // BuildVideoPreview reads this mode to choose between the two crossbars, so it has to be set
    // before a preview is built.
    m_nCaptureBoxMode = captureBoxMode;
    ReadDebugFlag(kDebugSwitch);
}

C713xCaptureGraph::~C713xCaptureGraph()
{
    m_CompressorList.clear();
    // Called here and not left to the base destructor: while this body runs, virtual calls still
    // reach this class's overrides, such as ReleaseGraphFilters, and the tee members are still
    // alive. In the base destructor neither would hold.
    ClearGraphs();
}

// ---- Stream formats -------------------------------------------------------------------------

HRESULT C713xCaptureGraph::SetStreamFormat(StreamSetting kind, int a, int b, const GUID* subtype, int pin)
{
    auto config = StreamConfig(pin);
    if (!config)
        return E_FAIL;
    // The current format is read, one setting is changed in it and the whole block is given back,
    // so what `kind` does not name stays as the device reported it. GetFormat allocates the block
    // and it belongs to this method, which is why the paths below run on to DeleteMediaType.
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = config->GetFormat(&type);
    // A call that succeeds without handing over a block is turned into E_FAIL, because the code
    // below reads through the pointer.
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    // Both the format type and the length are tested before the cast; a shorter block would be
    // read and written past its end.
    if (type->formattype == FORMAT_VideoInfo && type->pbFormat && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        switch (kind) {
        case StreamSetting::FrameRate:
            // `a` must not be zero here, which SetFrameRate makes sure of. The division drops the
            // remainder: 25 pictures a second give 400000 units, 30 give 333333.
            info->AvgTimePerFrame = kUnitsPerSecond / a;
            EventLogPrintf("Set Video Frame Rate");
            break;
        case StreamSetting::Size:
            info->bmiHeader.biWidth = a;
            info->bmiHeader.biHeight = b;
            EventLogPrintf("Set Video Size");
            break;
        case StreamSetting::Subtype:
            // `subtype` must point to a GUID for this kind; the other two kinds pass null and do
            // not touch it.
            type->subtype = *subtype;
            break;
        }
        // The device has the last word: when it refuses the changed format, its failure is what
        // the caller gets.
        hr = config->SetFormat(type);
    }
    DeleteMediaType(type);
    return hr;
}

HRESULT C713xCaptureGraph::SetFrameRate(int fps, int pin)
{
    // Zero would divide by zero in SetStreamFormat, and a negative rate would give a negative
    // picture time.
    if (fps <= 0)
        return E_INVALIDARG;
    return SetStreamFormat(StreamSetting::FrameRate, fps, 0, nullptr, pin);
}

HRESULT C713xCaptureGraph::GetFrameRate(int* fps, int pin)
{
    if (!fps)
        return E_POINTER;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = CurrentFormat(pin, &type);
    if (FAILED(hr))
        return hr;
    // CurrentFormat has succeeded by now, so the result is turned back to failure until a rate has
    // really been read. On E_FAIL `*fps` keeps what the caller had in it.
    hr = E_FAIL;
    // The rate is cut to a whole number, not rounded: a picture time of 333333 units gives 30, but
    // 333667, which is 29.97 pictures a second, gives 29. Code that compares rates has to allow
    // for that.
    if (type->formattype == FORMAT_VideoInfo && type->pbFormat && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        // A format without a picture time has no rate to tell.
        if (info->AvgTimePerFrame > 0) {
            *fps = static_cast<int>(kUnitsPerSecond / info->AvgTimePerFrame);
            hr = S_OK;
        }
    }
    DeleteMediaType(type);
    return hr;
}

HRESULT C713xCaptureGraph::SetVideoSize(int width, int height, int)
{
    // The caller's pin is ignored and the size goes to pin 0. SetVideoType does the same, while
    // SetFrameRate passes its pin on.
    return SetStreamFormat(StreamSetting::Size, width, height, nullptr, 0);
}

HRESULT C713xCaptureGraph::SetVideoType(const char* name, int)
{
    EventLogPrintf("Set Video Type");
    const auto subtype = SubtypeOfName(name ? name : "");
    // A name without a known subtype ends here, before the stream's format is read or changed.
    if (!subtype)
        return E_FAIL;
    // The pointer leads into the local optional. That is enough, because SetStreamFormat copies
    // the GUID into the media type before it returns.
    return SetStreamFormat(StreamSetting::Subtype, 0, 0, &*subtype, 0);
}

// ---- Compressors, multiplexer and audio settings -------------------------------------------

HRESULT C713xCaptureGraph::GetCompressCount(int* count)
{
    if (!count)
        return E_POINTER;
    // FindDevice is called here for its side effect, filling m_CompressorList, and so passes no
    // place for a filter. As long as the list has entries it is reused, and the devices are not
    // searched again on each call.
    if (m_CompressorList.empty())
        FindDevice(CLSID_VideoCompressorCategory, DeviceRule::CollectCompressors, "", nullptr);
    *count = static_cast<int>(m_CompressorList.size());
    // An empty list gives a count of 0 together with E_FAIL, so the caller's number is valid in
    // both cases.
    return *count > 0 ? S_OK : E_FAIL;
}

// The Put operations keep their value for the next chain in both codec sets (the HT set also
// gives it at once to the standing chain's filter) and answer E_FAIL while no chain takes it.
template <class Interface>
HRESULT C713xCaptureGraph::KeepForChain(std::optional<int>& setting, int value, IBaseFilter* htFilter,
                                        HRESULT (Interface::*give)(int))
{
    // Outside the two codec sets the value is not even kept, so m_dwCodec has to be chosen before
    // a Put can have any effect.
    if (m_dwCodec != kCodecSetHt && m_dwCodec != kCodecSetCyberLink)
        return E_FAIL;
    // Stored before the filter is asked, so the value waits for the next chain even when CallHt
    // fails because no chain stands yet.
    setting = value;
    // E_FAIL here means that no filter took the value now, not that it was lost. BuildCapture and
    // ConfigureClAudioEncoder read it when the next chain is built, so a caller should not take
    // this answer as a rejected value.
    if (m_dwCodec == kCodecSetCyberLink)
        return E_FAIL;
    return CallHt(htFilter, give, value);
}

// The HT set's multiplexer and audio encoder answer for themselves while a chain stands
// (E_FAIL without the chain; the CyberLink set's filters do not offer the HT interfaces).
HRESULT C713xCaptureGraph::GetMuxMaxVolumeSize(LONG* size)
{
    return CallHt(m_pMux, &IHtMultiplexer::GetMaxVolumeSize, size);
}

HRESULT C713xCaptureGraph::GetMuxTotalSize(LONGLONG* size)
{
    return CallHt(m_pMux, &IHtMultiplexer::GetTotalSize, size);
}

HRESULT C713xCaptureGraph::PutMuxMaxVolumeSize(LONG size)
{
    return CallHt(m_pMux, &IHtMultiplexer::PutMaxVolumeSize, size);
}

HRESULT C713xCaptureGraph::GetMuxFormat(int* format)
{
    return CallHt(m_pMux, &IHtMultiplexer::GetFormat, format);
}

HRESULT C713xCaptureGraph::PutMultiplexFormat(int format)
{
    return KeepForChain(m_ChainSettings.multiplexFormat, format, m_pMux, &IHtMultiplexer::PutFormat);
}

HRESULT C713xCaptureGraph::GetAudioFrequency(int* samplesPerSecond)
{
    // The codec set is tested first here, while the other getters leave it to CallHt, whose
    // QueryInterface fails on a filter of the other set.
    return m_dwCodec == kCodecSetHt ? CallHt(m_pAudioEncoder, &IHtAudioEncoder::GetSampleRate, samplesPerSecond) : E_FAIL;
}

HRESULT C713xCaptureGraph::PutAudioFrequency(int samplesPerSecond)
{
    return KeepForChain(m_ChainSettings.sampleRate, samplesPerSecond, m_pAudioEncoder, &IHtAudioEncoder::PutSampleRate);
}

HRESULT C713xCaptureGraph::PutAudioChannel(int channels)
{
    return KeepForChain(m_ChainSettings.channels, channels, m_pAudioEncoder, &IHtAudioEncoder::PutChannels);
}

HRESULT C713xCaptureGraph::GetAudioChannel(int* channels)
{
    return CallHt(m_pAudioEncoder, &IHtAudioEncoder::GetChannels, channels);
}

HRESULT C713xCaptureGraph::GetAudioBitrate(int* bitsPerSecond)
{
    return CallHt(m_pAudioEncoder, &IHtAudioEncoder::GetBitrate, bitsPerSecond);
}

HRESULT C713xCaptureGraph::PutAudioBitrate(int bitsPerSecond)
{
    return KeepForChain(m_ChainSettings.audioBitrate, bitsPerSecond, m_pAudioEncoder, &IHtAudioEncoder::PutBitrate);
}

// Copies the structure for the next chain and does not touch one that already stands. A null
// pointer leaves the earlier configuration in force, and the answer is S_OK in that case too.
HRESULT C713xCaptureGraph::PutVideoEncoderConfig(const _mpegvideoencoder* config)
{
    // The HT video encoder has no settings of its own to take them.
    if (m_dwCodec != kCodecSetHt && config)
        m_EncoderConfig = *config;
    return S_OK;
}

// Brings a new chain up to date with what was put before its filters existed. BuildCapture calls
// it whatever the codec set is, so the test at the top is what keeps it from acting on the other
// set's filters.
void C713xCaptureGraph::ApplyHtSettings()
{
    if (m_dwCodec != kCodecSetHt)
        return;
    const ChainSettings& given = m_ChainSettings;
    // An empty optional means the setting was never given, and the filter is then left as it is; a
    // stored 0, by contrast, is passed on. The answers of the Put calls are not looked at, so a
    // refused value does not stop the recording from being built.
    if (auto encoder = m_pAudioEncoder ? m_pAudioEncoder.As<IHtAudioEncoder>() : nullptr) {
        if (given.channels)
            encoder->PutChannels(*given.channels);
        if (given.sampleRate)
            encoder->PutSampleRate(*given.sampleRate);
        if (given.audioBitrate)
            encoder->PutBitrate(*given.audioBitrate);
    }
    if (auto mux = m_pMux ? m_pMux.As<IHtMultiplexer>() : nullptr) {
        if (given.multiplexFormat)
            mux->PutFormat(*given.multiplexFormat);
    }
}

void C713xCaptureGraph::ConfigureClVideoEncoder(IBaseFilter* encoder, bool timeShift)
{
    ComPtr<IClVideoEncoder> settings;
    if (encoder && SUCCEEDED(encoder->QueryInterface(IClVideoEncoder::kIid, reinterpret_cast<void**>(&settings)))) {
        // Both branches start from the configured frame rate, and the GOP structure is derived
        // from it, so the two stay in step.
        const double fps = m_Settings.FrameRate(m_EncoderConfig.frameratecode);
        if (timeShift) {
            // Apart from the frame rate, time shift uses fixed values: deinterlacing is on, and
            // type and mode do not depend on m_EncoderConfig. No bit rate is set here, so the
            // configured one does not reach a time shift chain.
            settings->SetDeinterlace(1);
            settings->SetFrameRate(fps);
            settings->SetGopStructure(m_Settings.GopStructure(fps));
            settings->SetMpegType(kClMpeg2Type);
            settings->SetMode(kClModeUnconstrained);
        } else {
            // At exactly 30.0 the call is left out and the encoder stays at the rate it has. Any
            // other value, 29.97 for example, is set.
            if (fps != kClDefaultFrameRate)
                settings->SetFrameRate(fps);
            settings->SetGopStructure(m_Settings.GopStructure(fps));
            settings->SetBitRate(m_EncoderConfig.bitrate);
            settings->SetDeinterlace(m_EncoderConfig.deinterlace);
            // Types 0 and 1 both become MPEG-1 and differ in the mode set below: 0 gives the
            // constrained mode, 1 the unconstrained one. A type of 2 or more becomes MPEG-2 and
            // gets no SetMode call at all.
            settings->SetMpegType(m_EncoderConfig.mpegtype == 0 || m_EncoderConfig.mpegtype == 1 ? kClMpeg1Type : kClMpeg2Type);
            settings->SetInvert(m_EncoderConfig.invert);
            if (m_EncoderConfig.mpegtype == 0)
                settings->SetMode(kClModeConstrained);
            else if (m_EncoderConfig.mpegtype == 1)
                settings->SetMode(kClModeUnconstrained);
        }
    }
    ComPtr<IClVideoEncoder2> more;
    // Asked for apart from the first interface, so an encoder that offers just one of the two
    // still gets the settings that one carries. Both recording and time shift pass through here.
    if (encoder && SUCCEEDED(encoder->QueryInterface(IClVideoEncoder2::kIid, reinterpret_cast<void**>(&more)))) {
        more->SetConstantBitRate(1);
        more->SetClosedGop(1);
    }
}

// The recording's audio takes the kept settings, 0 for those never given; time shift's is
// always two channels.
void C713xCaptureGraph::ConfigureClAudioEncoder(bool timeShift)
{
    const ChainSettings& given = m_ChainSettings;
    // The lambda edits the settings record in place, and fields it does not name keep the values
    // they came with. For time shift that holds for bitrateMask and modeFlags, which only the
    // recording branch writes.
    ChangeClAudioSettings(
        [&](ClAudioSettings& record) {
            if (timeShift) {
                record.rateCode = kClRateCodeOther;
                record.channels = kTimeShiftChannels;
            } else {
                record.bitrateMask = m_Settings.AudioBitrateMask(given.audioBitrate.value_or(0));
                record.modeFlags = 0;
                record.rateCode = m_Settings.SampleRateCode(given.sampleRate.value_or(0));
                record.channels = given.channels.value_or(0);
            }
        },
        "cyberlink Audio Bitrate Setting");
}

// ---- Preview ---------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::BuildVideoPreview()
{
    // The tee has to exist first, since the rendering at the end of this method runs through it
    // and recording later branches off it.
    HRESULT hr = m_pInfiniteTee.CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pInfiniteTee, Wide(kInfTeeVideoName).c_str());
    if (FAILED(hr))
        return hr;
    // The deinterlacer is only added here, with no link of its own; RestorePreview is where its
    // pins are connected one by one. When it cannot be created, the preview is not built.
    hr = m_DelaterlaceFilter.CoCreateInstance(kDeinterlaceFilterClsid, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_DelaterlaceFilter, Wide(kDeinterlaceFilterName).c_str());
    if (FAILED(hr))
        return hr;
    hr = m_Vmr.Create(m_pGraph);
    if (FAILED(hr))
        return hr;
    // The renderer is kept beside m_Vmr because RestorePreview and ReconnectRenderer work on it as
    // a plain filter.
    m_pVideoRender = m_Vmr.Filter();
    ComPtr<IBaseFilter> crossbar;
    const bool usbBox = m_nCaptureBoxMode == kCaptureBoxModeUsbBox;
    // The search name and the name in the graph need not be the same. The USB box's crossbar is
    // looked up as \"M9205 Crossbar\" and added as kUsbBoxCrossbarName, while the cards use
    // k713xCrossbarName for both.
    const HRESULT found = FindDevice(AM_KSCATEGORY_CROSSBAR, DeviceRule::Crossbar,
                                     usbBox ? "M9205 Crossbar" : k713xCrossbarName, &crossbar);
    if (FAILED(found) || !crossbar) {
        // Without its crossbar the capture filter sees no input: there is no preview to give.
        EventLogPrintf("Build Preview: no crossbar");
        // A search may succeed and still bring no filter. Returning its success would make the
        // caller believe in a preview, so that case becomes E_FAIL.
        return FAILED(found) ? found : E_FAIL;
    }
    hr = m_pGraph->AddFilter(crossbar, Wide(usbBox ? kUsbBoxCrossbarName : k713xCrossbarName).c_str());
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> crossbarOut = GetOutPin(crossbar, 0);
    ComPtr<IPin> captureIn = GetInPin(m_pVideoCapture, 0);
    // The crossbar is linked before the stream is rendered, so that the capture filter already has
    // its input. The result of this link is not passed on; the method answers with RenderStream's.
    if (crossbarOut && captureIn)
        m_pGraph->Connect(crossbarOut, captureIn);
    // Renders capture out 0 through the tee to the renderer, which takes the tee's out 0. An
    // infinite tee offers a fresh output once the last one is connected, and that gives recording
    // its out 1.
    return m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pVideoCapture, 0).Get(), m_pInfiniteTee, m_pVideoRender);
}

HRESULT C713xCaptureGraph::InitSound()
{
    HRESULT hr = m_pInfiniteTeeAudio.CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pInfiniteTeeAudio, Wide(kInfTeeAudioName).c_str());
    if (FAILED(hr))
        return hr;
    // The tee is already in the graph at this point; without an audio capture filter nothing feeds
    // it, and the mixer and volume steps below are not reached.
    if (!m_pAudioCapture)
        return E_FAIL;
    // With no sink named, the builder uses the default audio renderer. The media type is given
    // because the source is a whole filter and not a pin, so the builder has to be told which kind
    // of output to take.
    hr = m_pCGBuilder2->RenderStream(nullptr, &MEDIATYPE_Audio, m_pAudioCapture.Get(), m_pInfiniteTeeAudio, nullptr);
    if (FAILED(hr))
        return hr;
    EnableAudioInputMixer(true);
    TakeBasicAudio();
    return hr;
}

void C713xCaptureGraph::CompletePreview()
{
    int count = 0;
    // Called for its side effect: the first call fills m_CompressorList, so that the names are
    // there once the preview stands. The count itself is dropped.
    GetCompressCount(&count);
}

HRESULT C713xCaptureGraph::RestorePreview()
{
    // All three are needed below. After ReleaseGraphFilters the tee is null, so a call on a graph
    // that was torn down ends here.
    if (!m_pGraph || !m_pVideoRender || !m_pInfiniteTee)
        return E_FAIL;
    // Whatever hangs on out 0 goes first, so that a preview that is already whole is put
    // back once, not twice.
    RemoveDownstream(m_pInfiniteTee, kPreviewOutput, m_pInfiniteTee);
    // Taking a filter out of the graph breaks its connections, so the renderer comes back with a
    // free input pin whatever it was linked to before. The deinterlacer below gets the same
    // treatment.
    m_pGraph->RemoveFilter(m_pVideoRender);
    m_pGraph->AddFilter(m_pVideoRender, Wide(kRestoredRendererName).c_str());
    ComPtr<IPin> rendererIn = GetInPin(m_pVideoRender, 0);
    if (m_DelaterlaceFilter) {
        m_pGraph->RemoveFilter(m_DelaterlaceFilter);
        m_pGraph->AddFilter(m_DelaterlaceFilter, Wide(kDeinterlaceFilterName).c_str());
    }
    // The output is fetched after RemoveDownstream has emptied it, so the pin used for the new
    // link is the one the tee offers now.
    ComPtr<IPin> teeOut = GetOutPin(m_pInfiniteTee, kPreviewOutput);
    ComPtr<IPin> deinterlaceIn = m_DelaterlaceFilter ? GetInPin(m_DelaterlaceFilter, 0) : nullptr;
    bool linked = false;
    // The way through the deinterlacer is tried first and counts only when both of its links hold;
    // `linked` stays false if either fails.
    if (teeOut && deinterlaceIn && SUCCEEDED(m_pGraph->Connect(teeOut, deinterlaceIn))) {
        ComPtr<IPin> deinterlaceOut = GetOutPin(m_DelaterlaceFilter, 0);
        linked = deinterlaceOut && rendererIn && SUCCEEDED(m_pGraph->Connect(deinterlaceOut, rendererIn));
        if (!linked) {
            // Disconnect frees one pin, not the pair, so both ends of the half-made path are
            // released. The tee's output is then asked for anew, for the direct link that follows.
            m_pGraph->Disconnect(teeOut);
            m_pGraph->Disconnect(deinterlaceIn);
            teeOut = GetOutPin(m_pInfiniteTee, kPreviewOutput);
        }
    }
    // The fallback joins the tee straight to the renderer, so a failing deinterlacer costs the
    // deinterlacing and not the picture.
    if (!linked && teeOut && rendererIn)
        m_pGraph->Connect(teeOut, rendererIn);
    // The renderer has left the graph and come back, so its picture is tied to the owner window
    // once more.
    SetVideoWindow(m_hOwnerWnd);

    // From here on the result speaks for the sound: it becomes Render's answer when the audio tee
    // has a free output, and stays E_FAIL otherwise. The video links above do not change it.
    HRESULT hr = E_FAIL;
    if (m_pInfiniteTeeAudio) {
        RemoveDownstream(m_pInfiniteTeeAudio, kPreviewOutput, m_pInfiniteTeeAudio);
        if (ComPtr<IPin> audioIn = GetInPin(m_pInfiniteTeeAudio, 0))
            m_pGraph->Reconnect(audioIn);
        if (ComPtr<IPin> audioOut = GetOutPin(m_pInfiniteTeeAudio, kPreviewOutput))
            hr = m_pGraph->Render(audioOut);
    }
    return hr;
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::CreateVideoEncoder(const char* name, ComPtr<IBaseFilter>& encoder)
{
    // Cleared first, so that a failed call cannot leave an older encoder in the caller's pointer.
    encoder = nullptr;
    // The name decides here, not m_dwCodec: the HT encoder is created from m_clsidVideoEncoder,
    // and other names go through the compressor lookup.
    if (IsHtEncoderName(name))
        return encoder.CoCreateInstance(m_clsidVideoEncoder, nullptr, CLSCTX_ALL);
    return GetCompressor(name, &encoder, true);
}

// Tries the compressor on the real graph: it is added, linked to the tee's out 1, asked for its
// output types and removed. The graph therefore has to be stopped with out 1 free. A return of 0
// covers both a compressor that works without MPEG-2 and one that failed, and `hr` tells the two
// apart.
int C713xCaptureGraph::CheckCompressor(const char* name, HRESULT* hr)
{
    ComPtr<IBaseFilter> compressor;
    HRESULT result = CreateVideoEncoder(name, compressor);
    if (SUCCEEDED(result) && !IsHtEncoderName(name)) {
        // A system compressor records only when it can be set up.
        auto dialogs = compressor.As<IAMVfwCompressDialogs>();
        // The query opens no window; it asks whether the compressor has a configuration dialog,
        // and S_OK means yes.
        if (!dialogs || dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) != S_OK)
            result = E_FAIL;
    }
    // Written once here for the creation and again after the connection attempt, so `hr` ends up
    // with the last step that was reached.
    if (hr)
        *hr = result;
    if (FAILED(result))
        return 0;

    int mpeg2 = 0;
    m_pGraph->AddFilter(compressor, Wide(kProbeEncoderName).c_str());
    ComPtr<IPin> teeOut = GetOutPin(m_pInfiniteTee, kRecordingOutput);
    ComPtr<IPin> in = GetInPin(compressor, 0);
    result = teeOut && in ? m_pGraph->Connect(teeOut, in) : E_FAIL;
    if (hr)
        *hr = result;
    // The output types are read after the input is connected, because a transform filter commonly
    // derives what it can produce from what it is fed.
    if (SUCCEEDED(result)) {
        ComPtr<IEnumMediaTypes> types;
        ComPtr<IPin> out = GetOutPin(compressor, 0);
        if (out && SUCCEEDED(out->EnumMediaTypes(&types)) && types) {
            // Types are fetched one at a time and each is freed at the end of its round. The loop
            // runs on after a match until the enumerator has no more to give.
            for (;;) {
                AM_MEDIA_TYPE* type = nullptr;
                ULONG fetched = 0;
                if (types->Next(1, &type, &fetched) != S_OK || !type)
                    break;
                if (type->subtype == MEDIASUBTYPE_MPEG2_VIDEO)
                    mpeg2 = 1;
                DeleteMediaType(type);
            }
        }
    }
    // Removal also breaks the trial link and frees out 1 for the real chain. BuildCapture then
    // creates the encoder anew, so nothing set on this instance carries over.
    m_pGraph->RemoveFilter(compressor);
    return mpeg2;
}

HRESULT C713xCaptureGraph::BuildCapture(const char* videoCompressor, const char*, const char* fileName)
{
    // The chain can only be put in while the graph is stopped, which is why CCapture::StartCapture
    // stops it before calling here.
    if (m_nState != kGraphStopped || !m_pGraph)
        return E_FAIL;
    EventLogPrintf("Build Capture2");
    HRESULT check = E_FAIL;
    const bool given = videoCompressor && *videoCompressor;
    // Three ways lead on from this check: MPEG-2 output gets the multiplexer and writer, a working
    // compressor without it gets an AVI file, and a missing name or failed trial gets the message
    // and E_FAIL.
    const int mpeg2 = given ? CheckCompressor(videoCompressor, &check) : 0;
    HRESULT hr = S_OK;
    if (mpeg2 == 1) {
        hr = CreateMuxAndWriter(fileName);
        if (FAILED(hr))
            return hr;
    } else if (!given || FAILED(check)) {
        AfxMessageBox(kUnsupportedCompressorText, MB_OK);
        return E_FAIL;
    } else {
        const std::u16string file = Wide(fileName);
        // The builder creates the AVI multiplexer and its file writer. The multiplexer lands in
        // m_pMux, the member the linking below uses in both cases; the writer is not asked for, as
        // the graph holds it.
        hr = m_pCGBuilder2->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), &m_pMux, nullptr);
        if (FAILED(hr))
            return hr;
    }

    hr = CreateVideoEncoder(videoCompressor, m_pVideoEncoder);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pVideoEncoder, Wide(kRecordingEncoderName).c_str());
    if (SUCCEEDED(hr)) {
        // The encoder is configured after it joins the graph and before its links are made, so
        // that the link to the multiplexer is negotiated with these settings.
        if (m_dwCodec == kCodecSetCyberLink)
            ConfigureClVideoEncoder(m_pVideoEncoder, false);
        hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTee, kRecordingOutput).Get(), m_pVideoEncoder,
                                         m_pMux);
    }
    if (SUCCEEDED(hr))
        hr = BuildAudioEncoderChain(m_clsidAudioEncoder, CLSCTX_ALL, GetOutPin(m_pInfiniteTeeAudio, kRecordingOutput).Get(), [&] {
            // This callback is where the sound encoder and the multiplexer get their settings.
            // Stream type and bit rates fall back to 0 for values that were never put.
            if (m_dwCodec == kCodecSetCyberLink) {
                ConfigureClAudioEncoder(false);
                if (auto mux = m_pMux.As<IClMultiplexer>()) {
                    mux->SetStreamType(m_Settings.MuxStreamType(m_ChainSettings.multiplexFormat.value_or(0)));
                    mux->SetVideoBitRate(m_EncoderConfig.bitrate);
                    mux->SetAudioBitRate(m_ChainSettings.audioBitrate.value_or(0));
                }
            }
            // Needs no test of the codec set here, since ApplyHtSettings returns at once for any
            // other set.
            ApplyHtSettings();
        });
    // A failure while linking may leave some filters behind the tees. ClearCapture(1) removes what
    // hangs on out 1, releases the chain's members and leaves the preview on out 0 standing.
    if (FAILED(hr)) {
        ClearCapture(1);
        return hr;
    }
    ReconnectRenderer();
    EventLogPrintf("Build Capture Successed");
    return hr;
}

void C713xCaptureGraph::ReconnectRenderer()
{
    // Only an input that has a peer is reconnected, since Reconnect renews an existing link and
    // cannot make a new one. A missing renderer or a free pin is passed over without an error.
    if (ComPtr<IPin> in = m_pVideoRender ? GetInPin(m_pVideoRender, 0) : nullptr) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(in->ConnectedTo(&peer)) && peer)
            m_pGraph->Reconnect(in);
    }
}

HRESULT C713xCaptureGraph::ClearCapture(int reconnectPreview)
{
    WaitState(nullptr);
    // A multiplexer (and its writer) that no encoder reached is not downstream of a tee.
    if (m_pMux && m_pGraph)
        RemoveDownstream(m_pMux, 0, nullptr);
    // The argument also chooses the chain: 1 clears out 1, where recording hangs, and keeps the
    // preview, while 0 clears out 0, where the renderers or the time shift chain hang, and then no
    // renderer is reconnected.
    const int output = reconnectPreview ? kRecordingOutput : kPreviewOutput;
    // The answer is the video tee's alone. The sound side below is cleaned up whatever this
    // returned.
    HRESULT hr = m_pInfiniteTee ? RemoveDownstream(m_pInfiniteTee, output, m_pInfiniteTee) : E_FAIL;
    m_pMux = nullptr;
    // The member is let go after the filters have been taken out of the graph, so the next
    // BuildCapture starts without an old encoder.
    m_pVideoEncoder = nullptr;
    platform::OutputDebugString("Clear Capture");
    if (m_pInfiniteTeeAudio)
        RemoveDownstream(m_pInfiniteTeeAudio, output, m_pInfiniteTeeAudio);
    m_pAudioEncoder = nullptr;
    platform::OutputDebugString("Clear Audio Compressor");
    ResetWriterNotifications();
    if (reconnectPreview)
        ReconnectRenderer();
    return hr;
}

// ---- Time shift ------------------------------------------------------------------------------

// The chain takes the place of the preview's renderers on out 0 of both tees. Time shift
// asks the encoder for MPEG-2 with two audio channels whatever the recording profile says,
// and takes only its frame rate.
HRESULT C713xCaptureGraph::BuildTimeShiftChain(const char* fileName)
{
    // An output pin takes one link, so the renderers have to leave out 0 of both tees before the
    // encoders can be connected there.
    RemoveDownstream(m_pInfiniteTee, kPreviewOutput, m_pInfiniteTee);
    RemoveDownstream(m_pInfiniteTeeAudio, kPreviewOutput, m_pInfiniteTeeAudio);
    HRESULT hr = CreateMuxAndWriter(fileName);
    if (FAILED(hr))
        return hr;
    // The answer is left aside on purpose: with the Cl codec set the call reports E_FAIL although
    // it has stored the format, and the stream type below is read from that stored value.
    PutMultiplexFormat(kTimeShiftMultiplexFormat);
    if (auto mux = m_pMux.As<IClMultiplexer>())
        mux->SetStreamType(m_Settings.MuxStreamType(m_ChainSettings.multiplexFormat.value_or(0)));

    // Created straight from the class id: time shift is given no compressor name, so there is no
    // trial by CheckCompressor as in BuildCapture.
    hr = m_pVideoEncoder.CoCreateInstance(m_clsidVideoEncoder, nullptr, CLSCTX_ALL);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pVideoEncoder, Wide(kProbeEncoderName).c_str());
    if (SUCCEEDED(hr)) {
        // Called without a test of the codec set, because an encoder that does not offer the Cl
        // interfaces passes through unchanged.
        ConfigureClVideoEncoder(m_pVideoEncoder, true);
        hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTee, kPreviewOutput).Get(), m_pVideoEncoder, m_pMux);
    }
    if (SUCCEEDED(hr))
        hr = BuildAudioEncoderChain(m_clsidAudioEncoder, CLSCTX_ALL, GetOutPin(m_pInfiniteTeeAudio, kPreviewOutput).Get(),
                                    [&] { ConfigureClAudioEncoder(true); });
    return hr;
}

// ---- Teardown --------------------------------------------------------------------------------

void C713xCaptureGraph::ReleaseGraphFilters()
{
    // Lets go of the references this class holds beside the base's. The null tees are also what
    // RestorePreview and ClearCapture test, so both can tell that no graph stands.
    m_pInfiniteTee = nullptr;
    m_DelaterlaceFilter = nullptr;
    m_pInfiniteTeeAudio = nullptr;
    m_pVideoEncoder = nullptr;
}

}  // namespace nxcapture
