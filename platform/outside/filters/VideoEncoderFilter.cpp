/*
 * Turns the connected input's uncompressed picture type and the encoder settings into a compressed
 * MPEG-1, MPEG-2 or MPEG-4 video stream. The input type is first read into a raw picture format,
 * the encoder then makes a plan from that format and the settings, and the plan yields the output
 * media type and the buffer size. The output type can therefore be worked out only once the input
 * pin is connected. The settings are shared state behind settingsLock_: readers take a copy, and
 * the setters go through one helper that also works out the output type the change leads to.
 * Finished packets leave as timed units on the output.
 */
#include "platform/outside/filters/VideoEncoderFilter.h"

#include "platform/outside/filters/CompressorDialog.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <cmath>
#include <cstring>

namespace platform::outside {

namespace {

// Output buffers are sized from the planned picture plus the slack, but never below the least
// size; see DecideBufferSize for the arithmetic.
constexpr LONG kOutputBuffers = 8;
constexpr LONG kLeastOutputBufferBytes = 256 * 1024;
constexpr LONG kOutputBufferSlack = 64 * 1024;
// Limits in bits per second, both ends allowed. SetBitRate and SetState apply the same pair, so a
// saved state cannot bring in a rate that the setter would refuse.
constexpr int kMinBitRate = 100'000;
constexpr int kMaxBitRate = 50'000'000;
constexpr int kMpeg4DefaultBitRate = 1'500'000;
// Checked by SetState only; a group length set through SetGopStructure does not pass this limit.
constexpr int kMpeg4MaxKeyInterval = 3000;
constexpr int kModeConstrained = 0;
constexpr int kModeUnconstrained = 2;
// Text that GetGopStructure reports while none has been set. The first has 15 pictures and the
// second 18, which is 0.6 seconds in both cases at 25 and 30 pictures per second.
constexpr const char* kDefaultGop25 = "IBBPBBPBBPBBPBB";
constexpr const char* kDefaultGop30 = "IBBPBBPBBPBBPBBPBB";
constexpr std::uint32_t kStateMagic = MakeFourcc('P', 'X', 'V', '4');

// One accepted input layout. swapChroma marks layouts that store the V plane before the U plane,
// while the planar pixel format named beside them expects U first.
struct RawSubtype {
    const GUID* subtype;
    AVPixelFormat format;
    bool swapChroma;
    bool rgb;  // bottom-up unless the height is negative
};
// The RGB subtypes name a little-endian pixel, so blue comes first in memory and RGB24 pairs with
// BGR24. YV12 and I420 share one pixel format and differ only in the chroma swap. A subtype
// missing from this table is refused as input.
const RawSubtype kRawSubtypes[] = {
    {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, false, false},  {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, false, false},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, true, false},   {&MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, false, false},
    {&MEDIASUBTYPE_YVU9, AV_PIX_FMT_YUV410P, true, false},   {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, false, true},
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, false, true},    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, false, true},
    {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, false, true},
};

// The settings block of IAMVfwCompressDialogs.
struct CompressorState {
    // Leads the block so that SetState can tell its own data from other bytes of the same length.
    std::uint32_t magic = kStateMagic;
    std::int32_t bitRate = 0;
    std::int32_t keyInterval = 0;
};
// GetState reports this size and SetState accepts no other. A field added here makes blocks that a
// caller saved earlier unusable.
static_assert(sizeof(CompressorState) == 12);

// Returns a reference, so the MPEG-4 subtypes are held in statics that outlive the call. The codec
// comes from the plan; the settings matter only for telling the two MPEG-4 tags apart, and a tag
// other than DX50 gives MP4S.
const GUID& SubtypeOf(const media::VideoOutputPlan& plan, const media::VideoEncoderSettings& settings)
{
    static const GUID kDx50 = MEDIASUBTYPE_DX50;
    static const GUID kMp4s = MEDIASUBTYPE_MP4S;
    if (plan.codec == AV_CODEC_ID_MPEG1VIDEO)
        return MEDIASUBTYPE_MPEG1Payload;
    if (plan.codec == AV_CODEC_ID_MPEG2VIDEO)
        return MEDIASUBTYPE_MPEG2_VIDEO;
    return settings.codecTag == MakeFourcc('D', 'X', '5', '0') ? kDx50 : kMp4s;
}

}  // namespace

