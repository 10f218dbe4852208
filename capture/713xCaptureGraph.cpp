#include "capture/713xCaptureGraph.h"

#include "capture/GraphHelpers.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/ui/MessageBox.h"

#include <cstring>

namespace nxcapture {

namespace {

constexpr const char* kDebugSwitch = "713xCapDebug";
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
constexpr std::size_t kTypeNameChars = 50;
constexpr int kMpegTypeMpeg2 = 2;
constexpr int kClMpeg1Type = 1;
constexpr int kClMpeg2Type = 2;
constexpr int kClModeConstrained = 2;
constexpr int kClModeUnconstrained = 0;
constexpr double kClDefaultFrameRate = 30.0;
constexpr int kTimeShiftMultiplexFormat = 2;
constexpr int kSampleRate44100 = 44100;
constexpr std::int32_t kClRate44100 = 2;
constexpr std::int32_t kClRateOther = 1;
constexpr std::int32_t kTimeShiftChannels = 2;

std::u16string Wide(const char* text)
{
    return platform::text::Utf8ToUtf16(text ? text : "");
}

}  // namespace

C713xCaptureGraph::C713xCaptureGraph(LONG tvFormat, int captureBoxMode) : CCaptureGraph(tvFormat)
{
    m_nCaptureBoxMode = captureBoxMode;
    ReadDebugFlag(kDebugSwitch);
}

C713xCaptureGraph::~C713xCaptureGraph()
{
    m_CompressorList.clear();
    ClearGraphs();
}

// ---- Stream formats -------------------------------------------------------------------------

IAMStreamConfig* C713xCaptureGraph::StreamConfigOf(int pin, ComPtr<IAMStreamConfig>& holder)
{
    ComPtr<IPin> out = GetOutPin(m_pVideoCapture, pin == 0 ? 0 : 1);
    holder = out ? out.As<IAMStreamConfig>() : nullptr;
    return holder.Get();
}

HRESULT C713xCaptureGraph::SetStreamFormat(StreamSetting kind, int a, int b, const GUID* subtype, int pin)
{
    ComPtr<IAMStreamConfig> holder;
    IAMStreamConfig* config = StreamConfigOf(pin, holder);
    if (!config)
        return E_FAIL;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = config->GetFormat(&type);
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    if (type->formattype == FORMAT_VideoInfo && type->pbFormat && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
        switch (kind) {
        case StreamSetting::FrameRate:
            info->AvgTimePerFrame = kUnitsPerSecond / a;
            EventLogPrintf("Set Video Frame Rate");
            break;
        case StreamSetting::Size:
            info->bmiHeader.biWidth = a;
            info->bmiHeader.biHeight = b;
            EventLogPrintf("Set Video Size");
            break;
        case StreamSetting::Subtype:
            type->subtype = *subtype;
            break;
        }
        hr = config->SetFormat(type);
    }
    DeleteMediaType(type);
    return hr;
}

HRESULT C713xCaptureGraph::SetFrameRate(int fps, int pin)
{
    if (fps <= 0)
        return E_INVALIDARG;
    return SetStreamFormat(StreamSetting::FrameRate, fps, 0, nullptr, pin);
}

HRESULT C713xCaptureGraph::GetFrameRate(int* fps, int pin)
{
    if (!fps)
        return E_POINTER;
    ComPtr<IAMStreamConfig> holder;
    IAMStreamConfig* config = StreamConfigOf(pin, holder);
    if (!config)
        return E_FAIL;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = config->GetFormat(&type);
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    hr = E_FAIL;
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
    return SetStreamFormat(StreamSetting::Size, width, height, nullptr, 0);
}

HRESULT C713xCaptureGraph::SetVideoType(const char* name, int)
{
    EventLogPrintf("Set Video Type");
    const auto subtype = SubtypeOfName(name ? name : "");
    if (!subtype)
        return E_FAIL;
    return SetStreamFormat(StreamSetting::Subtype, 0, 0, &*subtype, 0);
}

HRESULT C713xCaptureGraph::GetCurMediaType(int* index)
{
    if (!index)
        return E_POINTER;
    ComPtr<IAMStreamConfig> holder;
    IAMStreamConfig* config = StreamConfigOf(0, holder);
    if (!config)
        return E_FAIL;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = config->GetFormat(&type);
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    const auto found = SubtypeIndex(type->subtype);
    DeleteMediaType(type);
    if (!found)
        return E_FAIL;
    *index = *found;
    return S_OK;
}

HRESULT C713xCaptureGraph::GetVideoType(int index, BSTR* name, int pin)
{
    if (!name)
        return E_POINTER;
    ComPtr<IAMStreamConfig> holder;
    IAMStreamConfig* config = StreamConfigOf(pin, holder);
    if (!config)
        return E_FAIL;
    int count = 0;
    int size = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr))
        return hr;
    if (index < 0 || index >= count || size <= 0)
        return E_FAIL;
    std::vector<BYTE> caps(static_cast<std::size_t>(size));
    AM_MEDIA_TYPE* type = nullptr;
    hr = config->GetStreamCaps(index, &type, caps.data());
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    GUID subtype = type->subtype;
    DeleteMediaType(type);
    // The USB box's driver reports its pictures as UYVY whatever it says per capability.
    if (m_nCaptureBoxMode == kCaptureBoxModeUsbBox)
        subtype = MEDIASUBTYPE_UYVY;
    std::string text = SubtypeName(subtype);
    text.resize(std::min(text.size(), kTypeNameChars));
    *name = SysAllocStringUtf8(text);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT C713xCaptureGraph::GetNumberOfcapabilitied(int* count, int* size, int pin)
{
    ComPtr<IAMStreamConfig> holder;
    IAMStreamConfig* config = StreamConfigOf(pin, holder);
    if (!config)
        return E_FAIL;
    return config->GetNumberOfCapabilities(count, size);
}

