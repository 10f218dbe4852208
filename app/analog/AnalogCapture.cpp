/*
 * Runs analog preview, recording and tuning through two COM objects, the capture in m_pCapture and
 * the tuner in m_pTuner, and keeps the state that ties them together. BuildPreview creates the
 * capture on demand, hands it type, size and devices, and leaves the preview built; RunPreview
 * takes it from built to running. StartRecord may stop and rebuild that preview at the recording's
 * size before it starts the capture, and StopRecord goes back to the preview's size. Encoder and
 * sound numbers come from RecordingProfile. Tuning a channel ends in UpdateTVFormat, where
 * m_nLastStandardCode holds back a format already handed over.
 */
#include "app/analog/AnalogCapture.h"

#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Window.h"
#include "tuner/FilterTvTuner.h"

#include <cstring>

namespace {

using platform::RegKey;
using platform::RegRoot;

// The capture server may also be a handler.
constexpr DWORD kClsctxInprocHandler = 0x2;

// Waits the devices rely on.
constexpr DWORD kUsbBoxInputSettleMs = 2000;

// The system compressors the mini USB box records with.
constexpr const char* kMiniBoxMpeg4Compressor = "MP4S";
constexpr const char* kMiniBoxDivxCompressor = "DIVX";

// The customised profiles that record at fixed sizes.
constexpr int kProfile480x480 = 1;
constexpr int kProfile480x576 = 4;
// StartRecord puts one of these indexes in m_nVideoSizeIndex while it rebuilds the preview,
// because BuildPreview sends the size of that index again. Each must therefore name the matching
// 480-wide size in the table PreviewSizeOfIndex reads for the board.
constexpr int kCardIndex480x480 = 8;
constexpr int kCardIndex480x576 = 9;
constexpr int kUsbIndex480x480 = 6;
constexpr int kUsbIndex480x576 = 7;
constexpr VideoSize kSize480x480{480, 480};
constexpr VideoSize kSize480x576{480, 576};

constexpr int kMiniBoxSizeIndex = 0;
constexpr int kDefaultSizeIndex = 2;

// The registry's "Video Type" is read into 255 bytes.
constexpr std::size_t kVideoTypeBytes = 255;

// The encoder's frame-rate code counts from 1 where the profile's index counts from 0.
constexpr int kFrameRateCodeOffset = 1;

// The order of the tests decides when more than one flag is set: the USB TV box wins over the mini
// USB box, and both win over the hybrid and BDA boards. With no flag set the direct chip path is
// used.
LONG TunerPathOfBoard()
{
    if (g_bUsbTvBox)
        return kTunerPathUsbTvBox;
    if (g_bMiniUsbBox)
        return kTunerPathMiniUsbBox;
    if (g_bHybridTuner || g_bBdaAnalogTuner)
        return kTunerPath713xBda;
    return kTunerPathDirectChip;
}

// One registry value and the member it fills.
struct DwordSetting {
    const char* name;
    int CAnalogCapture::*member;
};
struct ProfileSetting {
    const char* name;
    int CQualityProfile::*member;
};

// LoadVideoParam and SaveVideoParam both walk these tables, so a setting added here is read and
// written under the same name. The int members pass through a DWORD: -1 is stored as 0xFFFFFFFF
// and comes back as -1.
constexpr DwordSetting kWrapperSettings[] = {
    {"Codec Type", &CAnalogCapture::m_nCodecType},
    {"System Codec Index", &CAnalogCapture::m_nSystemCodecIndex},
    {"Self Define Profile Index", &CAnalogCapture::m_nSelfDefineProfileIndex},
    {"Codec Profile Level", &CAnalogCapture::m_nProfileLevel},
};
// IsStartingProfile compares through this table too, so a new row also takes part in deciding
// whether the profile is still the starting one.
constexpr ProfileSetting kProfileSettings[] = {
    {"Video Codec Width", &CQualityProfile::m_nWidth},
    {"Video Codec Height", &CQualityProfile::m_nHeight},
    {"Video Frame Rate Code", &CQualityProfile::m_nFrameRate},
    {"Video Bit Rate", &CQualityProfile::m_nBitRate},
    {"Video Format", &CQualityProfile::m_nVideoFormat},
    {"Video Invert", &CQualityProfile::m_nInvert},
    {"Video Deinterlace", &CQualityProfile::m_nDeinterlace},
    {"Video Encode Level", &CQualityProfile::m_nEncodeLevel},
    {"Video Off Line", &CQualityProfile::m_nOffLine},
    {"Video MPEG Type", &CQualityProfile::m_nMpegType},
    {"Audio Bit Rate", &CQualityProfile::m_nAudioBitRate},
    {"Audio Sample Rate", &CQualityProfile::m_nSampleRate},
    {"Audio channel", &CQualityProfile::m_nChannel},
};
constexpr const char* kSizeIndexValue = "Cur Video Size";
constexpr const char* kVideoTypeValue = "Video Type";

// The profile the wrapper starts from, before the registry is read.
CQualityProfile DefaultProfile()
{
    CQualityProfile p;
    p.m_nMpegType = 2;
    p.m_nWidth = 640;
    p.m_nHeight = 480;
    p.m_nFrameRate = 3;
    p.m_nBitRate = 4000000;
    p.m_nVideoFormat = 0;
    p.m_nInvert = 0;
    p.m_nDeinterlace = 1;
    p.m_nEncodeLevel = 6;
    p.m_nOffLine = 0;
    p.m_nSampleRate = 44100;
    p.m_nChannel = 2;
    p.m_nAudioBitRate = 224000;
    return p;
}

// Whether the thirteen numbers are still those the wrapper starts from: no profile of the
// record page has reached it. (The page's own profiles all differ from it: none records
// 44.1 kHz sound at that size and rate.)
bool IsStartingProfile(const CQualityProfile& p)
{
    const CQualityProfile start = DefaultProfile();
    for (const auto& s : kProfileSettings)
        if (p.*s.member != start.*s.member)
            return false;
    return true;
}

// The array reference lets sizeof give the full 255 bytes and refuses, at compile time, a plain
// pointer or a buffer of another size.
void CopyName(char (&field)[kCaptureNameSize], std::string_view text)
{
    platform::text::CopyToBuffer(field, sizeof field, text);
}

}  // namespace