// Gives nothing unless the type is video with a large enough VIDEOINFOHEADER or VIDEOINFOHEADER2
// block, a subtype from the table and a size above zero.
std::optional<media::RawVideoFormat> RawVideoFormatOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Video || !mt.pbFormat)
        return std::nullopt;
    const BITMAPINFOHEADER* bmi = nullptr;
    REFERENCE_TIME frameTime = 0;
    // The block length is checked before the cast, because a shorter block would be read past its
    // end.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        bmi = &info->bmiHeader;
        frameTime = info->AvgTimePerFrame;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        bmi = &info->bmiHeader;
        frameTime = info->AvgTimePerFrame;
    } else {
        return std::nullopt;
    }
    for (const auto& raw : kRawSubtypes) {
        if (mt.subtype != *raw.subtype)
            continue;
        media::RawVideoFormat f;
        f.pixelFormat = raw.format;
        f.width = bmi->biWidth;
        // The sign of biHeight carries the row order, not the size. RGB with -576 becomes height
        // 576 with the top row first, and RGB with 576 becomes bottom-up; for the YUV layouts the
        // sign changes nothing but is still removed.
        f.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        f.bottomUp = raw.rgb && bmi->biHeight > 0;
        f.swapChroma = raw.swapChroma;
        // Frame times are in units of 100 ns, so 400000 gives 25/1. A zero or negative time leaves
        // the format's own default rate in place.
        if (frameTime > 0)
            f.frameRate = av_d2q(double(media::kUnitsPerSecond) / double(frameTime), 100000);
        if (f.width <= 0 || f.height <= 0)
            return std::nullopt;
        return f;
    }
    return std::nullopt;
}

// Only the MPEG-4 flavours replace the default settings. Their codec tag later selects both the
// output subtype and biCompression, and B pictures are turned off.
VideoEncoderFilter::VideoEncoderFilter(const OutsideClass& identity, Flavour flavour)
    : EncoderTransformFilter(identity), flavour_(flavour)
{
    if (flavour == Flavour::Divx || flavour == Flavour::Mp4s) {
        settings_.codec = media::VideoCodecKind::Mpeg4;
        settings_.codecTag = flavour == Flavour::Divx ? MakeFourcc('D', 'X', '5', '0') : MakeFourcc('M', 'P', '4', 'S');
        settings_.bitRate = kMpeg4DefaultBitRate;
        settings_.maxBFrames = 0;
    }
}

VideoEncoderFilter::~VideoEncoderFilter() = default;

// The interfaces on offer depend on the flavour. A request for one that belongs to another flavour
// falls through to the base class like an unknown interface.
HRESULT VideoEncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (flavour_ == Flavour::CyberLink) {
        if (iid == IClVideoEncoder::kIid)
            return GetInterface(static_cast<IClVideoEncoder*>(this), object);
        if (iid == IClVideoEncoder2::kIid)
            return GetInterface(static_cast<IClVideoEncoder2*>(this), object);
    }
    if ((flavour_ == Flavour::Divx || flavour_ == Flavour::Mp4s) && iid == IAMVfwCompressDialogs::kIid)
        return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

// Returns a copy, so a caller works on one consistent set while another thread changes the
// settings. Two calls in a row may see different sets; take one copy where values must agree.
media::VideoEncoderSettings VideoEncoderFilter::Settings() const
{
    std::scoped_lock lock(settingsLock_);
    return settings_;
}

// Empty when the input is not connected, when its type is not a known raw layout, or when the
// encoder finds no plan for the pair. Callers must handle all three.
std::optional<media::VideoOutputPlan> VideoEncoderFilter::PlanFor(const media::VideoEncoderSettings& settings) const
{
    // The cast lets this const method call InputPin(); nothing is changed through it.
    auto* self = const_cast<VideoEncoderFilter*>(this);
    if (!self->InputPin()->IsConnected())
        return std::nullopt;
    const auto raw = RawVideoFormatOf(self->InputPin()->CurrentMediaType());
    if (!raw)
        return std::nullopt;
    return media::VideoEncoder::Plan(*raw, settings);
}