// ---- Compressors, multiplexer and audio settings -------------------------------------------

HRESULT C713xCaptureGraph::GetCompressCount(int* count)
{
    if (!count)
        return E_POINTER;
    if (m_CompressorList.empty())
        FindDevice(CLSID_VideoCompressorCategory, DeviceRule::CollectCompressors, "", nullptr);
    *count = static_cast<int>(m_CompressorList.size());
    return *count > 0 ? S_OK : E_FAIL;
}

HRESULT C713xCaptureGraph::GetMuxMaxVolumeSize(LONG* size)
{
    ComPtr<IHtMultiplexer> mux;
    HRESULT hr = m_pMux ? m_pMux.QueryInterface(&mux) : E_FAIL;
    return FAILED(hr) ? hr : mux->GetMaxVolumeSize(size);
}

HRESULT C713xCaptureGraph::GetMuxTotalSize(LONGLONG* size)
{
    ComPtr<IHtMultiplexer> mux;
    HRESULT hr = m_pMux ? m_pMux.QueryInterface(&mux) : E_FAIL;
    return FAILED(hr) ? hr : mux->GetTotalSize(size);
}

HRESULT C713xCaptureGraph::PutMuxMaxVolumeSize(LONG size)
{
    ComPtr<IHtMultiplexer> mux;
    HRESULT hr = m_pMux ? m_pMux.QueryInterface(&mux) : E_FAIL;
    return FAILED(hr) ? hr : mux->PutMaxVolumeSize(size);
}

HRESULT C713xCaptureGraph::GetMuxFormat(int* format)
{
    ComPtr<IHtMultiplexer> mux;
    HRESULT hr = m_pMux ? m_pMux.QueryInterface(&mux) : E_FAIL;
    return FAILED(hr) ? hr : mux->GetFormat(format);
}

// The Put operations keep their value for the next chain in both codec sets (the HT set
// applies it to the chain's encoder or multiplexer when it is built) and answer E_FAIL
// while no chain takes it at once.
HRESULT C713xCaptureGraph::PutMultiplexFormat(int format)
{
    if (m_dwCodec != kCodecSetHt && m_dwCodec != kCodecSetCyberLink)
        return E_FAIL;
    m_nMultiplexFormat = format;
    m_nGivenSettings |= kGivenMultiplexFormat;
    if (m_dwCodec == kCodecSetCyberLink)
        return E_FAIL;
    ComPtr<IHtMultiplexer> mux;
    HRESULT hr = m_pMux ? m_pMux.QueryInterface(&mux) : E_FAIL;
    return FAILED(hr) ? hr : mux->PutFormat(format);
}

HRESULT C713xCaptureGraph::GetVideoEncoderConfig(_mpegvideoencoder*)
{
    return E_FAIL;
}

