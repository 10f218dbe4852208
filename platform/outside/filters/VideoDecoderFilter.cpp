/*
 * Decodes MPEG-1, MPEG-2 or MPEG-4 part 2 video, as the profile allows, into RGB bitmaps. Receive
 * feeds the decoder, whose pictures pass through PushPicture into a bounded queue; the queue's
 * callback, DeliverPicture, converts each to the layout fixed by StartStreaming and sends it
 * downstream. As delivery is apart from Receive, a failure travels back through deliveryResult_.
 * The last picture delivered is kept under pictureLock_ for the snapshot calls. Stopping and
 * flushing must release the queue first, or a Receive waiting for room would hold everything up.
 */
#include "platform/outside/filters/VideoDecoderFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/core/Registry.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/Dib.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

extern "C" {
#include <libavutil/rational.h>
}

namespace platform::outside {

namespace {

constexpr std::size_t kQueuedPictures = 3;
constexpr LONG kOutputBuffers = 3;
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 576;
constexpr REFERENCE_TIME kDefaultFrameTime = 400000;  // 25 Hz
constexpr LONG kMilliUnits = 1000;
// Preroll pictures remembered at most: a group of pictures and then some.
constexpr std::size_t kMaxPrerollPictures = 64;

// The input type reduced to what the filter needs. When codec is set, the size, frame time and
// shape are filled in too, with defaults where the type is silent.
struct InputVideo {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    REFERENCE_TIME frameTime = 0;
    int aspectX = 0;  // the picture's shape
    int aspectY = 0;
};

// The largest term of a picture shape written into a type.
constexpr int kMaxAspectTerm = 1000;

// The shape of a picture of `width` x `height` when its type says none: the broadcast
// sizes are 4:3 pictures of pixels that are not square, other sizes have square pixels.
std::pair<int, int> DefaultAspect(int width, int height)
{
    constexpr int kBroadcastWidths[] = {720, 704, 544, 528, 480, 352};
    constexpr int kBroadcastHeights[] = {576, 480, 288, 240};
    // Both sides must be in the lists: 720 x 576 gives 4:3, while 1920 x 1080 is reduced to 16:9
    // and 720 x 400 to 9:5.
    if (std::find(std::begin(kBroadcastWidths), std::end(kBroadcastWidths), width) != std::end(kBroadcastWidths) &&
        std::find(std::begin(kBroadcastHeights), std::end(kBroadcastHeights), height) != std::end(kBroadcastHeights))
        return {4, 3};
    int x = 0, y = 0;
    av_reduce(&x, &y, width, height, kMaxAspectTerm);
    return {x, y};
}

// The four-character codes of MPEG-4 part 2 video the decompressors take.
constexpr DWORD kDivxCodes[] = {MakeFourcc('D', 'I', 'V', 'X'), MakeFourcc('d', 'i', 'v', 'x'), MakeFourcc('D', 'X', '5', '0'),
                                MakeFourcc('d', 'x', '5', '0'), MakeFourcc('M', 'P', '4', 'S'), MakeFourcc('m', 'p', '4', 's'), MakeFourcc('M', '4', 'S', '2'),
                                MakeFourcc('m', '4', 's', '2'), MakeFourcc('M', 'P', '4', 'V'), MakeFourcc('m', 'p', '4', 'v')};
// The same codes as above without the DIVX and DX50 ones, so the filter built with this list
// refuses those streams.
constexpr DWORD kMpeg4Codes[] = {MakeFourcc('M', 'P', '4', 'S'), MakeFourcc('m', 'p', '4', 's'), MakeFourcc('M', '4', 'S', '2'),
                                 MakeFourcc('m', '4', 's', '2'), MakeFourcc('M', 'P', '4', 'V'), MakeFourcc('m', 'p', '4', 'v')};

bool IsFourccSubtype(const GUID& subtype)
{
    // Such subtypes differ only in Data1, which holds the code; with it cleared, they all equal
    // the subtype of code 0.
    GUID base = subtype;
    base.Data1 = 0;
    return base == FourccSubtype(0);
}

// What the input type says about the stream; codec NONE when it is not one `profile` takes.
InputVideo DescribeInput(const CMediaType& mt, const VideoDecoderFilter::Profile& profile)
{
    InputVideo v;
    if (mt.majortype != MEDIATYPE_Video)
        return v;
    // The codec is settled before the format block is looked at, so a type with a missing or
    // unknown format block is still accepted, with the default size and frame time.
    if (profile.mpeg12 && mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        v.codec = AV_CODEC_ID_MPEG2VIDEO;
    else if (profile.mpeg12 && (mt.subtype == MEDIASUBTYPE_MPEG1Payload || mt.subtype == MEDIASUBTYPE_MPEG1Video ||
                                mt.subtype == MEDIASUBTYPE_MPEG1Packet))
        v.codec = AV_CODEC_ID_MPEG1VIDEO;
    else if (IsFourccSubtype(mt.subtype) &&
             std::find(profile.mpeg4Codes.begin(), profile.mpeg4Codes.end(), mt.subtype.Data1) != profile.mpeg4Codes.end())
        v.codec = AV_CODEC_ID_MPEG4;
    else
        return v;
    const BITMAPINFOHEADER* bmi = nullptr;
    DWORD aspectX = 0, aspectY = 0;
    if (mt.formattype == FORMAT_MPEG2Video) {
        // A type without a sequence header ends where the header would begin.
        if (mt.pbFormat && mt.cbFormat >= Mpeg2VideoInfoSize(0)) {
            const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
            bmi = &info->hdr.bmiHeader;
            v.frameTime = info->hdr.AvgTimePerFrame;
            aspectX = info->hdr.dwPictAspectRatioX;
            aspectY = info->hdr.dwPictAspectRatioY;
        }
    } else if (mt.formattype == FORMAT_MPEGVideo) {
        // The size is measured up to the sequence header, so that a type carrying none is still
        // read. This format has no shape fields; the shape then comes from DefaultAspect.
        if (mt.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
            const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.pbFormat);
            bmi = &info->hdr.bmiHeader;
            v.frameTime = info->hdr.AvgTimePerFrame;
        }
    } else if (mt.formattype == FORMAT_VideoInfo) {
        if (const auto* info = mt.FormatAs<VIDEOINFOHEADER>()) {
            bmi = &info->bmiHeader;
            v.frameTime = info->AvgTimePerFrame;
        }
    } else if (mt.formattype == FORMAT_VideoInfo2) {
        if (const auto* info = mt.FormatAs<VIDEOINFOHEADER2>()) {
            bmi = &info->bmiHeader;
            v.frameTime = info->AvgTimePerFrame;
            aspectX = info->dwPictAspectRatioX;
            aspectY = info->dwPictAspectRatioY;
        }
    }
    if (bmi) {
        v.width = bmi->biWidth;
        // A negative height marks a top-down bitmap; only its magnitude is the picture's height.
        v.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    }
    // One unusable side replaces both, so that a real width is never paired with a default height:
    // 0 x 480 becomes 720 x 576.
    if (v.width <= 0 || v.height <= 0) {
        v.width = kDefaultWidth;
        v.height = kDefaultHeight;
    }
    if (v.frameTime <= 0)
        v.frameTime = kDefaultFrameTime;
    // Both terms are needed for a ratio. They are reduced to lowest terms, so 1920:1080 and 16:9
    // end up as the same shape.
    if (aspectX > 0 && aspectY > 0)
        av_reduce(&v.aspectX, &v.aspectY, aspectX, aspectY, kMaxAspectTerm);
    else
        std::tie(v.aspectX, v.aspectY) = DefaultAspect(v.width, v.height);
    return v;
}

// The bitmap header of an output type of either video format; null for anything else.
const BITMAPINFOHEADER* OutputBitmap(const CMediaType& mt)
{
    if (mt.formattype == FORMAT_VideoInfo2) {
        const auto* info = mt.FormatAs<VIDEOINFOHEADER2>();
        return info ? &info->bmiHeader : nullptr;
    }
    if (mt.formattype == FORMAT_VideoInfo) {
        const auto* info = mt.FormatAs<VIDEOINFOHEADER>();
        return info ? &info->bmiHeader : nullptr;
    }
    // CheckTransform, DecideBufferSize and StartStreaming take null as a reason to refuse.
    return nullptr;
}

// An RGB output type: with the picture's shape (VIDEOINFOHEADER2) or without (VIDEOINFOHEADER).
CMediaType RgbType(const InputVideo& in, int bitCount, bool withAspect)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = in.width;
    bmi.biHeight = in.height;  // bottom-up, as bitmaps are
    bmi.biPlanes = 1;
    bmi.biBitCount = static_cast<WORD>(bitCount);
    bmi.biCompression = BI_RGB;
    // Computed from the fields above, so it has to come after them. At 32 bits, 720 x 576 takes
    // 720 * 4 * 576 = 1658880 bytes.
    bmi.biSizeImage = DibImageSize(bmi);
    const GUID& subtype = bitCount == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    CMediaType mt(MEDIATYPE_Video, subtype, withAspect ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    if (withAspect) {
        VIDEOINFOHEADER2 info;
        info.AvgTimePerFrame = in.frameTime;
        info.dwPictAspectRatioX = static_cast<DWORD>(in.aspectX);
        info.dwPictAspectRatioY = static_cast<DWORD>(in.aspectY);
        info.bmiHeader = bmi;
        mt.SetFormat(&info, sizeof info);
    } else {
        VIDEOINFOHEADER info;
        info.AvgTimePerFrame = in.frameTime;
        info.bmiHeader = bmi;
        mt.SetFormat(&info, sizeof info);
    }
    // Uncompressed pictures of one type all have the same size, and none depends on another.
    mt.SetSampleSize(bmi.biSizeImage);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

bool SettingSaysHardware()
{
    platform::RegKey key;
    // A missing key, a missing value and any value other than 1 all mean software decoding.
    if (key.Open(platform::RegRoot::CurrentUser, kDecoderSettingsKey) != ERROR_SUCCESS)
        return false;
    return key.QueryDword(kHardwareDecodingValue).value_or(0) == 1;
}

}  // namespace

HRESULT VideoDecoderFilter::CreateInstance(REFIID iid, void** object)
{
    // The empty code list leaves this class with MPEG-1 and MPEG-2 only; CreateHtInstance differs
    // from it just in identity.
    return CreateComObject<VideoDecoderFilter>(iid, object, Profile{kDtvVideoDecoder, true, {}});
}

HRESULT VideoDecoderFilter::CreateHtInstance(REFIID iid, void** object)
{
    return CreateComObject<VideoDecoderFilter>(iid, object, Profile{kHtVideoDecoder, true, {}});
}

HRESULT VideoDecoderFilter::CreateDivxInstance(REFIID iid, void** object)
{
    // With the mpeg12 flag off, MPEG-1 and MPEG-2 types are refused and only the listed codes are
    // taken.
    return CreateComObject<VideoDecoderFilter>(iid, object, Profile{kDivxDecompressor, false, kDivxCodes});
}

HRESULT VideoDecoderFilter::CreateDivxFourccInstance(REFIID iid, void** object)
{
    return CreateComObject<VideoDecoderFilter>(iid, object, Profile{kDivxFourccDecompressor, false, kDivxCodes});
}

HRESULT VideoDecoderFilter::CreateMpeg4Instance(REFIID iid, void** object)
{
    return CreateComObject<VideoDecoderFilter>(iid, object, Profile{kMpeg4Decompressor, false, kMpeg4Codes});
}

// The queue's callback captures this filter, so the queue must be stopped before any member that
// DeliverPicture uses goes away.
VideoDecoderFilter::VideoDecoderFilter(const Profile& profile)
    : CTransformFilter(profile.identity.name, profile.identity.clsid),
      profile_(profile),
      name_(profile.identity.name),
      queue_(kQueuedPictures, [this](const media::PictureQueue::Item& item) { DeliverPicture(item); })
{
}

VideoDecoderFilter::~VideoDecoderFilter()
{
    // Stopped first, because DeliverPicture replaces lastPicture_, which is freed next.
    queue_.Stop();
    av_frame_free(&lastPicture_);
}

HRESULT VideoDecoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IVideoSnapshot::kIid)
        return GetInterface(static_cast<IVideoSnapshot*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT VideoDecoderFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return DescribeInput(*in, profile_).codec != AV_CODEC_ID_NONE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoDecoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    const InputVideo v = DescribeInput(*in, profile_);
    if (v.codec == AV_CODEC_ID_NONE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = OutputBitmap(*out);
    if (out->majortype != MEDIATYPE_Video || !bmi)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const int bits = bmi->biBitCount;
    // The subtype and the bit count must agree; an RGB32 type with a 24-bit header is refused.
    const bool rgb32 = out->subtype == MEDIASUBTYPE_RGB32 && bits == 32;
    const bool rgb24 = out->subtype == MEDIASUBTYPE_RGB24 && bits == 24;
    if ((!rgb32 && !rgb24) || bmi->biCompression != BI_RGB)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Any size: pictures are scaled to the size agreed.
    return bmi->biWidth > 0 && bmi->biHeight != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoDecoderFilter::GetMediaType(int position, CMediaType* type)
{
    // Four types are offered, and only while the input is connected, since they are built from its
    // type. Positions 0 and 1 are RGB32 and RGB24 with the shape, 2 and 3 the same pair without
    // it.
    if (const HRESULT hr = CheckTypePosition(type, position, 4, InputPin()->IsConnected()); hr != S_OK)
        return hr;
    // The types that say the picture's shape first, then the same without it.
    *type = RgbType(DescribeInput(InputPin()->CurrentMediaType(), profile_), position % 2 == 0 ? 32 : 24, position < 2);
    return S_OK;
}

HRESULT VideoDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const BITMAPINFOHEADER* bmi = OutputBitmap(OutputPin()->CurrentMediaType());
    if (!allocator || !request || !bmi)
        return E_UNEXPECTED;
    // Sized from the output type agreed, not from the stream, since pictures are scaled to that
    // type.
    return RequestOutputBuffers(allocator, request, kOutputBuffers, static_cast<LONG>(DibImageSize(*bmi)));
}

bool VideoDecoderFilter::UseHardware() const
{
    // The registry is read again at each call in the default-from-setting mode, so a changed
    // setting applies when streaming next starts.
    const LONG mode = hardwareMode_.load();
    if (mode == kHardwareFromSetting)
        return SettingSaysHardware();
    return mode == kHardwareOn;
}

HRESULT VideoDecoderFilter::StartStreaming()
{
    const InputVideo in = DescribeInput(InputPin()->CurrentMediaType(), profile_);
    const CMediaType& outType = OutputPin()->CurrentMediaType();
    const BITMAPINFOHEADER* out = OutputBitmap(outType);
    if (in.codec == AV_CODEC_ID_NONE || !out)
        return VFW_E_NOT_CONNECTED;
    // From here on the delivery side works from layout_ rather than from the connection type.
    // Width and height are positive, and the sign of the bitmap's height survives only as the row
    // order.
    layout_.width = out->biWidth;
    layout_.height = out->biHeight < 0 ? -out->biHeight : out->biHeight;
    layout_.bitCount = out->biBitCount;
    layout_.order = out->biHeight < 0 ? media::RowOrder::TopDown : media::RowOrder::BottomUp;
    layout_.imageBytes = static_cast<LONG>(DibImageSize(*out));
    // Zero means that the type carries no shape, and FlagPictureAspect then leaves the samples
    // alone.
    layout_.aspectX = layout_.aspectY = 0;
    if (outType.formattype == FORMAT_VideoInfo2) {
        const auto* info = outType.FormatAs<VIDEOINFOHEADER2>();
        layout_.aspectX = static_cast<int>(info->dwPictAspectRatioX);
        layout_.aspectY = static_cast<int>(info->dwPictAspectRatioY);
    }
    // Opened before the queue starts, so that a failure here leaves no running queue behind.
    if (!decoder_.Open(in.codec, UseHardware())) {
        platform::DebugPrintf("%s: %s", name_, decoder_.LastError().c_str());
        return VFW_E_NO_DECOMPRESSOR;
    }
    // A delivery failure from an earlier run would otherwise make the first Receive fail.
    deliveryResult_ = S_OK;
    queue_.Start();
    return S_OK;
}

HRESULT VideoDecoderFilter::StopStreaming()
{
    // The queue is stopped before the decoder that fills it is closed.
    queue_.Stop();
    decoder_.Close();
    return S_OK;
}

HRESULT VideoDecoderFilter::Stop()
{
    // Unblock a Receive waiting for room in the queue before the base class waits for it.
    queue_.BeginFlush();
    const HRESULT hr = CTransformFilter::Stop();
    // Ends the flush state again, so that the queue takes pictures after the next start.
    queue_.EndFlush();
    return hr;
}

HRESULT VideoDecoderFilter::Receive(IMediaSample* sample)
{
    // Pictures are delivered after the Receive that brought their data has gone on, so a failure
    // downstream is reported on a later sample. It stays until a flush or a new start clears it.
    const HRESULT failed = deliveryResult_.load();
    if (FAILED(failed))
        return failed;
    const auto in = ReadSample(sample);
    if (!in)
        return E_POINTER;
    const std::optional<REFERENCE_TIME> pts = in->start;
    const bool discontinuity = sample->IsDiscontinuity() == S_OK;
    // Only a sample with a start time can be remembered, because the time is what ties it to its
    // decoded picture.
    if (pts && sample->IsPreroll() == S_OK) {
        // Times that no picture ever matches would pile up, so at 64 entries one is dropped to
        // make room.
        if (prerollTimes_.size() >= kMaxPrerollPictures)
            prerollTimes_.erase(prerollTimes_.begin());
        // Must happen before Feed, which may hand back the very picture of this sample during the
        // call.
        prerollTimes_.insert(*pts);
    }
    decoder_.Feed(in->bytes, pts, discontinuity,
                  [this](const AVFrame& frame, REFERENCE_TIME s, REFERENCE_TIME e, bool d) { PushPicture(frame, s, e, d); });
    return S_OK;
}

void VideoDecoderFilter::PushPicture(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)
{
    // A preroll picture is decoded (later pictures refer to it) but not shown.
    if (const auto it = prerollTimes_.find(start); it != prerollTimes_.end()) {
        // The match is on the exact start time: a preroll sample at 400000 suppresses the picture
        // that starts at 400000. The entry is removed once used, so a later picture with the same
        // time is shown.
        prerollTimes_.erase(it);
        return;
    }
    queue_.Push(frame, start, stop, discontinuity);
}

HRESULT VideoDecoderFilter::EndOfStream()
{
    // The order matters. Draining brings out the pictures the decoder still holds, and PushPicture
    // needs the preroll times to sort them; the end mark is queued last, so that downstream sees
    // the end of the stream after the final picture.
    decoder_.Drain([this](const AVFrame& frame, REFERENCE_TIME s, REFERENCE_TIME e, bool d) { PushPicture(frame, s, e, d); });
    prerollTimes_.clear();
    queue_.PushEndOfStream();
    return S_OK;
}

HRESULT VideoDecoderFilter::BeginFlush()
{
    // The queue is flushed first, so that a Receive blocked in Push can return and give up the
    // receive lock that EndFlush takes.
    queue_.BeginFlush();
    return OutputPin()->DeliverBeginFlush();
}

HRESULT VideoDecoderFilter::EndFlush()
{
    {
        // Waits for a Receive still under way, since it uses the decoder and the preroll times as
        // well.
        CAutoLock receive(ReceiveLock());
        decoder_.Flush();
        prerollTimes_.clear();
    }
    // Reopened only once the decoder has dropped its old data, and before downstream is told that
    // the flush is over.
    queue_.EndFlush();
    // Forgets failures from before the flush, or the first sample after a seek would be refused.
    deliveryResult_ = S_OK;
    return OutputPin()->DeliverEndFlush();
}

void VideoDecoderFilter::DeliverPicture(const media::PictureQueue::Item& item)
{
    // An item without a frame is the end mark queued by EndOfStream.
    if (!item.frame) {
        OutputPin()->DeliverEndOfStream();
        return;
    }
    IMediaSample* out = nullptr;
    if (FAILED(OutputPin()->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out) {
        // No buffer means that this picture is lost but the stream goes on; it shows up in
        // GetFramesDropped.
        ++refused_;
        return;
    }
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    const int stride = media::DibStride(layout_.width, layout_.bitCount);
    // The buffer is checked against the agreed image size before conversion writes to it.
    if (!buffer || out->GetSize() < layout_.imageBytes ||
        !converter_.Convert(*item.frame, buffer, stride, layout_.width, layout_.height, layout_.bitCount, layout_.order)) {
        out->Release();
        ++refused_;
        return;
    }
    out->SetActualDataLength(layout_.imageBytes);
    // Done before Deliver, as a changed type has to travel on the sample it first applies to.
    FlagPictureAspect(out, *item.frame);
    REFERENCE_TIME start = item.start, stop = item.stop;
    out->SetTime(&start, &stop);
    // A bitmap can be shown without any other picture, so each one is a sync point.
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(item.discontinuity ? TRUE : FALSE);
    const HRESULT hr = OutputPin()->Deliver(out);
    out->Release();
    if (FAILED(hr)) {
        ++refused_;
        // Downstream refuses samples during a flush as a matter of course; keeping that error
        // would make Receive fail afterwards.
        if (!InputPin()->IsFlushing())
            deliveryResult_ = hr;  // upstream learns at its next Receive
        return;
    }
    // Reached only when downstream accepted the picture, so snapshots show what was delivered. The
    // lock keeps GetCurrentImage from reading a frame that is being freed.
    std::scoped_lock lock(pictureLock_);
    av_frame_free(&lastPicture_);
    // The clone is a frame of its own, which the filter must free. If it cannot be made, the
    // pointer is null and the snapshot calls report that there is no picture.
    lastPicture_ = av_frame_clone(item.frame);
    lastStart_ = item.start;
}

void VideoDecoderFilter::FlagPictureAspect(IMediaSample* out, const AVFrame& frame)
{
    // Only a type that says the shape can change it; a stream that does not say its pixels'
    // shape keeps the one agreed.
    if (layout_.aspectX <= 0 || frame.sample_aspect_ratio.num <= 0 || frame.sample_aspect_ratio.den <= 0 ||
        frame.width <= 0 || frame.height <= 0)
        return;
    int x = 0, y = 0;
    // Picture shape is size times pixel shape: 720 x 576 with 64:45 pixels gives 46080:25920,
    // reduced to 16:9. The products are taken in 64 bits so that large terms do not overflow.
    av_reduce(&x, &y, static_cast<std::int64_t>(frame.width) * frame.sample_aspect_ratio.num,
              static_cast<std::int64_t>(frame.height) * frame.sample_aspect_ratio.den, kMaxAspectTerm);
    if (x <= 0 || y <= 0 || (x == layout_.aspectX && y == layout_.aspectY))
        return;
    // A copy of the current type with only the shape altered, so the size and subtype that the
    // buffers were agreed for stay the same.
    CMediaType changed(OutputPin()->CurrentMediaType());
    auto* info = changed.FormatAs<VIDEOINFOHEADER2>();
    if (!info)
        return;
    info->dwPictAspectRatioX = static_cast<DWORD>(x);
    info->dwPictAspectRatioY = static_cast<DWORD>(y);
    // The new shape is remembered only when the sample took the type. Later pictures of that shape
    // then carry no type change, while after a failure the next one tries again.
    if (out->SetMediaType(&changed) == S_OK) {
        layout_.aspectX = x;
        layout_.aspectY = y;
    }
}

// ---- IVideoSnapshot ---------------------------------------------------------------------

HRESULT VideoDecoderFilter::GetVideoSize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    // This is the size of the stream, which may differ from the output size that pictures are
    // scaled to.
    const auto info = decoder_.StreamInfo();
    *width = info ? info->width : 0;
    *height = info ? info->height : 0;
    return info ? S_OK : E_UNEXPECTED;
}

HRESULT VideoDecoderFilter::GetAspectRatio(LONG* x, LONG* y)
{
    if (!x || !y)
        return E_POINTER;
    const auto info = decoder_.StreamInfo();
    // The shape of a pixel, not of the picture. A stream that does not state it is reported as 1:1
    // with S_OK; the same 1:1 comes with E_UNEXPECTED while no stream is known.
    const bool known = info && info->sampleAspect.num > 0 && info->sampleAspect.den > 0;
    *x = known ? info->sampleAspect.num : 1;
    *y = known ? info->sampleAspect.den : 1;
    return info ? S_OK : E_UNEXPECTED;
}

HRESULT VideoDecoderFilter::GetFrameRate(LONG* framesPerKilosecond)
{
    if (!framesPerKilosecond)
        return E_POINTER;
    // The rate is given in frames per 1000 seconds and rounded: 25/1 becomes 25000 and 30000/1001
    // becomes 29970.
    const auto info = decoder_.StreamInfo();
    if (!info || info->frameRate.num <= 0 || info->frameRate.den <= 0) {
        *framesPerKilosecond = 0;
        return E_UNEXPECTED;
    }
    *framesPerKilosecond = static_cast<LONG>(av_rescale(info->frameRate.num, kMilliUnits, info->frameRate.den));
    return S_OK;
}

HRESULT VideoDecoderFilter::GetMpegVersion(LONG* version)
{
    const auto info = decoder_.StreamInfo();
    return OutValue(version, info ? info->mpegVersion : 0);
}

HRESULT VideoDecoderFilter::GetFramesDecoded(LONG* frames)
{
    return OutValue(frames, static_cast<LONG>(decoder_.PicturesDecoded()));
}

HRESULT VideoDecoderFilter::GetFramesDropped(LONG* frames)
{
    // Adds the decoder's own drops to the pictures that could not be converted or delivered.
    // Preroll pictures held back by PushPicture are not added to refused_.
    return OutValue(frames, static_cast<LONG>(decoder_.PicturesDropped() + refused_.load()));
}

HRESULT VideoDecoderFilter::GetHardwareDecoding(LONG* inUse)
{
    return OutValue(inUse, decoder_.HardwareInUse() ? 1 : 0);
}

HRESULT VideoDecoderFilter::SetHardwareDecoding(LONG mode)
{
    if (mode != kHardwareFromSetting && mode != kHardwareOff && mode != kHardwareOn)
        return E_INVALIDARG;
    // UseHardware looks at this when StartStreaming opens the decoder, so a running stream keeps
    // its present mode.
    hardwareMode_ = mode;
    return S_OK;
}

HRESULT VideoDecoderFilter::GetSnapshotBitCount(LONG* bits)
{
    return OutValue(bits, snapshotBits_.load());
}

HRESULT VideoDecoderFilter::SetSnapshotBitCount(LONG bits)
{
    if (bits != 24 && bits != 32)
        return E_INVALIDARG;
    snapshotBits_ = bits;
    return S_OK;
}

HRESULT VideoDecoderFilter::GetCurrentTime(REFERENCE_TIME* start)
{
    if (!start)
        return E_POINTER;
    std::scoped_lock lock(pictureLock_);
    *start = lastPicture_ ? lastStart_ : 0;
    return lastPicture_ ? S_OK : E_UNEXPECTED;
}

HRESULT VideoDecoderFilter::GetOutputSubtype(GUID* subtype)
{
    if (!subtype)
        return E_POINTER;
    *subtype = OutputPin()->IsConnected() ? OutputPin()->CurrentMediaType().subtype : GUID_NULL;
    return OutputPin()->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT VideoDecoderFilter::ResetStatistics()
{
    decoder_.ResetStatistics();
    // The dropped count is the sum of two counters, so both have to be cleared.
    refused_ = 0;
    return S_OK;
}

HRESULT VideoDecoderFilter::IsPictureAvailable(LONG* available)
{
    std::scoped_lock lock(pictureLock_);
    return OutValue(available, lastPicture_ ? 1 : 0);
}

HRESULT VideoDecoderFilter::GetCurrentImage(LONG* size, BYTE* buffer)
{
    if (!size)
        return E_POINTER;
    const int bits = snapshotBits_.load();
    // Held to the end, so that the picture measured is also the one copied.
    std::scoped_lock lock(pictureLock_);
    if (!lastPicture_)
        return E_UNEXPECTED;
    // Based on the decoded picture's own size, not on the output layout, and on the snapshot bit
    // count.
    const auto needed = static_cast<LONG>(media::PackedDibSize(lastPicture_->width, lastPicture_->height, bits));
    // A null buffer asks for the size only.
    if (!buffer) {
        *size = needed;
        return S_OK;
    }
    // A larger picture may have arrived since the caller asked for the size. The new size is
    // handed back so that the caller can allocate again and retry.
    if (*size < needed) {
        *size = needed;
        return E_OUTOFMEMORY;
    }
    const auto dib = media::MakePackedDib(*lastPicture_, bits);
    // The copy below takes its length from the bitmap, so this also keeps it within the size the
    // caller's buffer was checked for.
    if (dib.size() != static_cast<std::size_t>(needed))
        return E_FAIL;
    std::memcpy(buffer, dib.data(), dib.size());
    *size = needed;
    return S_OK;
}

}  // namespace platform::outside
