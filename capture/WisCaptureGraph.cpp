/*
 * Builds and rebuilds the preview, recording and time-shift branches around a capture filter that
 * delivers video already encoded. A size is stored first, then a type turns it into a capability
 * index, and that index and subtype are what the preview returns to after a recording. Recording
 * first switches the preview to the recording's format, then connects the capture output to a
 * multiplexer and the Smart Tee's capture output to an audio encoder. The decompressor is chosen
 * from the current media type, so the stream format has to be set before it is loaded.
 */
#include "capture/WisCaptureGraph.h"

#include "capture/GraphHelpers.h"

#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/MultiplexerApi.h"

#include <optional>

namespace nxcapture {

namespace {

constexpr const char* kDebugSwitch = "WisCapDebug";
constexpr const char* kSmartTeeFilterName = "SmartTee";
constexpr const char* kWisRendererName = "ViderRender";
constexpr const char* kWisRestoredRendererName = "Video Rander";
// The box's own tuner and TV audio filters, which the preview removes.
constexpr const char* kMiniBoxTunerName = "MiniBox TvTuner";
constexpr const char* kMiniBoxTvAudioName = "MiniBox TvAudio";
constexpr int kWisCapabilitiesPerGroup = 7;
constexpr CLSID kClAudioEncoderClsid = MakeGuid("5712AB80-2EE5-45B7-B7AD-D7BD5CFA595E");
constexpr int kAudioOutputPin = 2;
constexpr int kSmartTeeCaptureOut = 0;
constexpr int kSmartTeePreviewOut = 1;
constexpr int kMpeg2Type = 2;
constexpr LONG kLastNtscFormat = AnalogVideo_NTSC_M_J;
constexpr int k625LineCapabilitiesPerGroup = 5;

struct Decompressor {
    CLSID clsid;
    const char* name;
};
struct DecompressorGroup {
    Decompressor first;
    std::optional<Decompressor> second;
};
constexpr CLSID kDivxDecompressor = MakeGuid("04FE9017-F873-410E-871E-AB91661A4EF7");
// Indexed by format group: DIVX, MP4S, MPEG-2, MPEG-1. The order must match the groups of
// CapabilityIndex; a second entry is tried when the first cannot be created.
const DecompressorGroup kDecompressors[] = {
    {{kDivxDecompressor, "Divx Decompressor"}, Decompressor{MakeGuid("78766964-0000-0010-8000-00AA00389B71"), "Divx Decompressor"}},
    {{kDivxDecompressor, "MPEG4 Decompressor"}, Decompressor{MakeGuid("82CCD3E0-F71A-11D0-9FE5-00609778EA66"), "MPEG4 Decompressor"}},
    {{MakeGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF"), "Norvalix  Decompressor"}, std::nullopt},
    {{MakeGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF"), "Norvalix  Decompressor"}, std::nullopt},
};

struct SizeSlot {
    int width;
    int height;
    int slot;
};
constexpr SizeSlot k525LineSizes[] = {{720, 480, 0}, {352, 240, 1}, {640, 480, 2}, {320, 240, 3}, {480, 480, 4}};
// Requests carry 525-line heights here too. Neighbouring widths share a slot: 720x480 and 640x480
// both give slot 0, 352x240 and 320x240 both give slot 1.
constexpr SizeSlot k625LineSizes[] = {{720, 480, 0}, {640, 480, 0}, {352, 240, 1}, {320, 240, 1}};

bool IsAviFormatName(const char* name)
{
    return name && (platform::text::EqualsNoCase(name, "DIVX") || platform::text::EqualsNoCase(name, "MP4S"));
}

// Counts from the DIVX entry of the subtype list, so DIVX is group 0. An unknown subtype gives -1,
// which CapabilityIndex answers with capability 0.
int GroupOfSubtype(const GUID& subtype)
{
    const auto index = SubtypeIndex(subtype);
    return index ? *index - kSubtypeDivx : -1;
}

}  // namespace

int CapabilityIndex(int group, LONG tvFormat, int width, int height)
{
    if (group < 0 || group > 3)
        return 0;
    // The comparison is on the numeric value of the format, so everything up to NTSC_M_J uses the
    // 525-line layout and every higher value the 625-line one.
    const bool lines525 = tvFormat <= kLastNtscFormat;
    // The base is the first capability of the group, and the size adds its slot. MPEG-2 (group 2)
    // at 352x240 is 2 * 7 + 1 = 15 on 525 lines and 2 * 5 + 1 = 11 on 625 lines.
    const int base = group * (lines525 ? kWisCapabilitiesPerGroup : k625LineCapabilitiesPerGroup);
    if (lines525) {
        for (const auto& s : k525LineSizes)
            if (s.width == width && s.height == height)
                return base + s.slot;
    } else {
        for (const auto& s : k625LineSizes)
            if (s.width == width && s.height == height)
                return base + s.slot;
    }
    return group;
}

CWisCaptureGraph::CWisCaptureGraph(LONG tvFormat)
    : CCaptureGraph(tvFormat, TypeListing{kWisCapabilitiesPerGroup, kPreviewPin, kSubtypeDivx})
{
    ReadDebugFlag(kDebugSwitch);
}

CWisCaptureGraph::~CWisCaptureGraph()
{
    // Done here and not left to the base destructor, because virtual calls made there would no
    // longer reach this class's overrides.
    ClearGraphs();
}

// ---- Stream formats -------------------------------------------------------------------------

HRESULT CWisCaptureGraph::SetStreamFormat(int capabilityIndex, const GUID& subtype, int pin)
{
    auto config = StreamConfig(pin);
    if (!config)
        return E_FAIL;
    AM_MEDIA_TYPE* type = nullptr;
    HRESULT hr = GetCapability(config, capabilityIndex, &type);
    if (FAILED(hr) || !type)
        return FAILED(hr) ? hr : E_FAIL;
    // Only the subtype is replaced; size and timing stay those of the capability. The formats
    // listed are the ones passed on to the pin; with another format block the pin is left as it
    // is.
    if (hr == S_OK && (type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_MPEG2Video ||
                       type->formattype == FORMAT_MPEGVideo)) {
        type->subtype = subtype;
        hr = config->SetFormat(type);
    }
    // The media type belongs to this method once GetCapability has delivered it, so it is freed
    // whether or not SetFormat succeeded.
    DeleteMediaType(type);
    return hr;
}

LONG CWisCaptureGraph::CurrentTvFormat()
{
    // NTSC_M stands as the answer if the query leaves the variable untouched, so the index
    // calculation has a format to work with even then.
    LONG format = AnalogVideo_NTSC_M;
    GetTVFormat(&format);
    return format;
}

HRESULT CWisCaptureGraph::SetVideoSize(int width, int height, int)
{
    // The sizes of the other boards' tables that the box has at double height.
    m_nReqWidth = width;
    // Only stored: nothing reaches the device until SetVideoType computes the capability, so the
    // size must be given before the type. A request for 640x240 is kept as 640x480.
    m_nReqHeight = (width == 640 && height == 240) ? 480 : height;
    return S_OK;
}

HRESULT CWisCaptureGraph::SetVideoType(const char* name, int pin)
{
    EventLogPrintf("Set Video Type");
    const auto subtype = SubtypeOfName(name ? name : "");
    if (!subtype)
        return E_FAIL;
    // Subtype and index are recorded before the pin is asked, and RestorePreview and
    // RebuildPreview reapply this pair later. With MPEG-2 at 720x480 on 525 lines the index is 2 *
    // 7 + 0 = 14.
    m_guidSubtype = *subtype;
    m_nCapIndex = CapabilityIndex(GroupOfSubtype(m_guidSubtype), CurrentTvFormat(), m_nReqWidth, m_nReqHeight);
    return SetStreamFormat(m_nCapIndex, m_guidSubtype, pin);
}

// ---- Compressors and recording settings ------------------------------------------------------

HRESULT CWisCaptureGraph::GetCompressCount(int* count)
{
    if (!count)
        return E_POINTER;
    // Filled on the first call only, so repeated calls don't add duplicates. The two names are
    // those IsAviFormatName recognises, which BuildCapture sends to the AVI writer.
    if (m_CompressorList.empty()) {
        m_CompressorList.push_back({"DIVX", 0, nullptr});
        m_CompressorList.push_back({"MP4S", 0, nullptr});
    }
    *count = static_cast<int>(m_CompressorList.size());
    return S_OK;
}

HRESULT CWisCaptureGraph::GetMuxFormat(int*)
{
    return S_OK;
}

// The settings are kept for the recording's audio encoder and multiplexer, which exist only
// while a chain stands: given before it, they are applied when it is built (the call then
// answers E_FAIL, nothing took the value yet).

HRESULT CWisCaptureGraph::PutMultiplexFormat(int format)
{
    const int streamType = m_Settings.MuxStreamType(format);
    // Kept even when no multiplexer stands, because ClearFilterConnect picks MPEG-2 or MPEG-1 for
    // the next recording from it.
    m_nMpegType = streamType;
    m_ChainSettings.multiplexFormat = format;
    // The multiplexer of an AVI recording is held in the same member; if it lacks this interface
    // the call answers E_FAIL, as when there is none.
    auto mux = m_pMux ? m_pMux.As<IClMultiplexer>() : nullptr;
    if (!mux)
        return E_FAIL;
    return mux->SetStreamType(streamType);
}

HRESULT CWisCaptureGraph::PutVideoEncoderConfig(const _mpegvideoencoder* config)
{
    if (!config)
        return E_POINTER;
    EventLogPrintf("Width=%d  Height=%d", config->width, config->height);
    // Takes effect at the next MPEG recording, when ClearFilterConnect uses this size in place of
    // the requested one. A standing chain isn't changed.
    m_nEncWidth = config->width;
    m_nEncHeight = config->height;
    m_nEncBitrate = config->bitrate;
    return S_OK;
}

HRESULT CWisCaptureGraph::ApplyAudioSettings()
{
    const ChainSettings& given = m_ChainSettings;
    // Each Put method comes through here and applies all values given so far, not just its own. A
    // value that was never given leaves its field in the encoder's record alone.
    return ChangeClAudioSettings([&](ClAudioSettings& record) {
        if (given.sampleRate)
            record.rateCode = m_Settings.SampleRateCode(*given.sampleRate);
        if (given.channels)
            record.channels = *given.channels;
        if (given.audioBitrate) {
            record.bitrateMask = m_Settings.AudioBitrateMask(*given.audioBitrate);
            record.modeFlags = 0;
        }
    });
}

HRESULT CWisCaptureGraph::PutAudioFrequency(int samplesPerSecond)
{
    m_ChainSettings.sampleRate = samplesPerSecond;
    return ApplyAudioSettings();
}

HRESULT CWisCaptureGraph::PutAudioChannel(int channels)
{
    m_ChainSettings.channels = channels;
    return ApplyAudioSettings();
}

HRESULT CWisCaptureGraph::PutAudioBitrate(int bitsPerSecond)
{
    EventLogPrintf("cyberlink Audio Bitrate Setting");
    m_ChainSettings.audioBitrate = bitsPerSecond;
    return ApplyAudioSettings();
}

// ---- Preview ---------------------------------------------------------------------------------

HRESULT CWisCaptureGraph::LoadDecompressor()
{
    // Stays -1 if no group is reported, which the range check turns into E_FAIL before the table
    // is indexed.
    int group = -1;
    GetCurMediaType(&group);
    if (group < 0 || group >= static_cast<int>(std::size(kDecompressors)))
        return E_FAIL;
    const DecompressorGroup& choice = kDecompressors[group];
    m_pDecoder = nullptr;
    const char* name = choice.first.name;
    HRESULT hr = m_pDecoder.CoCreateInstance(choice.first.clsid, nullptr, CLSCTX_INPROC);
    if (FAILED(hr) && choice.second) {
        // The name follows the codec actually created, so the filter in the graph is labelled with
        // the fallback's name when that one is used.
        name = choice.second->name;
        hr = m_pDecoder.CoCreateInstance(choice.second->clsid, nullptr, CLSCTX_INPROC);
    }
    if (FAILED(hr))
        return hr;
    m_pGraph->AddFilter(m_pDecoder, Wide(name).c_str());
    return hr;
}

HRESULT CWisCaptureGraph::BuildVideoPreview()
{
    HRESULT hr = m_Vmr.Create(m_pGraph);
    if (FAILED(hr))
        return hr;
    // Kept before the decompressor is loaded, so that after a failure below the renderer is still
    // known and RestorePreview can try again with it.
    m_pVideoRender = m_Vmr.Filter();
    hr = LoadDecompressor();
    if (FAILED(hr))
        return hr;
    return m_pCGBuilder2->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pVideoCapture.Get(), m_pDecoder,
                                       m_pVideoRender);
}

HRESULT CWisCaptureGraph::InitSound()
{
    HRESULT hr = m_pSmartTee.CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC);
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pSmartTee, Wide(kSmartTeeFilterName).c_str());
    if (FAILED(hr))
        return hr;
    // The sound is split here: the tee's preview output goes to the audio renderer now, while its
    // capture output stays free for the audio encoder of a recording or time shift.
    ComPtr<IPin> audioOut = GetOutPin(m_pAudioCapture, kAudioOutputPin);
    ComPtr<IPin> teeIn = GetInPin(m_pSmartTee, 0);
    hr = audioOut && teeIn ? m_pGraph->Connect(audioOut, teeIn) : E_FAIL;
    if (FAILED(hr))
        return hr;
    hr = m_pGraph->Render(GetOutPin(m_pSmartTee, kSmartTeePreviewOut));
    // These steps run even when rendering the sound failed; the result returned is still that of
    // Render.
    EnableAudioInputMixer(true);
    TakeBasicAudio();
    UseAudioRendererClock();
    return hr;
}

// The capture graph builder may have brought the box's own tuner and TV audio filters in
// with the capture filter: the preview has no use for them.
void CWisCaptureGraph::CompletePreview()
{
    for (const char* name : {kMiniBoxTunerName, kMiniBoxTvAudioName}) {
        ComPtr<IBaseFilter> filter;
        if (SUCCEEDED(m_pGraph->FindFilterByName(Wide(name).c_str(), &filter)) && filter)
            m_pGraph->RemoveFilter(filter);
    }
}

HRESULT CWisCaptureGraph::RestorePreview()
{
    if (!m_pGraph || !m_pVideoRender)
        return E_FAIL;
    // What is left of an earlier preview goes first: the preview is built once, whole.
    RemoveDownstream(m_pVideoCapture, kPreviewPin, m_pVideoCapture);
    m_pDecoder = nullptr;
    if (m_pSmartTee)
        RemoveDownstream(m_pSmartTee, kSmartTeePreviewOut, m_pSmartTee);
    // Goes back to the recorded preview format, before LoadDecompressor reads the current type to
    // choose the codec.
    SetStreamFormat(m_nCapIndex, m_guidSubtype, kPreviewPin);
    // m_pVideoRender holds a reference, so the filter survives its removal and the same renderer
    // returns to the graph under another name.
    m_pGraph->RemoveFilter(m_pVideoRender);
    m_pGraph->AddFilter(m_pVideoRender, Wide(kWisRestoredRendererName).c_str());
    HRESULT hr = LoadDecompressor();
    if (SUCCEEDED(hr))
        hr = m_pCGBuilder2->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pVideoCapture.Get(), m_pDecoder,
                                         m_pVideoRender);
    if (FAILED(hr))
        return hr;
    // The video path has just been built anew, so the renderer is given its owner window again.
    SetVideoWindow(m_hOwnerWnd);
    // Without a Smart Tee the picture is already restored, yet the call answers E_FAIL because
    // there is no sound to render.
    hr = m_pSmartTee ? m_pGraph->Render(GetOutPin(m_pSmartTee, kSmartTeePreviewOut)) : E_FAIL;
    UseAudioRendererClock();
    return hr;
}

// ---- Recording -------------------------------------------------------------------------------

HRESULT CWisCaptureGraph::ClearFilterConnect(const char* videoName)
{
    EventLogPrintf("ClearFilterConnect");
    RemoveDownstream(m_pVideoCapture, kPreviewPin, m_pVideoCapture);
    m_pDecoder = nullptr;
    EventLogPrintf("ClearFilterConnect");
    const int savedWidth = m_nReqWidth;
    const int savedHeight = m_nReqHeight;
    const char* subtypeName = nullptr;
    if (IsAviFormatName(videoName)) {
        subtypeName = platform::text::EqualsNoCase(videoName, "DIVX") ? "DIVX" : "MP4S";
    } else {
        subtypeName = m_nMpegType == kMpeg2Type ? "MPEG2" : "MPEG1";
        m_nReqWidth = m_nEncWidth;
        m_nReqHeight = m_nEncHeight;
    }
    // Dereferenced without a test, so the four names chosen above must stay in the list
    // SubtypeOfName searches.
    const GUID subtype = *SubtypeOfName(subtypeName);
    SetStreamFormat(CapabilityIndex(GroupOfSubtype(subtype), CurrentTvFormat(), m_nReqWidth, m_nReqHeight), subtype,
                    kPreviewPin);
    m_pGraph->AddFilter(m_pVideoRender, Wide(kWisRendererName).c_str());
    if (SUCCEEDED(LoadDecompressor()))
        m_pCGBuilder2->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pVideoCapture.Get(), m_pDecoder,
                                    m_pVideoRender);
    // The encoder's size was only borrowed for this format; the next SetVideoType must see the
    // size the caller asked for.
    m_nReqWidth = savedWidth;
    m_nReqHeight = savedHeight;
    return S_OK;
}