HRESULT C713xCaptureGraph::PutVideoEncoderConfig(const _mpegvideoencoder* config)
{
    // The HT video encoder has no settings of its own to take them.
    if (m_dwCodec != kCodecSetHt && config)
        m_EncoderConfig = *config;
    return S_OK;
}

HRESULT C713xCaptureGraph::GetAudioFrequency(int* samplesPerSecond)
{
    if (m_dwCodec != kCodecSetHt)
        return E_FAIL;
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->GetSampleRate(samplesPerSecond);
}

HRESULT C713xCaptureGraph::PutAudioFrequency(int samplesPerSecond)
{
    if (m_dwCodec != kCodecSetHt && m_dwCodec != kCodecSetCyberLink)
        return E_FAIL;
    m_nSampleRate = samplesPerSecond;
    m_nGivenSettings |= kGivenSampleRate;
    if (m_dwCodec == kCodecSetCyberLink)
        return E_FAIL;
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->PutSampleRate(samplesPerSecond);
}

HRESULT C713xCaptureGraph::PutAudioChannel(int channels)
{
    if (m_dwCodec != kCodecSetHt && m_dwCodec != kCodecSetCyberLink)
        return E_FAIL;
    m_nChannels = channels;
    m_nGivenSettings |= kGivenChannels;
    if (m_dwCodec == kCodecSetCyberLink)
        return E_FAIL;
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->PutChannels(channels);
}

HRESULT C713xCaptureGraph::GetAudioChannel(int* channels)
{
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->GetChannels(channels);
}

HRESULT C713xCaptureGraph::GetAudioBitrate(int* bitsPerSecond)
{
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->GetBitrate(bitsPerSecond);
}

HRESULT C713xCaptureGraph::PutAudioBitrate(int bitsPerSecond)
{
    if (m_dwCodec != kCodecSetHt && m_dwCodec != kCodecSetCyberLink)
        return E_FAIL;
    m_nAudioBitrate = bitsPerSecond;
    m_nGivenSettings |= kGivenBitrate;
    if (m_dwCodec == kCodecSetCyberLink)
        return E_FAIL;
    ComPtr<IHtAudioEncoder> encoder;
    HRESULT hr = m_pAudioEncoder ? m_pAudioEncoder.QueryInterface(&encoder) : E_FAIL;
    return FAILED(hr) ? hr : encoder->PutBitrate(bitsPerSecond);
}

void C713xCaptureGraph::ApplyHtSettings()
{
    if (m_dwCodec != kCodecSetHt)
        return;
    if (auto encoder = m_pAudioEncoder ? m_pAudioEncoder.As<IHtAudioEncoder>() : nullptr) {
        if (m_nGivenSettings & kGivenChannels)
            encoder->PutChannels(m_nChannels);
        if (m_nGivenSettings & kGivenSampleRate)
            encoder->PutSampleRate(m_nSampleRate);
        if (m_nGivenSettings & kGivenBitrate)
            encoder->PutBitrate(m_nAudioBitrate);
    }
    if (auto mux = m_pMux ? m_pMux.As<IHtMultiplexer>() : nullptr) {
        if (m_nGivenSettings & kGivenMultiplexFormat)
            mux->PutFormat(m_nMultiplexFormat);
    }
}

void C713xCaptureGraph::ConfigureClVideoEncoder(IBaseFilter* encoder, bool timeShift)
{
    ComPtr<IClVideoEncoder> settings;
    if (encoder && SUCCEEDED(encoder->QueryInterface(IClVideoEncoder::kIid, reinterpret_cast<void**>(&settings)))) {
        const double fps = m_Settings.FrameRate(m_EncoderConfig.frameratecode);
        if (timeShift) {
            settings->SetDeinterlace(1);
            settings->SetFrameRate(fps);
            settings->SetGopStructure(m_Settings.GopStructure(fps));
            settings->SetMpegType(kClMpeg2Type);
            settings->SetMode(kClModeUnconstrained);
        } else {
            if (fps != kClDefaultFrameRate)
                settings->SetFrameRate(fps);
            settings->SetGopStructure(m_Settings.GopStructure(fps));
            settings->SetBitRate(m_EncoderConfig.bitrate);
            settings->SetDeinterlace(m_EncoderConfig.deinterlace);
            settings->SetMpegType(m_EncoderConfig.mpegtype == 0 || m_EncoderConfig.mpegtype == 1 ? kClMpeg1Type : kClMpeg2Type);
            settings->SetInvert(m_EncoderConfig.invert);
            if (m_EncoderConfig.mpegtype == 0)
                settings->SetMode(kClModeConstrained);
            else if (m_EncoderConfig.mpegtype == 1)
                settings->SetMode(kClModeUnconstrained);
        }
    }
    ComPtr<IClVideoEncoder2> more;
    if (encoder && SUCCEEDED(encoder->QueryInterface(IClVideoEncoder2::kIid, reinterpret_cast<void**>(&more)))) {
        more->SetConstantBitRate(1);
        more->SetClosedGop(1);
    }
}