CMediaType VideoEncoderFilter::OutputType(const media::VideoOutputPlan& plan) const
{
    // The stored settings serve only for the codec tag here, which the constructor sets and none
    // of the setters touch. Everything that a setter can change has to reach the output type
    // through the plan.
    media::VideoEncoderSettings settings = Settings();
    const GUID& subtype = SubtypeOf(plan, settings);
    const REFERENCE_TIME frameTime = plan.FrameDuration();
    BITMAPINFOHEADER bmi;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = plan.width;
    bmi.biHeight = plan.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = plan.codec == AV_CODEC_ID_MPEG4 ? settings.codecTag : 0;
    // The size of the picture as uncompressed 24-bit RGB, matching biBitCount: 720 x 576 gives
    // 1244160 bytes. It says nothing about the size of a compressed sample.
    bmi.biSizeImage = static_cast<DWORD>(plan.width * plan.height * 3);
    if (plan.codec == AV_CODEC_ID_MPEG2VIDEO) {
        CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_MPEG2Video);
        auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(static_cast<ULONG>(Mpeg2VideoInfoSize(0))));
        info->hdr.dwBitRate = static_cast<DWORD>(plan.bitRate);
        info->hdr.AvgTimePerFrame = frameTime;
        info->hdr.dwPictAspectRatioX = 4;
        info->hdr.dwPictAspectRatioY = 3;
        info->hdr.bmiHeader = bmi;
        info->dwProfile = AM_MPEG2Profile_Main;
        info->dwLevel = AM_MPEG2Level_Main;
        // Pictures may depend on earlier or later ones and compressed samples differ in length, so
        // the type must not promise independent or fixed-size samples. The other two branches do
        // the same.
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        return mt;
    }
    if (plan.codec == AV_CODEC_ID_MPEG1VIDEO) {
        CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_MPEGVideo);
        auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG1VIDEOINFO)));
        info->hdr.dwBitRate = static_cast<DWORD>(plan.bitRate);
        info->hdr.AvgTimePerFrame = frameTime;
        info->hdr.bmiHeader = bmi;
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        return mt;
    }
    // What remains is MPEG-4, described by a plain VIDEOINFOHEADER whose biCompression holds the
    // codec tag.
    CMediaType mt(MEDIATYPE_Video, subtype, FORMAT_VideoInfo);
    VIDEOINFOHEADER info;
    info.dwBitRate = static_cast<DWORD>(plan.bitRate);
    info.AvgTimePerFrame = frameTime;
    info.bmiHeader = bmi;
    mt.SetFormat(&info, sizeof info);
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

// The answer depends on the settings at the time of the call, since a known raw layout is still
// refused when the encoder cannot plan for it.
HRESULT VideoEncoderFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    const auto raw = RawVideoFormatOf(*in);
    if (!raw || !media::VideoEncoder::Plan(*raw, Settings()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoEncoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    const auto raw = RawVideoFormatOf(*in);
    // One copy feeds both the plan and the subtype, so a setter running in between cannot make
    // them disagree. Only the major type and subtype of the output are compared, not its format
    // block.
    const media::VideoEncoderSettings settings = Settings();
    const auto plan = raw ? media::VideoEncoder::Plan(*raw, settings) : std::nullopt;
    if (!plan)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return out->majortype == MEDIATYPE_Video && out->subtype == SubtypeOf(*plan, settings) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type, derived from the connected input and the current settings.
HRESULT VideoEncoderFilter::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    const auto plan = PlanFor(Settings());
    if (!plan)
        return E_UNEXPECTED;
    *type = OutputType(*plan);
    return S_OK;
}

HRESULT VideoEncoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    const auto plan = PlanFor(Settings());
    // Room for one picture as uncompressed 4:2:0, plus the slack. 720 x 576 needs 622080 + 65536 =
    // 687616 bytes; 352 x 288 comes to 217600, so the least size of 262144 applies. Without a plan
    // the least size is used too.
    const LONG picture = plan ? static_cast<LONG>(plan->width * plan->height * 3 / 2) : 0;
    return RequestOutputBuffers(allocator, request, kOutputBuffers, std::max(kLeastOutputBufferBytes, picture + kOutputBufferSlack));
}

// An empty result means the input type could not be read; otherwise the answer is the encoder's
// own.
std::optional<bool> VideoEncoderFilter::OpenEncoder()
{
    const auto raw = RawVideoFormatOf(InputPin()->CurrentMediaType());
    if (!raw)
        return std::nullopt;
    return encoder_.Open(*raw, Settings());
}

HRESULT VideoEncoderFilter::DeliverPacket(const Packet& packet)
{
    // A packet larger than a buffer (it should not be) goes in pieces, times on the first.
    return DeliverUnit(packet.data, packet.pts, packet.pts + packet.duration, packet.key, true);
}