// ---- Construction and life ----------------------------------------------------------------------

CAnalogCapture::CAnalogCapture(const char* deviceName, HWND owner, int videoInput)
    : m_nVideoInput(videoInput), m_hOwnerWnd(owner)
{
    const std::string_view device = deviceName ? deviceName : "";
    CopyName(m_szVideoDevice, device);
    CopyName(m_szAudioDevice, device);
    CopyName(m_szVideoEncoder, kBuiltInVideoEncoder);
    CopyName(m_szAudioEncoder, kBuiltInAudioEncoder);
    // The default index depends on the board and has to be set before LoadVideoParam, as the
    // profile defaults do: the registry replaces just the values it holds, and a missing one keeps
    // what is set here.
    m_nVideoSizeIndex = g_bMiniUsbBox ? kMiniBoxSizeIndex : kDefaultSizeIndex;
    m_Profile = DefaultProfile();
    LoadVideoParam();
}

CAnalogCapture::~CAnalogCapture()
{
    if (m_pCapture) {
        m_pCapture->Release();
        m_pCapture = nullptr;
    }
    if (m_pTuner) {
        m_pTuner->Release();
        m_pTuner = nullptr;
    }
    SaveVideoParam();
}

// On success the member holds the one reference taken here, which the destructor releases. A
// success code that comes with a null object is turned into E_FAIL, so callers that test the
// result alone can use m_pCapture afterwards.
HRESULT CAnalogCapture::CreateCapture()
{
    if (m_pCapture)
        return S_OK;
    void* object = nullptr;
    const HRESULT hr =
        ::CoCreateInstance(CLSID_Capture, nullptr, CLSCTX_INPROC_SERVER | kClsctxInprocHandler, ICapture::kIid, &object);
    if (FAILED(hr) || !object) {
        platform::DebugPrintf("CAnalogCapture::CreateCapture(): Capture not created (%08X)", unsigned(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_pCapture = static_cast<ICapture*>(object);
    m_bCaptureCreated = 1;
    return hr;
}

HRESULT CAnalogCapture::InitTuner(bool create)
{
    // Forgetting the last code makes the next UpdateTVFormat hand the format over again, even if
    // the channel's standard has not changed. The other places that set -1 do it for the same
    // effect.
    m_nLastStandardCode = -1;
    if (!create) {
        if (m_pTuner) {
            m_pTuner->Release();
            m_pTuner = nullptr;
        }
        m_bTunerCreated = 0;
        return S_OK;
    }
    if (!m_pTuner) {
        void* object = nullptr;
        const HRESULT hr = ::CoCreateInstance(CLSID_KSDeviceTuner, nullptr, CLSCTX_INPROC_SERVER, IKSDeviceTuner::kIid, &object);
        if (FAILED(hr) || !object) {
            platform::DebugPrintf("CAnalogCapture::InitTuner(): KSDeviceTuner not created (%08X)", unsigned(hr));
            return FAILED(hr) ? hr : E_FAIL;
        }
        m_pTuner = static_cast<IKSDeviceTuner*>(object);
        m_bTunerCreated = 1;
    }
    // Reached for a new tuner and for an existing one alike. If this call fails the object stays
    // in m_pTuner with m_bTunerCreated at 1, until InitTuner(false) or the destructor releases it.
    return m_pTuner->InitTuner(TunerPathOfBoard());
}

// Without the key every default stays. Values are taken over without a range check here, so code
// that uses an index has to deal with one outside its table, as RecordingProfile does for the
// customised profile.
void CAnalogCapture::LoadVideoParam()
{
    RegKey key;
    if (key.Open(RegRoot::LocalMachine, kVideoParamKey) != ERROR_SUCCESS)
        return;
    for (const auto& s : kWrapperSettings)
        if (const auto value = key.QueryDword(s.name))
            this->*s.member = static_cast<int>(*value);
    for (const auto& s : kProfileSettings)
        if (const auto value = key.QueryDword(s.name))
            m_Profile.*s.member = static_cast<int>(*value);
    if (const auto value = key.QueryDword(kSizeIndexValue))
        m_nVideoSizeIndex = static_cast<int>(*value);
    // Cutting at 254 bytes leaves room for a terminator within the 255, and TruncateUtf8 does the
    // cutting so that text is not simply chopped at a byte count. SetVideoTypeName applies the
    // same limit.
    if (const auto type = key.QueryString(kVideoTypeValue))
        m_strVideoType = std::string(platform::text::TruncateUtf8(*type, kVideoTypeBytes - 1));
}

void CAnalogCapture::SaveVideoParam()
{
    RegKey key;
    if (key.Create(RegRoot::LocalMachine, kVideoParamKey) != ERROR_SUCCESS)
        return;
    for (const auto& s : kWrapperSettings)
        key.SetDword(s.name, static_cast<DWORD>(this->*s.member));
    for (const auto& s : kProfileSettings)
        key.SetDword(s.name, static_cast<DWORD>(m_Profile.*s.member));
    key.SetDword(kSizeIndexValue, static_cast<DWORD>(m_nVideoSizeIndex));
    key.SetString(kVideoTypeValue, m_strVideoType);
}

// ---- Preview ------------------------------------------------------------------------------------

bool CAnalogCapture::OnTunerInput() const
{
    return m_nVideoInput != kInputComposite && m_nVideoInput != kInputSVideo;
}

// Called after the steps that can start or restart the picture. It does nothing on composite or
// S-Video, on a board without analog TV, or before the tuner exists, so callers need not test for
// these.
void CAnalogCapture::RestartAudioOnTuner()
{
    if (OnTunerInput() && !g_bNoAnalogTv && m_pTuner)
        m_pTuner->RestartAudio();
}

// Acts from the stopped state alone; a built or running preview returns S_OK untouched. To apply a
// new size or type, StopPreview must come first, which is what StartRecord and StopRecord do. On
// failure the state stays stopped, so a later call tries again.
HRESULT CAnalogCapture::BuildPreview()
{
    if (m_nPreviewState != kPreviewStopped)
        return S_OK;
    HRESULT hr = CreateCapture();
    if (FAILED(hr))
        return hr;
    m_nLastStandardCode = -1;
    // The type and size are sent before StartPreview. This is where a name stored by
    // SetVideoTypeName, or an index stored while there was no capture, reaches the server.
    m_pCapture->SetVideoType(ComBstr(m_strVideoType).Get());
    SetVideoSizeIndex(m_nVideoSizeIndex);
    if (g_bMiniUsbBox) {
        // The mask is 0 until UpdateTVFormat has worked one out, and 0 is not sent. A mask found
        // before the capture existed is kept in the member and delivered here on the mini USB box.
        if (m_nTvFormatMask != 0)
            m_pCapture->put_TVFormat(m_nTvFormatMask);
        const ComBstr device(kNXCaptureMiniBoxDeviceName);
        hr = m_pCapture->StartPreview(device.Get(), m_hOwnerWnd, device.Get());
    } else if (g_bUsbTvBox) {
        hr = m_pCapture->StartPreview(ComBstr(m_szVideoDevice).Get(), m_hOwnerWnd, ComBstr(kNXCaptureUsbBoxAudioName).Get());
    } else {
        hr = m_pCapture->StartPreview(ComBstr(m_szVideoDevice).Get(), m_hOwnerWnd, ComBstr(m_szAudioDevice).Get());
    }
    if (FAILED(hr)) {
        platform::DebugPrintf("CAnalogCapture::BuildPreview(): StartPreview failed (%08X)", unsigned(hr));
        return hr;
    }
    // The USB TV box gets no input at this point. StartRecord and StopRecord select it for that
    // box at their own moment through SetVideoCurSource.
    if (!g_bUsbTvBox)
        m_pCapture->SetVideoCurSource(m_nVideoInput);
    m_nPreviewState = kPreviewBuilt;
    return hr;
}

// Does nothing and reports S_OK unless the preview is built, so a call on a running preview is
// harmless and one on a stopped preview does not start it.
HRESULT CAnalogCapture::RunPreview()
{
    if (m_nPreviewState != kPreviewBuilt || !m_pCapture)
        return S_OK;
    const HRESULT hr = m_pCapture->RunPreview();
    if (SUCCEEDED(hr)) {
        m_nPreviewState = kPreviewRunning;
        m_nLastStandardCode = -1;
    }
    return hr;
}

HRESULT CAnalogCapture::StopPreview()
{
    const HRESULT hr = m_pCapture ? m_pCapture->StopPreview() : S_OK;
    // The state becomes stopped whatever the server answered; otherwise the next BuildPreview
    // would return early and never start a new preview.
    m_nPreviewState = kPreviewStopped;
    return hr;
}

HRESULT CAnalogCapture::SetPreview(bool on)
{
    if (!on)
        return StopPreview();
    HRESULT hr = BuildPreview();
    if (FAILED(hr))
        return hr;
    hr = RunPreview();
    RestartAudioOnTuner();
    return hr;
}

// When the preview is not running this goes through BuildPreview and leaves running it to the
// caller. `keepAudio` matters in that case alone: it holds back the restart of the tuner's sound.
HRESULT CAnalogCapture::SetVideoSource(int input, bool keepAudio)
{
    m_nVideoInput = input;
    if (m_nPreviewState != kPreviewRunning) {
        const HRESULT hr = BuildPreview();
        if (!keepAudio)
            RestartAudioOnTuner();
        return hr;
    }
    // No null test is needed: within this class only RunPreview sets the running state, and it
    // does so after checking m_pCapture.
    return m_pCapture->SetVideoCurSource(input);
}

// Unlike SetVideoSource this never builds a preview. The input is stored even when there is no
// capture and E_FAIL comes back, and a later BuildPreview uses the stored value.
HRESULT CAnalogCapture::SetVideoCurSource(int input)
{
    m_nLastStandardCode = -1;
    m_nVideoInput = input;
    return m_pCapture ? m_pCapture->SetVideoCurSource(input) : E_FAIL;
}

HRESULT CAnalogCapture::SetVideoWinSize(LONG left, LONG top, LONG right, LONG bottom)
{
    if (m_nPreviewState != kPreviewRunning || !m_pCapture)
        return E_FAIL;
    return m_pCapture->SetVideoWinSize(left, top, right, bottom);
}

int CAnalogCapture::StandardCode()
{
    LONG code = 0;
    if (m_pTuner && SUCCEEDED(m_pTuner->GetTVStandard2(&code)))
        return int(code);
    // Composite and S-Video on a board without analog TV have no tuner: the capture's own TV
    // format tells the picture's lines.
    LONG format = 0;
    constexpr int k525LineCode = 1;
    constexpr int k625LineCode = 4;
    if (m_pCapture && SUCCEEDED(m_pCapture->GetTVFormat(&format)) && format != 0)
        return Is525LineTvFormat(format) ? k525LineCode : k625LineCode;
    return k525LineCode;
}

// The answer depends on the standard at the moment of the call, so an index worked out earlier
// should not be assumed to hold after the channel or standard changes.
int CAnalogCapture::GetVideoSizeIndex(int width, int height)
{
    return PreviewSizeIndexOf(width, height, g_bUsbTvBox, StandardCode());
}

// The index is kept even when E_FAIL is returned for want of a capture, and BuildPreview sends it
// later. With a running preview this passes on the size without rebuilding anything.
HRESULT CAnalogCapture::SetVideoSizeIndex(int index)
{
    m_nVideoSizeIndex = index;
    if (!m_pCapture)
        return E_FAIL;
    const VideoSize size = PreviewSizeOfIndex(index, g_bUsbTvBox);
    return m_pCapture->SetVideoSize(size.width, size.height);
}

void CAnalogCapture::SetVideoTypeName(BSTR name)
{
    m_strVideoType = std::string(platform::text::TruncateUtf8(BstrToUtf8(name), kVideoTypeBytes - 1));
}

void CAnalogCapture::SetOwnerWnd(HWND owner)
{
    m_hOwnerWnd = owner;
}

void CAnalogCapture::SetVideoEncoderName(const char* name)
{
    CopyName(m_szVideoEncoder, name ? name : "");
}

void CAnalogCapture::SetQualityProfile(const CQualityProfile& profile)
{
    m_Profile = profile;
}

// ---- Recording ----------------------------------------------------------------------------------

CQualityProfile CAnalogCapture::RecordingProfile()
{
    // A profile that differs from the starting one in a single number is returned whole. Below
    // this point m_Profile is read but not written, so the destructor still stores the starting
    // numbers and the next run makes the same choice again.
    if (!IsStartingProfile(m_Profile))
        return m_Profile;
    CQualityProfile page;
    const bool lines576 = Is625LineStandardCode(StandardCode());
    if (const char* section = CQualityProfile::FixedQualitySection(m_nProfileLevel, lines576)) {
        page.ReadQualityProfile(section);
    } else {
        std::string start;
        const int customised = page.GetNumberOfCustomized();
        // The index counts from 0 and the sections from 1: with three customised profiles, indexes
        // 0 to 2 are accepted, index 0 reads the start name followed by 1 and index 2 the one
        // followed by 3. Any other index falls back to m_Profile.
        if (page.GetStartSectionName(start) == 0 || m_nSelfDefineProfileIndex < 0 || m_nSelfDefineProfileIndex >= customised)
            return m_Profile;
        page.ReadQualityProfile((start + std::to_string(m_nSelfDefineProfileIndex + 1)).c_str());
    }
    // Without the profile file the page shows no numbers: the starting profile records then.
    if (page.m_nWidth <= 0 || page.m_nHeight <= 0)
        return m_Profile;
    return page;
}

_mpegvideoencoder CAnalogCapture::EncoderConfig()
{
    const CQualityProfile profile = RecordingProfile();
    _mpegvideoencoder e;
    e.mpegtype = profile.m_nMpegType;
    e.width = profile.m_nWidth;
    e.height = profile.m_nHeight;
    // The starting profile's index 3 is thus sent as code 4.
    e.frameratecode = profile.m_nFrameRate + kFrameRateCodeOffset;
    e.bitrate = profile.m_nBitRate;
    e.videoformat = profile.m_nVideoFormat;
    e.invert = profile.m_nInvert;
    e.deinterlace = profile.m_nDeinterlace;
    e.encodelevel = profile.m_nEncodeLevel;
    e.offline = profile.m_nOffLine;
    return e;
}

HRESULT CAnalogCapture::PutVideoEncoderConfig()
{
    return m_pCapture ? m_pCapture->PutVideoEncoderConfig(EncoderConfig()) : E_FAIL;
}

// Sends bit rate, sample rate and channels in that order from one copy of the profile. The HRESULT
// returned is that of the channel call.
HRESULT CAnalogCapture::PutAudioConfig()
{
    if (!m_pCapture)
        return E_FAIL;
    const CQualityProfile profile = RecordingProfile();
    m_pCapture->PutAudioBitrate(profile.m_nAudioBitRate);
    m_pCapture->PutAudioFrequency(profile.m_nSampleRate);
    return m_pCapture->PutAudioChannel(profile.m_nChannel);
}

HRESULT CAnalogCapture::PutMultiplexFormat()
{
    return m_pCapture ? m_pCapture->PutMultiplexFormat(RecordingProfile().m_nMpegType) : E_FAIL;
}

// Works in this order: picture size, file switching, encoder name, encoder numbers, then
// StartCapture and RunCapture. The size comes first because changing it tears the preview down and
// builds it anew.
HRESULT CAnalogCapture::StartRecord(const char* fileName)
{
    HRESULT hr = CreateCapture();
    if (FAILED(hr))
        return hr;
    // Saved because BuildPreview reads m_nVideoSizeIndex and so the member must hold the
    // recording's index during the rebuild. Putting it back afterwards keeps the preview's choice
    // for StopRecord and for the registry.
    const int previewIndex = m_nVideoSizeIndex;
    m_nLastStandardCode = -1;

    // The recording's picture size: a fixed one of two customised profiles, else the MPEG
    // encoder's profile size; the preview is rebuilt at it and the member keeps the preview's.
    if (m_nSelfDefineProfileIndex == kProfile480x480 || m_nSelfDefineProfileIndex == kProfile480x576) {
        // These two profiles are tested before the codec type, so their fixed sizes apply to a
        // system compressor as well as to MPEG.
        const bool square = m_nSelfDefineProfileIndex == kProfile480x480;
        StopPreview();
        const VideoSize size = square ? kSize480x480 : kSize480x576;
        m_pCapture->SetVideoSize(size.width, size.height);
        if (g_bUsbTvBox)
            m_nVideoSizeIndex = square ? kUsbIndex480x480 : kUsbIndex480x576;
        else
            m_nVideoSizeIndex = square ? kCardIndex480x480 : kCardIndex480x576;
        BuildPreview();
        RunPreview();
        m_nVideoSizeIndex = previewIndex;
    } else if (m_nCodecType == 0) {
        const CQualityProfile profile = RecordingProfile();
        const int recordIndex = GetVideoSizeIndex(profile.m_nWidth, profile.m_nHeight);
        // When the profile's size has the preview's index already, the running preview is left
        // alone and the picture is not interrupted.
        if (recordIndex != m_nVideoSizeIndex) {
            StopPreview();
            SetVideoSizeIndex(recordIndex);
            BuildPreview();
            RunPreview();
            m_nVideoSizeIndex = previewIndex;
        }
    }

    if (m_llSwitchSize != 0)
        m_pCapture->SetAutoFileSwitch(m_llSwitchSize, m_hSwitchWnd, m_uSwitchMsg);

    // The encoder follows the codec type of each recording: a system compressor, or the
    // built-in MPEG encoder again once the type is back to MPEG.
    if (m_nCodecType != 0) {
        if (g_bMiniUsbBox) {
            CopyName(m_szVideoEncoder, m_nSystemCodecIndex != 0 ? kMiniBoxMpeg4Compressor : kMiniBoxDivxCompressor);
        } else {
            BSTR name = nullptr;
            // If the name cannot be fetched, m_szVideoEncoder keeps its earlier value. The string
            // belongs to this code after the call and is freed on both outcomes; SysFreeString
            // accepts null.
            int hasPage = 0;
            if (SUCCEEDED(GetCompressName(m_nSystemCodecIndex, &name, &hasPage)))
                CopyName(m_szVideoEncoder, BstrToUtf8(name));
            SysFreeString(name);
        }
    } else {
        CopyName(m_szVideoEncoder, kBuiltInVideoEncoder);
    }
    // The test is on the name and not on m_nCodecType, so the MPEG numbers go out whenever the
    // built-in encoder is the one about to be used, including when it was kept because no
    // compressor name came back.
    const bool builtInEncoder = std::strcmp(m_szVideoEncoder, kBuiltInVideoEncoder) == 0;
    if (builtInEncoder) {
        PutVideoEncoderConfig();
        PutAudioConfig();
        PutMultiplexFormat();
    }

    // The ComBstr temporaries live until the end of the whole expression, so the pointers from
    // Get() hold for the duration of StartCapture. A null file name is passed on as null, not as
    // an empty string.
    hr = m_pCapture->StartCapture(ComBstr(m_szVideoDevice).Get(), ComBstr(m_szVideoEncoder).Get(),
                                  ComBstr(m_szAudioEncoder).Get(), fileName ? ComBstr(fileName).Get() : nullptr);
    if (FAILED(hr)) {
        platform::DebugPrintf("CAnalogCapture::StartRecord(): StartCapture failed (%08X)", unsigned(hr));
        if (g_hMainWnd)
            platform::ui::PostMessage(g_hMainWnd, WM_TV_NOTICE, 0, NOTICE_ENCODER);
        return hr;
    }
    // The input is selected between StartCapture and RunCapture, and the box gets two seconds to
    // settle before recording runs. The wait blocks the calling thread.
    if (g_bUsbTvBox) {
        SetVideoCurSource(m_nVideoInput);
        platform::Sleep(kUsbBoxInputSettleMs);
    }
    hr = m_pCapture->RunCapture();
    if (FAILED(hr)) {
        platform::DebugPrintf("CAnalogCapture::StartRecord(): RunCapture failed (%08X)", unsigned(hr));
        platform::ui::MessageBox(m_hOwnerWnd, "Error Record", nullptr, MB_OK);
        return hr;
    }
    RestartAudioOnTuner();
    return hr;
}

// Stops the capture first, then goes back to the preview. The result returned is that of
// StopCapture; what the preview steps report does not reach the caller.
HRESULT CAnalogCapture::StopRecord()
{
    if (!m_pCapture)
        return E_FAIL;
    const HRESULT hr = m_pCapture->StopCapture();
    m_nLastStandardCode = -1;
    const CQualityProfile profile = RecordingProfile();
    // The same comparison as in StartRecord: a difference means the preview was rebuilt for the
    // recording, and it is built again at the index StartRecord put back.
    if (GetVideoSizeIndex(profile.m_nWidth, profile.m_nHeight) != m_nVideoSizeIndex) {
        StopPreview();
        SetVideoSizeIndex(m_nVideoSizeIndex);
        BuildPreview();
    }
    // Set by hand because the state may still say running from before the recording, and
    // RunPreview below acts on a built preview only.
    m_nPreviewState = kPreviewBuilt;
    if (g_bUsbTvBox)
        SetVideoCurSource(m_nVideoInput);
    RunPreview();
    // File switching lasts for one recording: with the size at 0 the next StartRecord skips
    // SetAutoFileSwitch unless a new size has been set.
    m_llSwitchSize = 0;
    RestartAudioOnTuner();
    return hr;
}

// ---- Tuner and TV format -------------------------------------------------------------------------

HRESULT CAnalogCapture::UpdateTVFormat(int channel)
{
    if (!g_bTvFormatByChannel || !m_pTuner)
        return S_OK;
    LONG countryRow = 0;
    LONG standardCode = 0;
    m_pTuner->get_NXCountryCode(&countryRow);
    if (FAILED(m_pTuner->GetTVStandard2(&standardCode)))
        return E_FAIL;
    // A channel the table does not know keeps the format as it is: its frequency says nothing.
    ULONG frequency = 0;
    if (FAILED(m_pTuner->GetChannelFrequency(ULONG(channel), &frequency)))
        return E_FAIL;
    // The code comes from the tuner's standard and the channel's frequency together, so two
    // channels in one country can give different codes.
    const int code = ChannelStandardCode(int(standardCode), frequency);
    if (code == m_nLastStandardCode)
        return S_OK;
    // Both members are set before the capture is tested. Without a capture the call returns
    // E_FAIL, but the mask remains for BuildPreview, which also resets the code.
    m_nLastStandardCode = code;
    m_nTvFormatMask = StandardCodeToTvFormat(code, int(countryRow));
    return m_pCapture ? m_pCapture->SetTVFormat(m_nTvFormatMask) : E_FAIL;
}

// The channel is tuned before the format is worked out. The caller gets the tuning's result; a
// failed format update is not reported.
HRESULT CAnalogCapture::SetChannel(int channel)
{
    const HRESULT hr = put_Channel(channel);
    UpdateTVFormat(channel);
    return hr;
}

HRESULT CAnalogCapture::TuneChannel(int channel, bool audioAuto, bool* forcedMono)
{
    const HRESULT hr = PutChannel(channel, audioAuto, forcedMono);
    UpdateTVFormat(channel);
    return hr;
}

// ---- One-line forwards ---------------------------------------------------------------------------

HRESULT CAnalogCapture::GetCurPos(LONGLONG* position)
{
    return m_pCapture ? m_pCapture->GetCurPos(position) : E_FAIL;
}

HRESULT CAnalogCapture::PutVolume(LONG volume)
{
    return m_pCapture ? m_pCapture->put_Volume(volume) : E_FAIL;
}

HRESULT CAnalogCapture::PutMessageDrain(HWND window)
{
    return m_pCapture ? m_pCapture->put_MessageDrain(window) : E_FAIL;
}

HRESULT CAnalogCapture::PutOwner(HWND window)
{
    return m_pCapture ? m_pCapture->put_Owner(window) : E_FAIL;
}

HRESULT CAnalogCapture::SetTVAudioFormat(tagAFormatAudio format)
{
    if (!g_bTvAudioAuto)
        return S_OK;
    return m_pTuner ? m_pTuner->SetTVAudioFormat(format) : E_FAIL;
}

// Unlike the getters below, this writes the output on failure too. The local starts at 0, so a
// call that fails without writing leaves the caller with 0.
HRESULT CAnalogCapture::IsSupportAudioFormat(tagAFormatAudio format, LONG* supported)
{
    if (!supported)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = m_pTuner->IsSupportAudioFormat(format, &value);
    *supported = value;
    return hr;
}

// ---- VVideoSet -----------------------------------------------------------------------------------

namespace {

constexpr LONG kPreviewPin = 1;

// Copies the value a successful call left in `value`.
HRESULT TakeOnSuccess(LONG* out, HRESULT hr, const LONG& value)
{
    if (SUCCEEDED(hr))
        *out = value;
    return hr;
}

}  // namespace

// The server fills locals, so the caller's five values change together or not at all. A null
// pointer is reported as E_POINTER before the missing capture is reported as E_FAIL.
HRESULT CAnalogCapture::GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags)
{
    if (!min || !max || !step || !defaultValue || !flags)
        return E_POINTER;
    if (!m_pCapture)
        return E_FAIL;
    LONG lo = 0, hi = 0, delta = 0, initial = 0, caps = 0;
    const HRESULT hr = m_pCapture->GetColorRange(LONG(property), &lo, &hi, &delta, &initial, &caps, kPreviewPin);
    if (SUCCEEDED(hr)) {
        *min = lo;
        *max = hi;
        *step = delta;
        *defaultValue = initial;
        *flags = caps;
    }
    return hr;
}

HRESULT CAnalogCapture::SetColor(LONG property, LONG value, LONG flags)
{
    return m_pCapture ? m_pCapture->SetColor(LONG(property), LONG(value), LONG(flags), kPreviewPin) : E_FAIL;
}

HRESULT CAnalogCapture::GetColor(LONG property, LONG* value, LONG* flags)
{
    if (!value || !flags)
        return E_POINTER;
    if (!m_pCapture)
        return E_FAIL;
    LONG v = 0, f = 0;
    const HRESULT hr = m_pCapture->GetColor(LONG(property), &v, &f, kPreviewPin);
    if (SUCCEEDED(hr)) {
        *value = v;
        *flags = f;
    }
    return hr;
}

HRESULT CAnalogCapture::GetNumberOfcapabilitied(int* count, int* size)
{
    return m_pCapture ? m_pCapture->GetNumberOfcapabilitied(count, size) : E_FAIL;
}

HRESULT CAnalogCapture::GetVideoType(int index, BSTR* name)
{
    return m_pCapture ? m_pCapture->GetVideoType(index, name) : E_FAIL;
}

// The caller frees the returned string with SysFreeString, as StartRecord does.
HRESULT CAnalogCapture::GetCompressName(int index, BSTR* name, int* hasPropertyPage)
{
    return m_pCapture ? m_pCapture->GetCompressName(index, name, hasPropertyPage) : E_FAIL;
}

HRESULT CAnalogCapture::GetCompressCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    if (!m_pCapture)
        return E_FAIL;
    LONG n = 0;
    const HRESULT hr = m_pCapture->GetCompressCount(&n);
    return TakeOnSuccess(count, hr, n);
}

HRESULT CAnalogCapture::SetCompressorConfig(HWND owner, const char* name)
{
    return m_pCapture ? m_pCapture->SetCompressorConfig(owner, ComBstr(name ? name : "").Get()) : E_FAIL;
}

HRESULT CAnalogCapture::GetCountryName(BSTR* name, int index)
{
    return m_pTuner ? m_pTuner->GetCountryName(name, index) : E_FAIL;
}

HRESULT CAnalogCapture::GetNoOfCountry(LONG* count)
{
    if (!count)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG n = 0;
    const HRESULT hr = m_pTuner->GetNoOfCountry(&n);
    return TakeOnSuccess(count, hr, n);
}

HRESULT CAnalogCapture::ChannelMinMax(LONG* min, LONG* max)
{
    if (!min || !max)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG first = 0, last = 0;
    const HRESULT hr = m_pTuner->ChannelMinMax(&first, &last);
    if (SUCCEEDED(hr)) {
        *min = first;
        *max = last;
    }
    return hr;
}

HRESULT CAnalogCapture::get_CountryCode(LONG* code)
{
    if (!code)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG row = 0;
    const HRESULT hr = m_pTuner->get_NXCountryCode(&row);
    return TakeOnSuccess(code, hr, row);
}

// The value is the country's row, the same one UpdateTVFormat reads back and passes to
// StandardCodeToTvFormat.
HRESULT CAnalogCapture::put_CountryCode(LONG code)
{
    return m_pTuner ? m_pTuner->put_NXCountryCode(LONG(code)) : E_FAIL;
}

HRESULT CAnalogCapture::get_Mode(LONG* mode)
{
    if (!mode)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = m_pTuner->get_Mode(&value);
    return TakeOnSuccess(mode, hr, value);
}

HRESULT CAnalogCapture::put_Mode(LONG mode)
{
    return m_pTuner ? m_pTuner->put_Mode(LONG(mode)) : E_FAIL;
}

HRESULT CAnalogCapture::get_InputType(LONG* type)
{
    if (!type)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = m_pTuner->get_InputType(&value);
    return TakeOnSuccess(type, hr, value);
}

HRESULT CAnalogCapture::put_InputType(LONG type)
{
    return m_pTuner ? m_pTuner->put_InputType(LONG(type)) : E_FAIL;
}

HRESULT CAnalogCapture::get_Channel(LONG* channel)
{
    if (!channel)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = m_pTuner->get_Channel(&value);
    return TakeOnSuccess(channel, hr, value);
}

HRESULT CAnalogCapture::put_Channel(LONG channel)
{
    bool forcedMono = false;
    const HRESULT hr = PutChannel(channel, g_bTvAudioAuto != 0, &forcedMono);
    // The mode follows the tuner even if the tuning itself failed, since the switch to mono came
    // before it.
    if (forcedMono)
        g_nTvAudioMode = FORMAT_MONO;
    return hr;
}

// `forcedMono` must not be null; it is cleared before the tuner is tested, so the caller can read
// it after E_FAIL as well.
HRESULT CAnalogCapture::PutChannel(LONG channel, bool audioAuto, bool* forcedMono)
{
    *forcedMono = false;
    if (!m_pTuner)
        return E_FAIL;
    if (!audioAuto) {
        // Set by hand: every tuning starts in mono.
        LONG format = FORMAT_MONO;
        if (SUCCEEDED(m_pTuner->GetTVAudioFormat(&format)) && format != FORMAT_MONO) {
            *forcedMono = true;
            // Goes straight to the tuner because the class's own SetTVAudioFormat returns without
            // acting while g_bTvAudioAuto is 0, which is when put_Channel gets here.
            m_pTuner->SetTVAudioFormat(FORMAT_MONO);
        }
    }
    return m_pTuner->put_Channel(LONG(channel));
}

HRESULT CAnalogCapture::SetVideoStandard(TVStandard standard)
{
    return m_pTuner ? m_pTuner->SetVideoStandard(standard) : E_FAIL;
}

HRESULT CAnalogCapture::GetTVStandard(LONG* standard)
{
    if (!standard)
        return E_POINTER;
    if (!m_pTuner)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = m_pTuner->GetTVStandard(&value);
    return TakeOnSuccess(standard, hr, value);
}