void C713xCaptureGraph::ConfigureClAudioEncoder(IBaseFilter* encoder, bool timeShift)
{
    ComPtr<IClAudioEncoder> settings;
    if (!encoder || FAILED(encoder->QueryInterface(IClAudioEncoder::kIid, reinterpret_cast<void**>(&settings))))
        return;
    EventLogPrintf("cyberlink Audio Bitrate Setting");
    ClAudioSettings record;
    record.version = kClAudioSettingsVersion;
    if (FAILED(settings->GetSettings(&record)))
        return;
    if (timeShift) {
        record.rateCode = kClRateOther;
        record.channels = kTimeShiftChannels;
    } else {
        record.bitrateMask = m_Settings.AudioBitrateMask(m_nAudioBitrate);
        record.modeFlags = 0;
        record.rateCode = m_nSampleRate == kSampleRate44100 ? kClRate44100 : kClRateOther;
        record.channels = m_nChannels;
    }
    if (FAILED(settings->SetSettings(&record)))
        platform::OutputDebugString("C713xCaptureGraph: the audio encoder refused its settings");
}

// ---- Preview ---------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::BuildPreview()
{
    if (m_nState != kGraphInitialised)
        return E_FAIL;
    EventLogPrintf("Build Preview In VMR9");
    HRESULT hr = m_pCGBuilder2->SetFiltergraph(m_pGraph);
    if (FAILED(hr))
        return hr;
    hr = BuildVideoPreview();
    if (FAILED(hr)) {
        platform::DebugPrintf("C713xCaptureGraph::BuildPreview(): the video preview failed (0x%08x)", static_cast<unsigned>(hr));
        ClearGraphs();
        return hr;
    }
    InitSound();
    hr = InitCrossBar();
    if (FAILED(hr))
        return hr;
    EventLogPrintf("Build Preview In VMR9 Successful!");
    if (m_bDebug) {
        hr = AddGraphToRot(m_pGraph, &m_dwRotRegister);
        if (FAILED(hr))
            m_dwRotRegister = 0;
    }
    int count = 0;
    GetCompressCount(&count);
    return hr;
}

HRESULT C713xCaptureGraph::BuildVideoPreview()
{
    HRESULT hr = m_pInfiniteTee.CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pInfiniteTee, Wide(kInfTeeVideoName).c_str());
    if (FAILED(hr))
        return hr;
    hr = m_DelaterlaceFilter.CoCreateInstance(CLSID_DItlYUY2, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_DelaterlaceFilter, Wide(kDeinterlaceFilterName).c_str());
    if (FAILED(hr))
        return hr;
    hr = m_Vmr.Create(m_pGraph);
    if (FAILED(hr))
        return hr;
    m_pVideoRender = m_Vmr.Filter();

    ComPtr<IBaseFilter> crossbar;
    const bool usbBox = m_nCaptureBoxMode == kCaptureBoxModeUsbBox;
    const HRESULT found = FindDevice(AM_KSCATEGORY_CROSSBAR, DeviceRule::Crossbar,
                                     usbBox ? "M9205 Crossbar" : k713xCrossbarName, &crossbar);
    if (FAILED(found) || !crossbar) {
        // Without its crossbar the capture filter sees no input: there is no preview to give.
        EventLogPrintf("Build Preview: no crossbar");
        return FAILED(found) ? found : E_FAIL;
    }
    hr = m_pGraph->AddFilter(crossbar, Wide(usbBox ? kUsbBoxCrossbarName : k713xCrossbarName).c_str());
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> crossbarOut = GetOutPin(crossbar, 0);
    ComPtr<IPin> captureIn = GetInPin(m_pVideoCapture, 0);
    if (crossbarOut && captureIn)
        m_pGraph->Connect(crossbarOut, captureIn);
    return m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pVideoCapture, 0).Get(), m_pInfiniteTee, m_pVideoRender);
}

