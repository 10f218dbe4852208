// Pictures and VBI lines of the analog capture devices.
#include "platform/ks/CaptureDevices_p.h"

#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/FrameRate.h"
#include "platform/machine/Machine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace ks {

namespace {

// ---- Uncompressed layouts ------------------------------------------------------------------

struct Layout {
    const GUID* subtype;
    WORD bits;
    DWORD compression;
};
// The order matters: a row's position is its index in GetStreamCaps, and the first row is what
// GetFormat offers while nothing is set or connected.
const std::array<Layout, 6> kLayouts = {{
    {&MEDIASUBTYPE_UYVY, 16, MakeFourcc('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_YUY2, 16, MakeFourcc('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_YV12, 12, MakeFourcc('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 16, BI_RGB},
}};

// Sizes are counted in steps from the minimum: widths run 160, 168, ... 720, heights 120, 122, ...
// up to the full height of the line standard.
constexpr LONG kFullWidth = 720;
constexpr LONG kMinWidth = 160;
constexpr LONG kMinHeight = 120;
constexpr int kWidthStep = 8;
constexpr int kHeightStep = 2;
// In units of 100 ns. The limits must enclose both broadcast picture times: 333667 is just slower
// than the fastest allowed 333333, so the 525-line rate passes.
constexpr REFERENCE_TIME kFastestFrame = 333333;   // 30 pictures a second
constexpr REFERENCE_TIME kSlowestFrame = 10'000'000;  // one a second
constexpr REFERENCE_TIME kFrame625 = 400000;       // 25 a second
constexpr REFERENCE_TIME kFrame525 = 333667;       // 29.97 a second
constexpr LONG kVideoBuffers = 4;
constexpr LONG kVbiBuffers = 4;

const Layout* LayoutOf(const GUID& subtype)
{
    for (const auto& l : kLayouts)
        if (*l.subtype == subtype)
            return &l;
    return nullptr;
}

// Any count other than 525 is treated as 625, here and in FullHeightOf, so a 0 from LinesOfVbiType
// gives 40 ms.
REFERENCE_TIME FrameTimeOf(int lines)
{
    return lines == 525 ? kFrame525 : kFrame625;
}

LONG FullHeightOf(int lines)
{
    return lines == 525 ? 480 : 576;
}

// Builds the complete header from the four values that may vary. Offered and accepted types both
// come from here, so they agree in all derived fields.
CMediaType VideoType(const Layout& layout, LONG width, LONG height, REFERENCE_TIME frameTime)
{
    CMediaType mt(MEDIATYPE_Video, *layout.subtype, FORMAT_VideoInfo);
    VIDEOINFOHEADER info;
    info.AvgTimePerFrame = frameTime;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = layout.bits;
    info.bmiHeader.biCompression = layout.compression;
    // Needs the width, height, bit count and compression set above. UYVY at 720x576 takes 720 *
    // 576 * 2 = 829440 bytes.
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    // Computed in 64 bits, since the product with the units per second exceeds 32 bits long before
    // the division. 829440 bytes every 400000 units give 165,888,000 bits a second. The cap keeps
    // the cast to DWORD in range.
    info.dwBitRate = static_cast<DWORD>(
        std::min<std::int64_t>(static_cast<std::int64_t>(info.bmiHeader.biSizeImage) * 8 * dshow::kUnitsPerSecond / frameTime,
                               UINT32_MAX));
    mt.SetFormat(&info, sizeof(info));
    mt.SetSampleSize(info.bmiHeader.biSizeImage);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

VIDEO_STREAM_CONFIG_CAPS VideoCaps(int lines, LONG bitsPerPixel)
{
    VIDEO_STREAM_CONFIG_CAPS caps;
    caps.guid = FORMAT_VideoInfo;
    caps.VideoStandard = kDecoderTvFormats;
    caps.InputSize = SIZE{kFullWidth, FullHeightOf(lines)};
    // Minimum and maximum are the whole picture, which means no cropping: smaller outputs are
    // scaled.
    caps.MinCroppingSize = caps.InputSize;
    caps.MaxCroppingSize = caps.InputSize;
    caps.CropGranularityX = 1;
    caps.CropGranularityY = 1;
    caps.CropAlignX = 1;
    caps.CropAlignY = 1;
    caps.MinOutputSize = SIZE{kMinWidth, kMinHeight};
    caps.MaxOutputSize = caps.InputSize;
    caps.OutputGranularityX = kWidthStep;
    caps.OutputGranularityY = kHeightStep;
    caps.MinFrameInterval = kFastestFrame;
    caps.MaxFrameInterval = kSlowestFrame;
    // The smallest picture at the slowest rate of one a second: 160 * 120 * 16 = 307200 bits for a
    // 16-bit layout.
    caps.MinBitsPerSecond = kMinWidth * kMinHeight * bitsPerPixel;
    // The largest picture at 30 a second. For 32 bits and 625 lines that is 720 * 576 * 32 * 30 =
    // 398,131,200, which still fits a LONG.
    caps.MaxBitsPerSecond = static_cast<LONG>(std::min<std::int64_t>(
        static_cast<std::int64_t>(caps.InputSize.cx) * caps.InputSize.cy * bitsPerPixel * 30, INT32_MAX));
    return caps;
}

// Checks that the block really is this structure before it is read as one. The pointer leads into
// `mt` and must not outlive it.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

// The type SetFormat stores for `mt`: its layout, size and picture time, with the rest of
// the header made to fit; nullopt when the device cannot deliver it.
std::optional<CMediaType> NormalizedVideoType(const AM_MEDIA_TYPE& mt, int lines)
{
    const Layout* layout = LayoutOf(mt.subtype);
    const VIDEOINFOHEADER* info = VideoInfoOf(mt);
    if (mt.majortype != MEDIATYPE_Video || !layout || !info)
        return std::nullopt;
    const LONG width = info->bmiHeader.biWidth;
    // A negative height, which marks a top-down picture, passes as its absolute value; the type
    // that is built always has a positive height.
    const LONG height = std::abs(info->bmiHeader.biHeight);
    // The steps count from 160: 352 passes because 192 is 24 steps of 8, while 356 does not.
    if (width < kMinWidth || width > kFullWidth || (width - kMinWidth) % kWidthStep != 0)
        return std::nullopt;
    // The upper limit follows the decoder's current standard, so 576 lines are refused while it is
    // set to 525.
    if (height < kMinHeight || height > FullHeightOf(lines) || (height - kMinHeight) % kHeightStep != 0)
        return std::nullopt;
    // Zero means the caller leaves the rate open and gets that of the line standard.
    REFERENCE_TIME frameTime = info->AvgTimePerFrame;
    if (frameTime == 0)
        frameTime = FrameTimeOf(lines);
    if (frameTime < kFastestFrame || frameTime > kSlowestFrame)
        return std::nullopt;
    return VideoType(*layout, width, height, frameTime);
}

// The caller owns the returned block and has to free it. When memory runs out, *out is null.
HRESULT HandOut(const CMediaType& mt, AM_MEDIA_TYPE** out)
{
    *out = CreateMediaType(&mt);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

std::string ClockText()
{
    const platform::SYSTEMTIME now = platform::GetLocalTime();
    // Room for any values the fields can hold, so that nothing is ever cut.
    char text[sizeof "65535:65535:65535"];
    std::snprintf(text, sizeof(text), "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

machine::AnalogReading CurrentReading()
{
    return machine::Machine::Instance().Analog()->Reading();
}

// True only when teletext or the like can really reach the decoder: tuner input, TV mode, locked
// picture, and both the channel and the decoder at the asked line count. A 625-line channel with
// the decoder set to 525 gives false. True also implies that reading.channel is not null, and
// CVbiStream::FillUnit relies on that.
bool CarriesVbiData(const machine::AnalogReading& reading, const AnalogBoard& board, int lines)
{
    const auto format = reading.channel ? machine::ParseAnalogStandard(reading.channel->standard) : std::nullopt;
    return reading.videoInput == machine::AnalogVideoInput::Tuner && reading.mode == machine::AnalogMode::Tv &&
           reading.pictureLocked && format && format->lines == lines && LinesOfTvFormat(board.TvFormat()) == lines;
}

// ---- Uncompressed pictures ------------------------------------------------------------------

CVideoStream::CVideoStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category,
                           std::shared_ptr<AnalogBoard> board)
    : CCaptureStream(filter, result, name, category), board_(std::move(board))
{
}

// Stricter than SetFormat, which repairs incomplete headers: the type has to name a size and rate
// the device can deliver and also carry matching derived fields.
HRESULT CVideoStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedVideoType(*type, LinesOfTvFormat(board_->TvFormat()));
    if (!normalized)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A connection takes the header as it is: it must be the complete one.
    const auto* given = VideoInfoOf(*type);
    const auto* whole = VideoInfoOf(*normalized);
    // A larger biSizeImage is fine, as the buffers merely grow with it. A smaller one, including
    // 0, is refused because DefaultBuffers sizes the buffers from this field and FillUnit would
    // not fit its picture in.
    return given->bmiHeader.biBitCount == whole->bmiHeader.biBitCount &&
                   given->bmiHeader.biCompression == whole->bmiHeader.biCompression &&
                   given->bmiHeader.biSizeImage >= whole->bmiHeader.biSizeImage
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoStream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedVideoType(*type, LinesOfTvFormat(board_->TvFormat()));
    if (!normalized)
        return VFW_E_INVALIDMEDIATYPE;
    // The store is passed as a callback for ApplyFormat to run. formatLock_ is held for the
    // assignment alone and pairs with the one in SetFormatType.
    return ApplyFormat([&] {
        std::scoped_lock lock(formatLock_);
        format_ = *normalized;
    });
}

HRESULT CVideoStream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    // Held so that the connection cannot change between the test and the copy. The connected type
    // comes first, then the one set, then the first capability.
    CAutoLock lock(m_pLock);
    if (IsConnected())
        return HandOut(CurrentMediaType(), type);
    if (auto set = SetFormatType())
        return HandOut(*set, type);
    return HandOut(Capabilities().front(), type);
}

HRESULT CVideoStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(kLayouts.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// A negative index is an error, while one past the last gives S_FALSE, by which a caller that
// counts upwards finds the end. `caps` must have room for the size GetNumberOfCapabilities
// reports.
HRESULT CVideoStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    if (index >= static_cast<int>(kLayouts.size()))
        return S_FALSE;
    const int lines = LinesOfTvFormat(board_->TvFormat());
    const VIDEO_STREAM_CONFIG_CAPS c = VideoCaps(lines, kLayouts[static_cast<std::size_t>(index)].bits);
    std::memcpy(caps, &c, sizeof(c));
    return HandOut(Capabilities()[static_cast<std::size_t>(index)], type);
}

// Returns a copy, so the caller can use it after the lock is released.
std::optional<CMediaType> CVideoStream::SetFormatType()
{
    std::scoped_lock lock(formatLock_);
    return format_;
}

// One type per layout in kLayouts order, at full size and the broadcast rate of the current
// standard. GetStreamCaps depends on this order to pair a type with its bit depth.
std::vector<CMediaType> CVideoStream::Capabilities()
{
    const int lines = LinesOfTvFormat(board_->TvFormat());
    std::vector<CMediaType> list;
    for (const auto& l : kLayouts)
        list.push_back(VideoType(l, kFullWidth, FullHeightOf(lines), FrameTimeOf(lines)));
    return list;
}

REFERENCE_TIME CVideoStream::Period()
{
    const auto* info = VideoInfoOf(CurrentMediaType());
    // Falls back to 40 ms when there is no usable header or its picture time is 0, so the period
    // is never zero or negative.
    return info && info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : kFrame625;
}

ALLOCATOR_PROPERTIES CVideoStream::DefaultBuffers()
{
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = kVideoBuffers;
    const auto* info = VideoInfoOf(CurrentMediaType());
    // One byte stands in while no video header is present, so the size asked for is not zero.
    p.cbBuffer = info ? static_cast<LONG>(info->bmiHeader.biSizeImage) : 1;
    p.cbAlign = 1;
    return p;
}

// Makes one picture: the current reading becomes a scene, the scene is rendered at the connected
// size, and the pipeline applies the board's picture controls while converting into the sample's
// memory. A retuned channel therefore shows in the very next picture.
HRESULT CVideoStream::FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME&)
{
    const auto layout = platform::dshow::VideoLayoutOf(CurrentMediaType());
    if (!layout)
        return VFW_E_INVALIDMEDIATYPE;
    const std::size_t bytes = platform::dshow::PictureBytes(*layout);
    // The converter writes straight into the sample, so the room has to be checked before it runs.
    if (static_cast<std::size_t>(sample->GetSize()) < bytes)
        return VFW_E_BUFFER_OVERFLOW;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const machine::PictureScene scene = machine::PictureSceneOf(CurrentReading());
    const QImage& picture = pictures_.Render(scene, layout->width, layout->height, unit);
    if (!pipeline_.ToLayout(picture, board_->ProcAmp(), *layout, data))
        return E_FAIL;
    sample->SetActualDataLength(static_cast<LONG>(bytes));
    // Uncompressed pictures do not depend on each other, so each is a point to start from.
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// ---- VBI ------------------------------------------------------------------------------------

namespace {

// The single VBI layout for a line count, taken from the sampling the machine model uses.
// CheckMediaType and SetFormat compare against it as a whole, so a change to any field here
// changes what connects.
CMediaType VbiType(int lines)
{
    const machine::VbiSampling s = machine::VbiSamplingFor(lines);
    CMediaType mt(MEDIATYPE_VBI, MEDIASUBTYPE_RAW_VBI, FORMAT_VBI);
    KS_VBIINFOHEADER info;
    info.StartLine = static_cast<ULONG>(s.startLine);
    info.EndLine = static_cast<ULONG>(s.endLine);
    info.SamplingFrequency = s.samplingRate;
    // Times are in units of 10 ns, hence 100 per microsecond. The minimum, maximum and actual
    // start are equal because it does not vary.
    const auto startTime = static_cast<ULONG>(s.lineStartMicroseconds * 100);
    info.MinLineStartTime = startTime;
    info.MaxLineStartTime = startTime;
    info.ActualLineStartTime = startTime;
    // The factor 1e8 gives the same 10 ns units: 1350 samples at 27 MHz would last 50
    // microseconds, or 5000.
    info.ActualLineEndTime = startTime + static_cast<ULONG>(s.samplesPerLine * 1e8 / s.samplingRate);
    info.VideoStandard = static_cast<ULONG>(lines == 525 ? AnalogVideo_NTSC_M : AnalogVideo_PAL_B);
    info.SamplesPerLine = static_cast<ULONG>(s.samplesPerLine);
    // Equal to the sample count: each sample is one byte and the lines follow one another without
    // padding.
    info.StrideInBytes = static_cast<ULONG>(s.samplesPerLine);
    info.BufferSize = static_cast<ULONG>(s.FrameBytes());
    mt.SetFormat(&info, sizeof(info));
    mt.SetSampleSize(info.BufferSize);
    return mt;
}

// Gives 0 for a type without a complete VBI header, which callers can tell from a real count. Any
// standard outside the 525-line group counts as 625.
int LinesOfVbiType(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_VBI || !mt.pbFormat || mt.cbFormat < sizeof(KS_VBIINFOHEADER))
        return 0;
    const auto* info = reinterpret_cast<const KS_VBIINFOHEADER*>(mt.pbFormat);
    return (info->VideoStandard & AnalogVideoMask_525Lines) ? 525 : 625;
}

}  // namespace

CVbiStream::CVbiStream(CCaptureFilterBase* filter, HRESULT* result, std::shared_ptr<AnalogBoard> board)
    : CCaptureStream(filter, result, "VBI", PIN_CATEGORY_VBI), board_(std::move(board))
{
}

HRESULT CVbiStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // The count comes from the offered type, not from the board, so a connection may use either
    // layout whatever the decoder is set to. SetFormat below, by contrast, accepts only that of
    // the current standard. The test for 0 stands before VbiType, which is thus never built for an
    // unknown count.
    const int lines = LinesOfVbiType(*type);
    return type->majortype == MEDIATYPE_VBI && type->subtype == MEDIASUBTYPE_RAW_VBI && lines != 0 &&
                   CMediaType(*type) == VbiType(lines)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVbiStream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    // One layout per line count: the decoder's.
    return CMediaType(*type) == VbiType(LinesOfTvFormat(board_->TvFormat())) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT CVbiStream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The list from Capabilities lives until the end of this statement, long enough for HandOut to
    // copy its first type.
    return HandOut(IsConnected() ? CurrentMediaType() : Capabilities().front(), type);
}

HRESULT CVbiStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CVbiStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    if (index > 0)
        return S_FALSE;
    const int lines = LinesOfTvFormat(board_->TvFormat());
    const machine::VbiSampling s = machine::VbiSamplingFor(lines);
    VIDEO_STREAM_CONFIG_CAPS c;
    c.guid = FORMAT_VBI;
    c.VideoStandard = static_cast<ULONG>(lines == 525 ? AnalogVideo_NTSC_M : AnalogVideo_PAL_B);
    // The picture is as wide as a line has samples and as high as the VBI lines of both fields
    // together.
    c.InputSize = SIZE{s.samplesPerLine, s.LinesPerField() * 2};
    c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = c.InputSize;
    c.MinFrameInterval = c.MaxFrameInterval = FrameTimeOf(lines);
    // Bytes of a frame times 8 times frames a second, 25 of them for 625 lines. Minimum and
    // maximum are equal because size and rate are fixed.
    c.MinBitsPerSecond = c.MaxBitsPerSecond =
        static_cast<LONG>(static_cast<std::int64_t>(s.FrameBytes()) * 8 * dshow::kUnitsPerSecond / FrameTimeOf(lines));
    std::memcpy(caps, &c, sizeof(c));
    return HandOut(VbiType(lines), type);
}

std::vector<CMediaType> CVbiStream::Capabilities()
{
    return {VbiType(LinesOfTvFormat(board_->TvFormat()))};
}

REFERENCE_TIME CVbiStream::Period()
{
    // Follows the connected type rather than the board, so a change of standard does not alter the
    // pace of a running connection.
    return FrameTimeOf(LinesOfVbiType(CurrentMediaType()));
}

ALLOCATOR_PROPERTIES CVbiStream::DefaultBuffers()
{
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = kVbiBuffers;
    p.cbBuffer = static_cast<LONG>(machine::VbiSamplingFor(LinesOfVbiType(CurrentMediaType())).FrameBytes());
    p.cbAlign = 1;
    return p;
}

// Always delivers a frame of the size agreed at connection. Whether it holds data or black is
// decided anew for each frame, so losing the signal does not interrupt the stream.
HRESULT CVbiStream::FillUnit(IMediaSample* sample, std::uint64_t, REFERENCE_TIME&)
{
    const int lines = LinesOfVbiType(CurrentMediaType());
    const machine::VbiSampling s = machine::VbiSamplingFor(lines);
    if (static_cast<std::size_t>(sample->GetSize()) < s.FrameBytes())
        return VFW_E_BUFFER_OVERFLOW;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::span<std::uint8_t> frame(data, s.FrameBytes());
    const machine::AnalogReading reading = CurrentReading();
    // The third argument is the connected line count. If the decoder has since been switched to
    // the other standard, the test fails and black lines go out in the old layout.
    if (!CarriesVbiData(reading, *board_, lines)) {
        std::fill(frame.begin(), frame.end(), machine::kVbiBlackLevel);
    } else {
        // One generator serves successive frames and is replaced only when the channel or the line
        // count changes; otherwise it would go on sending the former channel's data.
        if (!generator_ || generatorChannel_ != reading.channelIndex || generatorLines_ != lines) {
            // The channel pointer is known to be set here because CarriesVbiData returned true.
            generator_.emplace(*reading.channel, lines);
            generatorChannel_ = reading.channelIndex;
            generatorLines_ = lines;
        }
        generator_->FillFrame(frame, ClockText());
    }
    sample->SetActualDataLength(static_cast<LONG>(s.FrameBytes()));
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// ---- The MPEG box's encoder -------------------------------------------------------------------

namespace {

// One output format of the encoder. The first two rows below share a codec and differ in subtype
// and fourcc, so lookups go by subtype, not by codec.
struct EncoderGroup {
    const GUID* subtype;
    AVCodecID codec;
    DWORD fourcc;  // for the AVI-style formats
    LONG bitRate;
};
const std::array<EncoderGroup, 4> kGroups = {{
    {&MEDIASUBTYPE_DX50, AV_CODEC_ID_MPEG4, MakeFourcc('D', 'X', '5', '0'), 2'000'000},
    {&MEDIASUBTYPE_MP4S, AV_CODEC_ID_MPEG4, MakeFourcc('M', 'P', '4', 'S'), 2'000'000},
    {&MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO, 0, 4'000'000},
    {&MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MPEG1VIDEO, 0, 1'150'000},
}};
// The first size of each list is the full picture and, with the first group, the default format.
// Together with the four groups the lists give 4 * 7 = 28 capabilities at 525 lines and 4 * 5 = 20
// at 625.
const std::array<SIZE, 7> kSizes525 = {{{720, 480}, {352, 240}, {640, 480}, {320, 240}, {480, 480}, {640, 240}, {176, 120}}};
const std::array<SIZE, 5> kSizes625 = {{{720, 576}, {352, 288}, {640, 480}, {320, 240}, {480, 576}}};
constexpr LONG kEncoderBuffers = 8;
// A fixed limit for one coded picture. At 4,000,000 bits a second and 25 pictures the average is
// 20000 bytes, which leaves ample room for large key pictures.
constexpr LONG kEncodedPictureBytes = 1024 * 1024;
// Pictures from one key picture to the next: at 25 a second, 12 are 0.48 s and 25 are one second.
constexpr int kMpegGop = 12;
constexpr int kMpeg4Gop = 25;

// A picture time as the encoders want it: the broadcast rates exactly.
AVRational FrameRational(REFERENCE_TIME frameTime)
{
    // The fraction is the picture time in seconds: 400000 units are 1/25. OpenEncoder uses it as
    // the time base and turns it over for the rate.
    const auto [num, den] = dshow::FrameTimeFraction(frameTime);
    return AVRational{static_cast<int>(num), static_cast<int>(den)};
}

std::span<const SIZE> SizesOf(int lines)
{
    if (lines == 525)
        return kSizes525;
    return kSizes625;
}

const EncoderGroup* GroupOf(const GUID& subtype)
{
    for (const auto& g : kGroups)
        if (*g.subtype == subtype)
            return &g;
    return nullptr;
}

// Fills in one of three format blocks, chosen by codec. Its results are compared as whole types,
// so a client has to connect with exactly what is built here.
CMediaType EncodedType(const EncoderGroup& group, SIZE size, REFERENCE_TIME frameTime)
{
    if (group.codec == AV_CODEC_ID_MPEG2VIDEO) {
        CMediaType mt(MEDIATYPE_Video, *group.subtype, FORMAT_MPEG2Video);
        MPEG2VIDEOINFO info;
        info.hdr.AvgTimePerFrame = frameTime;
        info.hdr.dwBitRate = static_cast<DWORD>(group.bitRate);
        info.hdr.dwPictAspectRatioX = 4;
        info.hdr.dwPictAspectRatioY = 3;
        info.hdr.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
        info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.hdr.bmiHeader.biWidth = size.cx;
        info.hdr.bmiHeader.biHeight = size.cy;
        info.dwProfile = AM_MPEG2Profile_Main;
        info.dwLevel = AM_MPEG2Level_Main;
        // Only the fixed part of the structure is stored, with room for 0 bytes of sequence
        // header. The MPEG-1 block below likewise stops where its sequence header would begin.
        mt.SetFormat(&info, static_cast<ULONG>(Mpeg2VideoInfoSize(0)));
        mt.SetTemporalCompression(TRUE);
        return mt;
    }
    if (group.codec == AV_CODEC_ID_MPEG1VIDEO) {
        CMediaType mt(MEDIATYPE_Video, *group.subtype, FORMAT_MPEGVideo);
        MPEG1VIDEOINFO info;
        info.hdr.AvgTimePerFrame = frameTime;
        info.hdr.dwBitRate = static_cast<DWORD>(group.bitRate);
        info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.hdr.bmiHeader.biWidth = size.cx;
        info.hdr.bmiHeader.biHeight = size.cy;
        mt.SetFormat(&info, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
        mt.SetTemporalCompression(TRUE);
        return mt;
    }
    CMediaType mt(MEDIATYPE_Video, *group.subtype, FORMAT_VideoInfo);
    VIDEOINFOHEADER info;
    info.AvgTimePerFrame = frameTime;
    info.dwBitRate = static_cast<DWORD>(group.bitRate);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = group.fourcc;
    // The size of the picture uncoded at 24 bits, 720 * 576 * 3 = 1244160 at full size; it says
    // nothing about a coded picture's length.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(size.cx * size.cy * 3);
    mt.SetFormat(&info, sizeof(info));
    mt.SetTemporalCompression(TRUE);
    return mt;
}

// All sizes of the first group, then all of the second, and so on. At 525 lines index 7 is thus
// the second group at 720x480.
std::vector<CMediaType> EncodedCapabilities(int lines)
{
    std::vector<CMediaType> list;
    for (const auto& g : kGroups)
        for (const SIZE& s : SizesOf(lines))
            list.push_back(EncodedType(g, s, FrameTimeOf(lines)));
    return list;
}

// The size and picture time of any of the three format blocks.
std::optional<std::pair<SIZE, REFERENCE_TIME>> EncodedGeometry(const AM_MEDIA_TYPE& mt)
{
    // Each branch checks the length for the header it reads. The MPEG-1 and MPEG-2 blocks begin
    // with VIDEOINFOHEADER and VIDEOINFOHEADER2, so the leading part is enough for size and
    // picture time.
    if (!mt.pbFormat)
        return std::nullopt;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        return std::pair{SIZE{v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight)}, v->AvgTimePerFrame};
    }
    if (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        return std::pair{SIZE{v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight)}, v->AvgTimePerFrame};
    }
    if (mt.formattype == FORMAT_MPEGVideo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        return std::pair{SIZE{v->bmiHeader.biWidth, std::abs(v->bmiHeader.biHeight)}, v->AvgTimePerFrame};
    }
    return std::nullopt;
}

// The capability type for a requested type: its format group by subtype, its size among
// the device's; nullopt otherwise.
std::optional<CMediaType> NormalizedEncodedType(const AM_MEDIA_TYPE& mt, int lines)
{
    const EncoderGroup* group = GroupOf(mt.subtype);
    const auto geometry = EncodedGeometry(mt);
    if (mt.majortype != MEDIATYPE_Video || !group || !geometry)
        return std::nullopt;
    // Sizes must match exactly, with no rounding: 640x480 exists for both standards, 720x480 only
    // at 525 lines. The requested rate and bit rate are ignored and replaced by the group's and
    // the standard's own.
    for (const SIZE& s : SizesOf(lines))
        if (s.cx == geometry->first.cx && s.cy == geometry->first.cy)
            return EncodedType(*group, s, FrameTimeOf(lines));
    return std::nullopt;
}

// Expects a type made by EncodedType: the geometry is used without a test.
VIDEO_STREAM_CONFIG_CAPS EncodedCaps(const CMediaType& mt, int lines)
{
    const auto geometry = EncodedGeometry(mt);
    VIDEO_STREAM_CONFIG_CAPS c;
    c.guid = mt.formattype;
    c.VideoStandard = kDecoderTvFormats;
    c.InputSize = SIZE{kFullWidth, FullHeightOf(lines)};
    c.MinCroppingSize = c.MaxCroppingSize = c.InputSize;
    // Each capability stands for a single size, so the output range has no width and the
    // granularity of 1 has no effect.
    c.MinOutputSize = c.MaxOutputSize = geometry->first;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = c.MaxFrameInterval = FrameTimeOf(lines);
    const EncoderGroup* group = GroupOf(mt.subtype);
    c.MinBitsPerSecond = c.MaxBitsPerSecond = group ? group->bitRate : 0;
    return c;
}

}  // namespace

// The streams given the same EncoderFormat share one chosen type. Get returns a copy, so nobody
// holds a reference into it after the lock is released.
std::optional<CMediaType> EncoderFormat::Get()
{
    std::scoped_lock lock(lock_);
    return type_;
}

void EncoderFormat::Set(const CMediaType& type)
{
    std::scoped_lock lock(lock_);
    type_ = type;
}

CEncoderStream::CEncoderStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category,
                               std::shared_ptr<AnalogBoard> board, std::shared_ptr<EncoderFormat> format,
                               std::function<void(CEncoderStream*)> reconnectOthers)
    : CCaptureStream(filter, result, name, category),
      board_(std::move(board)),
      format_(std::move(format)),
      reconnectOthers_(std::move(reconnectOthers))
{
}