HRESULT CWisCaptureGraph::BuildCapture(const char* videoCompressor, const char*, const char* fileName)
{
    if (!m_pGraph)
        return E_FAIL;
    EventLogPrintf("Build Capture2");
    ClearFilterConnect(videoCompressor);
    if (m_nState != kGraphStopped)
        return E_FAIL;
    // From here on a failure takes the preview back to its own format (ClearCapture(1)).
    HRESULT hr = S_OK;
    if (!IsAviFormatName(videoCompressor)) {
        hr = CreateMuxAndWriter(fileName);
        if (SUCCEEDED(hr)) {
            // The stream type is set before any stream is connected to the new multiplexer. If
            // none was ever given, the multiplexer keeps its own default.
            if (auto mux = m_pMux.As<IClMultiplexer>(); mux && m_ChainSettings.multiplexFormat)
                mux->SetStreamType(m_Settings.MuxStreamType(*m_ChainSettings.multiplexFormat));
        }
    } else {
        const std::u16string file = Wide(fileName);
        // The graph builder creates both the AVI multiplexer and the file writer; only the
        // multiplexer is kept, as the target for the streams below.
        hr = m_pCGBuilder2->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), &m_pMux, nullptr);
    }
    if (SUCCEEDED(hr))
        hr = m_pCGBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, m_pVideoCapture.Get(), nullptr, m_pMux);
    if (SUCCEEDED(hr))
        hr = BuildAudioEncoderChain(kClAudioEncoderClsid, CLSCTX_INPROC, GetOutPin(m_pSmartTee, kSmartTeeCaptureOut).Get(),
                                    [&] { ApplyAudioSettings(); });
    if (FAILED(hr)) {
        ClearCapture(1);
        return hr;
    }
    EventLogPrintf("Build Capture Successed");
    return hr;
}