HRESULT C713xCaptureGraph::InitSound()
{
    HRESULT hr = m_pInfiniteTeeAudio.CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pInfiniteTeeAudio, Wide(kInfTeeAudioName).c_str());
    if (FAILED(hr))
        return hr;
    if (!m_pAudioCapture)
        return E_FAIL;
    hr = m_pCGBuilder2->RenderStream(nullptr, &MEDIATYPE_Audio, m_pAudioCapture.Get(), m_pInfiniteTeeAudio, nullptr);
    if (FAILED(hr))
        return hr;
    EnableAudioInputMixer(true);
    TakeBasicAudio();
    return hr;
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::CreateVideoEncoder(const char* name, ComPtr<IBaseFilter>& encoder)
{
    encoder = nullptr;
    if (name && std::strcmp(name, kHtVideoEncoderName) == 0)
        return encoder.CoCreateInstance(m_clsidVideoEncoder, nullptr, CLSCTX_ALL);
    return GetCompressor(name, &encoder, true);
}

int C713xCaptureGraph::CheckCompressor(const char* name, HRESULT* hr)
{
    HRESULT result = E_FAIL;
    ComPtr<IBaseFilter> compressor;
    if (name && std::strcmp(name, kHtVideoEncoderName) == 0) {
        result = compressor.CoCreateInstance(m_clsidVideoEncoder, nullptr, CLSCTX_ALL);
    } else {
        result = GetCompressor(name, &compressor, true);
        if (SUCCEEDED(result)) {
            auto dialogs = compressor.As<IAMVfwCompressDialogs>();
            if (!dialogs || dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) != S_OK)
                result = E_FAIL;
        }
    }
    if (hr)
        *hr = result;
    if (FAILED(result))
        return 0;

    int mpeg2 = 0;
    m_pGraph->AddFilter(compressor, Wide(kProbeEncoderName).c_str());
    ComPtr<IPin> teeOut = GetOutPin(m_pInfiniteTee, 1);
    ComPtr<IPin> in = GetInPin(compressor, 0);
    result = teeOut && in ? m_pGraph->Connect(teeOut, in) : E_FAIL;
    if (hr)
        *hr = result;
    if (SUCCEEDED(result)) {
        ComPtr<IEnumMediaTypes> types;
        ComPtr<IPin> out = GetOutPin(compressor, 0);
        if (out && SUCCEEDED(out->EnumMediaTypes(&types)) && types) {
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
    m_pGraph->RemoveFilter(compressor);
    return mpeg2;
}

HRESULT C713xCaptureGraph::BuildCapture(const char* videoCompressor, const char*, const char* fileName)
{
    if (m_nState != kGraphStopped || !m_pGraph)
        return E_FAIL;
    EventLogPrintf("Build Capture2");
    HRESULT check = E_FAIL;
    const bool given = videoCompressor && *videoCompressor;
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
        hr = m_pCGBuilder2->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), &m_pMux, nullptr);
        if (FAILED(hr))
            return hr;
    }

    hr = CreateVideoEncoder(videoCompressor, m_pVideoEncoder);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pVideoEncoder, Wide(kRecordingEncoderName).c_str());
    if (FAILED(hr)) {
        RemoveChain(1);
        return hr;
    }
    if (m_dwCodec == kCodecSetCyberLink)
        ConfigureClVideoEncoder(m_pVideoEncoder, false);

    hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTee, 1).Get(), m_pVideoEncoder, m_pMux);
    if (SUCCEEDED(hr)) {
        hr = m_pAudioEncoder.CoCreateInstance(m_clsidAudioEncoder, nullptr, CLSCTX_ALL);
        if (SUCCEEDED(hr))
            hr = m_pGraph->AddFilter(m_pAudioEncoder, Wide(kAudioEncoderFilterName).c_str());
    }
    if (SUCCEEDED(hr)) {
        if (m_dwCodec == kCodecSetCyberLink) {
            ConfigureClAudioEncoder(m_pAudioEncoder, false);
            if (auto mux = m_pMux.As<IClMultiplexer>()) {
                mux->SetStreamType(m_Settings.MuxStreamType(m_nMultiplexFormat));
                mux->SetVideoBitRate(m_EncoderConfig.bitrate);
                mux->SetAudioBitRate(m_nAudioBitrate);
            }
        }
        ApplyHtSettings();
        hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTeeAudio, 1).Get(), m_pAudioEncoder, m_pMux);
    }
    if (FAILED(hr)) {
        RemoveChain(1);
        return hr;
    }
    ReconnectRenderer();
    EventLogPrintf("Build Capture Successed");
    return hr;
}