CEncoderStream::~CEncoderStream()
{
    // Harmless when OnThreadDestroy has closed the encoder already.
    CloseEncoder();
}

HRESULT CEncoderStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedEncodedType(*type, LinesOfTvFormat(board_->TvFormat()));
    // Compares the whole type, bit rate and rate included, while SetFormat looks only at major
    // type, subtype and size and fills in the rest.
    return normalized && CMediaType(*type) == *normalized ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CEncoderStream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedEncodedType(*type, LinesOfTvFormat(board_->TvFormat()));
    if (!normalized)
        return VFW_E_INVALIDMEDIATYPE;
    HRESULT hr = ApplyFormat([&] { format_->Set(*normalized); });
    // Told only after success, when the shared format already holds the new type for the other
    // streams to read. The stream passes itself so that the callback knows where the change came
    // from.
    if (SUCCEEDED(hr) && reconnectOthers_)
        reconnectOthers_(this);
    return hr;
}

// Brings this pin in line with a format chosen through another stream that shares it. It does
// nothing if no format is set, the pin is unconnected or already has the type, or the filter is
// not stopped.
void CEncoderStream::FollowFormat()
{
    CAutoLock lock(m_pLock);
    const auto set = format_->Get();
    if (!set || !IsConnected() || CurrentMediaType() == *set || !m_pFilter->IsStopped())
        return;
    if (IFilterGraph* graph = m_pFilter->GetFilterGraph())
        graph->Reconnect(this);
}