// ---- Settings -----------------------------------------------------------------------------

template <class Change>
HRESULT VideoEncoderFilter::ChangeSettings(Change&& change)
{
    return ChangeSettingsAndReconnect(settingsLock_, settings_, std::forward<Change>(change),
                                      [this](const media::VideoEncoderSettings& s) -> std::optional<CMediaType> {
                                          // Plans from the settings handed in, not from
                                          // Settings(), so the type reflects the change being
                                          // made. Without a plan there is no type to propose.
                                          const auto plan = PlanFor(s);
                                          if (!plan)
                                              return std::nullopt;
                                          return OutputType(*plan);
                                      });
}

HRESULT VideoEncoderFilter::SetMpegType(int type)
{
    if (type != 1 && type != 2)
        return E_INVALIDARG;
    return ChangeSettings([type](media::VideoEncoderSettings& s) {
        s.codec = type == 1 ? media::VideoCodecKind::Mpeg1 : media::VideoCodecKind::Mpeg2;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetMpegType(int* type)
{
    // Anything but MPEG-1 reads as 2, including the MPEG-4 codec.
    return OutValue(type, Settings().codec == media::VideoCodecKind::Mpeg1 ? 1 : 2);
}

HRESULT VideoEncoderFilter::SetGopStructure(const char* gop)
{
    if (!gop)
        return E_POINTER;
    const auto shape = media::ParseGopStructure(gop, 2);
    if (!shape)
        return E_INVALIDARG;
    const HRESULT hr = ChangeSettings([&](media::VideoEncoderSettings& s) {
        s.gopLength = shape->length;
        s.maxBFrames = shape->bFrames;
        return S_OK;
    });
    // The text is kept only after the change succeeded, so GetGopStructure does not report a
    // structure that was refused. SetState changes the group length without touching this text.
    if (SUCCEEDED(hr)) {
        std::scoped_lock settings(settingsLock_);
        gop_ = gop;
    }
    return hr;
}

HRESULT VideoEncoderFilter::GetGopStructure(char* gop, int bytes)
{
    if (!gop)
        return E_POINTER;
    std::string text;
    {
        // Held for the copy only, and released before Settings() below takes the same lock.
        std::scoped_lock settings(settingsLock_);
        text = gop_;
    }
    if (text.empty()) {
        const auto plan = PlanFor(Settings());
        // The plan's rate comes first, then a rate set by the caller, then 25. At 25 the
        // 15-picture text is reported; 29.97 already gives the 18-picture one.
        const double fps = plan ? av_q2d(plan->frameRate) : (Settings().frameRate > 0 ? Settings().frameRate : 25.0);
        text = fps > 25.0 ? kDefaultGop30 : kDefaultGop25;
    }
    // The terminating zero counts: the 15-character default needs 16 bytes. A short buffer is left
    // unwritten.
    if (bytes < static_cast<int>(text.size()) + 1)
        return E_OUTOFMEMORY;
    std::memcpy(gop, text.c_str(), text.size() + 1);
    return S_OK;
}

HRESULT VideoEncoderFilter::SetBitRate(int bitsPerSecond)
{
    if (bitsPerSecond < kMinBitRate || bitsPerSecond > kMaxBitRate)
        return E_INVALIDARG;
    return ChangeSettings([bitsPerSecond](media::VideoEncoderSettings& s) {
        s.bitRate = bitsPerSecond;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetBitRate(int* bitsPerSecond)
{
    return OutValue(bitsPerSecond, Settings().bitRate);
}

HRESULT VideoEncoderFilter::SetMode(int mode)
{
    // Only 0 and 2 are modes; 1 is refused. The settings keep just a yes or no, which GetMode maps
    // back to these two numbers.
    if (mode != kModeConstrained && mode != kModeUnconstrained)
        return E_INVALIDARG;
    return ChangeSettings([mode](media::VideoEncoderSettings& s) {
        s.constrained = mode == kModeConstrained;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetMode(int* mode)
{
    return OutValue(mode, Settings().constrained ? kModeConstrained : kModeUnconstrained);
}

HRESULT VideoEncoderFilter::SetFrameRate(double framesPerSecond)
{
    // Zero is let through as "no rate set", which is how GetGopStructure reads it; any other value
    // must be a standard MPEG rate.
    if (framesPerSecond != 0 && !media::StandardMpegFrameRate(framesPerSecond))
        return E_INVALIDARG;
    return ChangeSettings([framesPerSecond](media::VideoEncoderSettings& s) {
        s.frameRate = framesPerSecond;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetFrameRate(double* framesPerSecond)
{
    if (!framesPerSecond)
        return E_POINTER;
    *framesPerSecond = Settings().frameRate;
    return S_OK;
}

HRESULT VideoEncoderFilter::SetInvert(int invert)
{
    return ChangeSettings([invert](media::VideoEncoderSettings& s) {
        // Any nonzero value counts as on, and the getter reports it as 1, so a caller that sets 5
        // reads back 1. The other on/off settings below behave alike.
        s.invert = invert != 0;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetInvert(int* invert)
{
    return OutValue(invert, Settings().invert ? 1 : 0);
}

HRESULT VideoEncoderFilter::SetDeinterlace(int deinterlace)
{
    return ChangeSettings([deinterlace](media::VideoEncoderSettings& s) {
        s.deinterlace = deinterlace != 0;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetDeinterlace(int* deinterlace)
{
    return OutValue(deinterlace, Settings().deinterlace ? 1 : 0);
}

HRESULT VideoEncoderFilter::SetClosedGop(int closed)
{
    return ChangeSettings([closed](media::VideoEncoderSettings& s) {
        s.closedGop = closed != 0;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetClosedGop(int* closed)
{
    return OutValue(closed, Settings().closedGop ? 1 : 0);
}

HRESULT VideoEncoderFilter::SetConstantBitRate(int constant)
{
    return ChangeSettings([constant](media::VideoEncoderSettings& s) {
        s.constantBitRate = constant != 0;
        return S_OK;
    });
}

HRESULT VideoEncoderFilter::GetConstantBitRate(int* constant)
{
    return OutValue(constant, Settings().constantBitRate ? 1 : 0);
}

// ---- IAMVfwCompressDialogs ------------------------------------------------------------------

HRESULT VideoEncoderFilter::ShowDialog(int dialog, HWND parent)
{
    // The query codes tell the caller which dialogs exist without opening one: S_OK for
    // configuration, S_FALSE for about. Asking to open the about dialog ends in the default case.
    switch (dialog) {
    case VfwCompressDialog_QueryConfig: return S_OK;
    case VfwCompressDialog_QueryAbout: return S_FALSE;
    case VfwCompressDialog_Config: return ShowCompressorDialog(*this, name_, parent);
    default: return E_INVALIDARG;
    }
}

// Meant to be called twice: with a null state it reports the 12 bytes needed, then it fills the
// buffer. On input the count is the buffer's capacity, on output the bytes written.
HRESULT VideoEncoderFilter::GetState(void* state, int* bytes)
{
    if (!bytes)
        return E_POINTER;
    if (!state) {
        *bytes = sizeof(CompressorState);
        return S_OK;
    }
    if (*bytes < static_cast<int>(sizeof(CompressorState)))
        return E_OUTOFMEMORY;
    const media::VideoEncoderSettings s = Settings();
    CompressorState block;
    block.bitRate = s.bitRate;
    block.keyInterval = s.gopLength;
    std::memcpy(state, &block, sizeof block);
    *bytes = sizeof block;
    return S_OK;
}

HRESULT VideoEncoderFilter::SetState(void* state, int bytes)
{
    if (!state)
        return E_POINTER;
    CompressorState block;
    // The length must match exactly before the copy, which would otherwise read past a shorter
    // block.
    if (bytes != static_cast<int>(sizeof block))
        return E_INVALIDARG;
    std::memcpy(&block, state, sizeof block);
    // All fields are checked before any is applied, so a bad block leaves the settings as they
    // were. A key interval of 0 is allowed.
    if (block.magic != kStateMagic || block.bitRate < kMinBitRate || block.bitRate > kMaxBitRate || block.keyInterval < 0 ||
        block.keyInterval > kMpeg4MaxKeyInterval)
        return E_INVALIDARG;
    return ChangeSettings([&block](media::VideoEncoderSettings& s) {
        s.bitRate = block.bitRate;
        s.gopLength = block.keyInterval;
        return S_OK;
    });
}

// No driver message is supported, so the arguments are ignored.
LONG VideoEncoderFilter::SendDriverMessage(int, LONG, LONG)
{
    return E_NOTIMPL;
}

}  // namespace platform::outside