void C713xCaptureGraph::ReconnectRenderer()
{
    if (ComPtr<IPin> in = m_pVideoRender ? GetInPin(m_pVideoRender, 0) : nullptr) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(in->ConnectedTo(&peer)) && peer)
            m_pGraph->Reconnect(in);
    }
}

HRESULT C713xCaptureGraph::RemoveDownstream(IBaseFilter* filter, int output)
{
    if (!filter || !m_pGraph)
        return E_POINTER;
    if (ComPtr<IBaseFilter> next = ConnectedFilter(GetOutPin(filter, output)))
        RemoveDownstream(next, 0);
    if (SameObject(filter, m_pInfiniteTee) || SameObject(filter, m_pInfiniteTeeAudio))
        return S_OK;
    return m_pGraph->RemoveFilter(filter);
}

void C713xCaptureGraph::RemoveChain(int output)
{
    // A multiplexer (and its writer) that no encoder reached is not downstream of a tee.
    if (m_pMux && m_pGraph)
        RemoveDownstream(m_pMux, 0);
    ClearCapture(output);
}

HRESULT C713xCaptureGraph::ClearCapture(int reconnectPreview)
{
    WaitState(nullptr);
    const int output = reconnectPreview ? 1 : 0;
    HRESULT hr = m_pInfiniteTee ? RemoveDownstream(m_pInfiniteTee, output) : E_FAIL;
    m_pMux = nullptr;
    m_pVideoEncoder = nullptr;
    platform::OutputDebugString("Clear Capture");
    if (m_pInfiniteTeeAudio)
        RemoveDownstream(m_pInfiniteTeeAudio, output);
    m_pAudioEncoder = nullptr;
    platform::OutputDebugString("Clear Audio Compressor");
    ResetWriterNotifications();
    if (reconnectPreview)
        ReconnectRenderer();
    return hr;
}

// ---- Time shift ------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::StartTimeShift(const char* fileName)
{
    if (m_nState != kGraphStopped || !m_pGraph)
        return E_FAIL;
    EventLogPrintf("Start Time Shift");
    if (auto window = VideoWindow()) {
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
    }
    RemoveDownstream(m_pInfiniteTee, 0);
    RemoveDownstream(m_pInfiniteTeeAudio, 0);

    HRESULT hr = CreateMuxAndWriter(fileName);
    if (SUCCEEDED(hr)) {
        PutMultiplexFormat(kTimeShiftMultiplexFormat);
        if (auto mux = m_pMux.As<IClMultiplexer>())
            mux->SetStreamType(m_Settings.MuxStreamType(m_nMultiplexFormat));

        hr = m_pVideoEncoder.CoCreateInstance(m_clsidVideoEncoder, nullptr, CLSCTX_ALL);
        if (SUCCEEDED(hr))
            hr = m_pGraph->AddFilter(m_pVideoEncoder, Wide(kProbeEncoderName).c_str());
        if (SUCCEEDED(hr)) {
            ConfigureClVideoEncoder(m_pVideoEncoder, true);
            hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTee, 0).Get(), m_pVideoEncoder, m_pMux);
        }
        if (SUCCEEDED(hr)) {
            hr = m_pAudioEncoder.CoCreateInstance(m_clsidAudioEncoder, nullptr, CLSCTX_ALL);
            if (SUCCEEDED(hr))
                hr = m_pGraph->AddFilter(m_pAudioEncoder, Wide(kAudioEncoderFilterName).c_str());
        }
        if (SUCCEEDED(hr)) {
            ConfigureClAudioEncoder(m_pAudioEncoder, true);
            hr = m_pCGBuilder2->RenderStream(nullptr, nullptr, GetOutPin(m_pInfiniteTeeAudio, 0).Get(), m_pAudioEncoder, m_pMux);
        }
    }
    if (FAILED(hr)) {
        // The renderers left the graph above: a time shift that cannot start gives the
        // preview back whole, picture and sound.
        RemoveChain(0);
        RestorePreview();
        return hr;
    }
    EventLogPrintf("Start Time Shift Successful");
    return hr;
}