HRESULT CEncoderStream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsConnected())
        return HandOut(CurrentMediaType(), type);
    if (auto set = SetFormatType())
        return HandOut(*set, type);
    return HandOut(Capabilities().front(), type);
}

HRESULT CEncoderStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(kGroups.size() * SizesOf(LinesOfTvFormat(board_->TvFormat())).size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CEncoderStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    // Read once, so that the list and the caps below describe the same standard.
    const int lines = LinesOfTvFormat(board_->TvFormat());
    const auto list = EncodedCapabilities(lines);
    if (index >= static_cast<int>(list.size()))
        return S_FALSE;
    const VIDEO_STREAM_CONFIG_CAPS c = EncodedCaps(list[static_cast<std::size_t>(index)], lines);
    std::memcpy(caps, &c, sizeof(c));
    return HandOut(list[static_cast<std::size_t>(index)], type);
}

std::optional<CMediaType> CEncoderStream::SetFormatType()
{
    return format_->Get();
}

std::vector<CMediaType> CEncoderStream::Capabilities()
{
    return EncodedCapabilities(LinesOfTvFormat(board_->TvFormat()));
}

REFERENCE_TIME CEncoderStream::Period()
{
    const auto geometry = EncodedGeometry(CurrentMediaType());
    // Falls back to 40 ms for a missing or zero picture time. FillUnit multiplies by this period
    // to get its time stamps, so it must stay above zero.
    return geometry && geometry->second > 0 ? geometry->second : kFrame625;
}