// Takes down the recording branches and leaves the sound's preview branch standing. A nonzero
// rebuild also returns the preview to its own format. The result is that of the video branch
// alone; neither the audio side nor the rebuild changes it.
HRESULT CWisCaptureGraph::ClearCapture(int rebuild)
{
    WaitState(nullptr);
    // A multiplexer that the capture pin never reached is not downstream of it.
    if (m_pMux)
        RemoveDownstream(m_pMux, 0, nullptr);
    const HRESULT hr = m_pVideoCapture ? RemoveDownstream(m_pVideoCapture, kCapturePin, m_pVideoCapture) : E_FAIL;
    m_pMux = nullptr;
    if (m_pSmartTee)
        RemoveDownstream(m_pSmartTee, kSmartTeeCaptureOut, m_pSmartTee);
    m_pAudioEncoder = nullptr;
    ResetWriterNotifications();
    if (rebuild)
        RebuildPreview();
    return hr;
}

// The picture-only counterpart of RestorePreview: the renderer's window, the sound and the clock
// are left as they are, since ClearCapture removes only the capture side of the tee.
HRESULT CWisCaptureGraph::RebuildPreview()
{
    RemoveDownstream(m_pVideoCapture, kPreviewPin, m_pVideoCapture);
    m_pDecoder = nullptr;
    SetStreamFormat(m_nCapIndex, m_guidSubtype, kPreviewPin);
    HRESULT hr = LoadDecompressor();
    if (FAILED(hr))
        return hr;
    m_pGraph->AddFilter(m_pVideoRender, Wide(kWisRendererName).c_str());
    return m_pCGBuilder2->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pVideoCapture.Get(), m_pDecoder,
                                       m_pVideoRender);
}