HRESULT C713xCaptureGraph::RestorePreview()
{
    if (!m_pGraph || !m_pVideoRender || !m_pInfiniteTee)
        return E_FAIL;
    // Whatever hangs on out 0 goes first, so that a preview that is already whole is put
    // back once, not twice.
    RemoveDownstream(m_pInfiniteTee, 0);
    m_pGraph->RemoveFilter(m_pVideoRender);
    m_pGraph->AddFilter(m_pVideoRender, Wide(kRestoredRendererName).c_str());
    ComPtr<IPin> rendererIn = GetInPin(m_pVideoRender, 0);
    if (m_DelaterlaceFilter) {
        m_pGraph->RemoveFilter(m_DelaterlaceFilter);
        m_pGraph->AddFilter(m_DelaterlaceFilter, Wide(kDeinterlaceFilterName).c_str());
    }
    ComPtr<IPin> teeOut = GetOutPin(m_pInfiniteTee, 0);
    ComPtr<IPin> deinterlaceIn = m_DelaterlaceFilter ? GetInPin(m_DelaterlaceFilter, 0) : nullptr;
    bool linked = false;
    if (teeOut && deinterlaceIn && SUCCEEDED(m_pGraph->Connect(teeOut, deinterlaceIn))) {
        ComPtr<IPin> deinterlaceOut = GetOutPin(m_DelaterlaceFilter, 0);
        linked = deinterlaceOut && rendererIn && SUCCEEDED(m_pGraph->Connect(deinterlaceOut, rendererIn));
        if (!linked) {
            m_pGraph->Disconnect(teeOut);
            m_pGraph->Disconnect(deinterlaceIn);
            teeOut = GetOutPin(m_pInfiniteTee, 0);
        }
    }
    if (!linked && teeOut && rendererIn)
        m_pGraph->Connect(teeOut, rendererIn);
    SetVideoWindow(m_hOwnerWnd);

    HRESULT hr = E_FAIL;
    if (m_pInfiniteTeeAudio) {
        RemoveDownstream(m_pInfiniteTeeAudio, 0);
        if (ComPtr<IPin> audioIn = GetInPin(m_pInfiniteTeeAudio, 0))
            m_pGraph->Reconnect(audioIn);
        if (ComPtr<IPin> audioOut = GetOutPin(m_pInfiniteTeeAudio, 0))
            hr = m_pGraph->Render(audioOut);
    }
    return hr;
}

HRESULT C713xCaptureGraph::StopTimeShift()
{
    EventLogPrintf("Stop Time Shift Entry");
    OAFilterState state = State_Running;
    WaitState(&state);
    if (state != State_Stopped)
        return S_OK;
    ClearCapture(0);
    const HRESULT hr = RestorePreview();
    EventLogPrintf("Stop Time Shift OK");
    return hr;
}

// ---- Teardown --------------------------------------------------------------------------------

HRESULT C713xCaptureGraph::ClearGraphs()
{
    EventLogPrintf("Entry ClearGraphs!");
    if (!m_pGraph || m_nState == kGraphInitial)
        return S_OK;
    StopGraph();
    if (auto window = VideoWindow()) {
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
    }
    if (m_bDebug && m_dwRotRegister) {
        RemoveGraphFromRot(m_dwRotRegister);
        m_dwRotRegister = 0;
    }
    WaitState(nullptr);
    m_pVideoCapture = nullptr;
    m_pAudioCapture = nullptr;
    m_pCGBuilder2 = nullptr;
    m_pInfiniteTee = nullptr;
    m_DelaterlaceFilter = nullptr;
    if (FAILED(m_Vmr.Teardown(m_pGraph)) && m_pVideoRender)
        m_pGraph->RemoveFilter(m_pVideoRender);
    m_pVideoRender = nullptr;
    m_pSavedPin = nullptr;
    m_pBasicAudio = nullptr;
    m_pInfiniteTeeAudio = nullptr;
    m_pVideoEncoder = nullptr;
    m_pAudioEncoder = nullptr;
    m_pMux = nullptr;
    m_pGraph = nullptr;
    m_pCrossbar.reset();
    m_nVideoInputCount = 0;
    m_nState = kGraphInitial;
    m_AudioDeviceList.clear();
    EventLogPrintf("Clear Graphs Succeeded");
    return S_OK;
}

}  // namespace nxcapture