ALLOCATOR_PROPERTIES CEncoderStream::DefaultBuffers()
{
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = kEncoderBuffers;
    p.cbBuffer = kEncodedPictureBytes;
    p.cbAlign = 1;
    return p;
}

// Called by FillUnit when no encoder fits the connected type. It starts by releasing the former
// one, and reports failure by returning false.
bool CEncoderStream::OpenEncoder(const CMediaType& type)
{
    CloseEncoder();
    const EncoderGroup* group = GroupOf(type.subtype);
    const auto geometry = EncodedGeometry(type);
    if (!group || !geometry)
        return false;
    const AVCodec* codec = avcodec_find_encoder(group->codec);
    if (!codec)
        return false;
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_)
        return false;
    const AVRational frame = FrameRational(geometry->second);
    const int num = frame.num;
    const int den = frame.den;
    encoder_->width = static_cast<int>(geometry->first.cx);
    encoder_->height = static_cast<int>(geometry->first.cy);
    // One tick of the time base is one picture, so the frame's pts can simply be the unit number.
    encoder_->time_base = AVRational{num, den};
    encoder_->framerate = AVRational{den, num};
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->bit_rate = group->bitRate;
    encoder_->gop_size = group->codec == AV_CODEC_ID_MPEG4 ? kMpeg4Gop : kMpegGop;
    // Without B pictures the packets come out in picture order, and no picture has to wait for a
    // later one.
    encoder_->max_b_frames = 0;
    // Sets the coded stream's tag to the subtype that was asked for, since both MPEG-4 groups use
    // the same codec. The MPEG-1 and MPEG-2 groups have 0 and keep the codec's default.
    if (group->fourcc)
        encoder_->codec_tag = group->fourcc;
    // A live encoder hands each picture out as soon as it is coded (MPEG-1 keeps one back).
    if (group->codec == AV_CODEC_ID_MPEG2VIDEO)
        encoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (const int err = avcodec_open2(encoder_, codec, nullptr); err < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof(text));
        platform::DebugPrintf("Capture: the %s encoder does not open (%s)", codec->name, text);
        CloseEncoder();
        return false;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_)
        return false;
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = encoder_->width;
    frame_->height = encoder_->height;
    // Allocates from the format and size set just above, which must therefore come first. The 0
    // leaves the alignment to the library.
    if (av_frame_get_buffer(frame_, 0) < 0)
        return false;
    // Set last, as the mark of a complete encoder. After an earlier failure it is still the empty
    // type, so FillUnit does not take a half-built encoder for a finished one.
    encoderType_ = type;
    return true;
}