// ---- Time shift ------------------------------------------------------------------------------

// The preview and its sound leave; the capture output records MPEG-2 at the time-shift
// capability.
HRESULT CWisCaptureGraph::BuildTimeShiftChain(const char* fileName)
{
    RemoveDownstream(m_pVideoCapture, kPreviewPin, m_pVideoCapture);
    m_pDecoder = nullptr;
    if (m_pSmartTee)
        RemoveDownstream(m_pSmartTee, kSmartTeePreviewOut, m_pSmartTee);
    // The members for the preview's format aren't changed, so RestorePreview can return to it once
    // time shift ends.
    SetStreamFormat(kWisTimeShiftCapability, MEDIASUBTYPE_MPEG2_VIDEO, kCapturePin);
    HRESULT hr = CreateMuxAndWriter(fileName);
    if (SUCCEEDED(hr))
        hr = m_pCGBuilder2->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVideoCapture.Get(), nullptr, m_pMux);
    if (SUCCEEDED(hr))
        hr = BuildAudioEncoderChain(kClAudioEncoderClsid, CLSCTX_INPROC, GetOutPin(m_pSmartTee, kSmartTeeCaptureOut).Get());
    return hr;
}

// ---- Teardown --------------------------------------------------------------------------------

void CWisCaptureGraph::ReleaseGraphFilters()
{
    // Drops the references this class holds beyond those of its base; a filter reference kept here
    // would outlive the graph it belonged to.
    m_pSmartTee = nullptr;
    m_pDecoder = nullptr;
}

}  // namespace nxcapture