// Each of the free functions accepts a null pointer and sets its pointer to null, so this may be
// called at any stage of opening and more than once.
void CEncoderStream::CloseEncoder()
{
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    encoderType_ = CMediaType();
}

// The encoder lives no longer than the streaming thread, so a new run opens a fresh one and does
// not refer back to pictures of the previous run.
HRESULT CEncoderStream::OnThreadDestroy()
{
    CloseEncoder();
    return S_OK;
}

HRESULT CEncoderStream::FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start)
{
    // The encoder is opened on the first picture, and again if the pin was connected with another
    // type since.
    if (!encoder_ || !(encoderType_ == CurrentMediaType())) {
        if (!OpenEncoder(CurrentMediaType()))
            return E_FAIL;
    }
    const machine::PictureScene scene = machine::PictureSceneOf(CurrentReading());
    const QImage& picture = pictures_.Render(scene, frame_->width, frame_->height, unit);
    // The encoder may still hold a reference to the previous picture's buffer. Making the frame
    // writable gives it a buffer of its own in that case, so drawing does not alter a picture
    // still in use.
    if (av_frame_make_writable(frame_) < 0 || !pipeline_.ToYuv420(picture, board_->ProcAmp(), frame_))
        return E_FAIL;
    // Comes back on the packet and is turned into its start time: picture 10 at 400000 units
    // starts at 4,000,000, which is 0.4 s.
    frame_->pts = static_cast<std::int64_t>(unit);
    if (const int err = avcodec_send_frame(encoder_, frame_); err < 0) {
        platform::DebugPrintf("Capture: the encoder refused a picture (%d)", err);
        return E_FAIL;
    }
    // One packet is fetched for each picture sent. When the encoder has none ready the sample
    // stays unfilled and S_FALSE says so, which is no failure.
    if (const int err = avcodec_receive_packet(encoder_, packet_); err < 0) {
        if (err == AVERROR(EAGAIN))
            return S_FALSE;  // the encoder keeps this picture back for now
        platform::DebugPrintf("Capture: the encoder gave no packet (%d)", err);
        return E_FAIL;
    }
    // The packet's picture may be an earlier one: its slot is the packet's time.
    start = packet_->pts * Period();
    // Remembered in a variable because av_packet_unref below resets the packet's size.
    const bool fits = packet_->size <= sample->GetSize();
    if (fits) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, packet_->data, static_cast<std::size_t>(packet_->size));
        sample->SetActualDataLength(packet_->size);
        // Only key pictures can be decoded without earlier ones, so only they are marked as sync
        // points.
        sample->SetSyncPoint((packet_->flags & AV_PKT_FLAG_KEY) != 0);
    }
    // Reached whether or not the packet fitted, so its data is released in both cases before the
    // next picture.
    av_packet_unref(packet_);
    return fits ? S_OK : VFW_E_BUFFER_OVERFLOW;
}

}  // namespace ks
