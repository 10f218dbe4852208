/*
 * Turns raw VBI samples into 640 x 480 RGB32 pictures, for teletext on 625-line input and captions
 * on 525-line input. Transform reads the layout from the connected input type, slices the sample,
 * feeds the lines to the page decoder and redraws only when the subclass's Changed reports news or
 * a setter has called Redraw. The subclasses choose what to show through Draw and Changed, both
 * run under the shared lock. Setters change state under the same lock, so a new choice appears
 * with the next sample that passes through, not at once.
 */
#include "platform/outside/teletext/VbiCodecs.h"

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/Formats.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace teletext {

namespace {

constexpr int kRgb32Bits = 32;
constexpr LONG kOutputBuffers = 2;
// The header gives line times in hundredths of a microsecond, so 950 becomes 9.5.
constexpr double kHundredthsPerMicrosecond = 100.0;
constexpr int kFirstCaptionChannel = 1;

// Reads the capture format into a VbiLayout, or gives nullopt for a type that cannot be sliced.
// Type checking and Transform both go through it, so they judge a format by the same rules.
std::optional<VbiLayout> LayoutOf(const CMediaType& type)
{
    if (type.majortype != MEDIATYPE_VBI || type.subtype != MEDIASUBTYPE_RAW_VBI || type.formattype != FORMAT_VBI ||
        !type.pbFormat || type.cbFormat < sizeof(KS_VBIINFOHEADER))
        return std::nullopt;
    // Copied out rather than cast, because the format block is a plain byte buffer with no
    // promised alignment for this struct.
    KS_VBIINFOHEADER info;
    std::memcpy(&info, type.pbFormat, sizeof info);
    VbiLayout layout;
    layout.frameLines = (info.VideoStandard & AnalogVideoMask_525Lines) ? 525 : 625;
    layout.samplingRate = info.SamplingFrequency;
    layout.samplesPerLine = static_cast<int>(info.SamplesPerLine);
    layout.strideBytes = static_cast<int>(info.StrideInBytes);
    layout.startLine = static_cast<int>(info.StartLine);
    layout.endLine = static_cast<int>(info.EndLine);
    layout.lineStartMicroseconds = info.ActualLineStartTime / kHundredthsPerMicrosecond;
    // Samples are one byte each, so a stride shorter than the sample count would make lines
    // overlap. An end line before the start line would give a line count of zero or less, and a
    // zero sampling rate leaves nothing to time the bits by.
    if (layout.samplingRate == 0 || layout.samplesPerLine <= 0 || layout.strideBytes < layout.samplesPerLine ||
        layout.endLine < layout.startLine)
        return std::nullopt;
    return layout;
}

template <class T>
HRESULT Create(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The filter is held by one reference during the query. On success the caller's own reference
    // outlives the release below; on failure that release drops the last one and destroys the
    // filter.
    auto* filter = new (std::nothrow) T();
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

}  // namespace

// ---- The common part ---------------------------------------------------------------------------------

CVbiCodec::CVbiCodec(const char* name, REFCLSID clsid, int frameLines) : CTransformFilter(name, clsid), frameLines_(frameLines)
{
    // The picture starts black so that frames sent before the first page or caption have defined
    // content.
    picture_ = QImage(kVbiPictureWidth, kVbiPictureHeight, QImage::Format_RGB32);
    picture_.fill(Qt::black);
}

HRESULT CVbiCodec::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    // The line count decides which codec takes the input: a 525-line format is refused by the
    // teletext codec and a 625-line one by the caption codec, although both are raw VBI.
    const auto layout = LayoutOf(*in);
    return layout && layout->frameLines == frameLines_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVbiCodec::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    return out->majortype == MEDIATYPE_Video && out->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single output type, at position 0, and only once the input is connected.
HRESULT CVbiCodec::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    VIDEOINFOHEADER info;
    // Frame time in units of 100 ns: 333667 is about 29.97 frames a second, 400000 is exactly 25.
    info.AvgTimePerFrame = frameLines_ == 525 ? 333667 : 400000;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kVbiPictureWidth;
    info.bmiHeader.biHeight = kVbiPictureHeight;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kRgb32Bits;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = DibImageSize(info.bmiHeader);
    *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
    type->SetFormat(&info, sizeof info);
    type->SetSampleSize(info.bmiHeader.biSizeImage);
    type->SetTemporalCompression(FALSE);
    return S_OK;
}

// Raises the request to this filter's minimum but keeps larger values already in it. One picture
// needs 640 * 480 * 4 = 1,228,800 bytes.
HRESULT CVbiCodec::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, kOutputBuffers);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, kVbiPictureWidth * kVbiPictureHeight * 4);
    // An alignment of 0 is not valid for an allocator, so 1 stands for no special alignment.
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted size is checked
    // as well.
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CVbiCodec::Transform(IMediaSample* in, IMediaSample* out)
{
    const auto layout = LayoutOf(m_pInput->CurrentMediaType());
    // Both pointers start null, so a failed GetPointer is caught by the test below without looking
    // at its result.
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const std::size_t bytes = static_cast<std::size_t>(kVbiPictureWidth) * kVbiPictureHeight * 4;
    // By the DirectShow base class convention S_FALSE drops this sample and lets the stream go on.
    if (!layout || !source || !target || static_cast<std::size_t>(out->GetSize()) < bytes)
        return S_FALSE;
    // The slicer is built on the first sample and again whenever the layout differs, since its
    // decoder is set up for one layout only.
    if (!slicer_ || !(slicer_->Layout() == *layout))
        slicer_ = std::make_unique<VbiSlicer>(*layout);
    const auto length = static_cast<std::size_t>(std::max<LONG>(0, in->GetActualDataLength()));
    // Slicing is done before the lock is taken, so callers of the decoder interfaces do not wait
    // for it. The result refers to the slicer's own buffer and holds until the next Slice.
    const SlicedLines& lines = slicer_->Slice(std::span<const std::uint8_t>(source, length));

    std::scoped_lock lock(lock_);
    // From here the lock is needed: the page store, the selection fields and dirty_ are also used
    // by the interface methods.
    const auto completed = pages_.FeedSliced(lines);
    if (Changed(completed) || dirty_) {
        dirty_ = false;
        // Clearing first means that an empty result from Draw leaves a black picture instead of
        // the previous page.
        picture_.fill(Qt::black);
        if (const auto drawn = Draw()) {
            QPainter painter(&picture_);
            // The drawing is scaled to fill the whole picture, whatever size the page has.
            painter.drawImage(picture_.rect(), *drawn);
        }
    }
    // Device-independent bitmaps are bottom-up.
    const auto stride = static_cast<std::size_t>(kVbiPictureWidth) * 4;
    // Each sample gets the full picture even when nothing was redrawn, because the output buffer
    // is not known to hold the last one. Row 0 goes to row 479 of the target, at byte 479 * 2560 =
    // 1,226,240.
    for (int y = 0; y < kVbiPictureHeight; ++y)
        std::memcpy(target + static_cast<std::size_t>(kVbiPictureHeight - 1 - y) * stride, picture_.constScanLine(y), stride);
    out->SetActualDataLength(static_cast<LONG>(bytes));
    return S_OK;
}

// Drops only the slicer, which the next sample builds anew. Decoded pages and the current
// selection stay.
HRESULT CVbiCodec::StopStreaming()
{
    slicer_.reset();
    return S_OK;
}

// ---- WST Codec ---------------------------------------------------------------------------------------

HRESULT CWstCodec::CreateInstance(REFIID iid, void** object)
{
    return Create<CWstCodec>(iid, object);
}

CWstCodec::CWstCodec() : CVbiCodec(platform::outside::kNameWstCodec, platform::outside::kClsidWstCodec, 625) {}

HRESULT CWstCodec::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMWstDecoder)
        return GetInterface(static_cast<IAMWstDecoder*>(this), object);
    return CVbiCodec::NonDelegatingQueryInterface(iid, object);
}

// Reports the page and subpage asked for, so a subpage of 0 comes back as 0 and not as the number
// being drawn. No page data is handed out.
HRESULT CWstCodec::GetCurrentPage(AM_WST_PAGE* page)
{
    if (!page)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    page->dwPageNr = static_cast<DWORD>(page_);
    page->dwSubPageNr = static_cast<DWORD>(subpage_);
    page->pucPageData = nullptr;
    return S_OK;
}

HRESULT CWstCodec::SetCurrentPage(AM_WST_PAGE page)
{
    // Page numbers are written in hexadecimal digits: page 100 is 0x100, and the first digit is
    // the magazine, 1 to 8.
    if (page.dwPageNr < 0x100 || page.dwPageNr > 0x8FF)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    page_ = static_cast<int>(page.dwPageNr);
    subpage_ = static_cast<int>(page.dwSubPageNr);
    // A held subpage belongs to the page before, so it is forgotten. The hold flag itself stays
    // set, but the new page follows its updates until SetHoldPage is called again.
    heldSubpage_ = -1;
    Redraw();
    return S_OK;
}

HRESULT CWstCodec::GetHoldPage(BOOL* hold)
{
    if (!hold)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *hold = hold_;
    return S_OK;
}

HRESULT CWstCodec::SetHoldPage(BOOL hold)
{
    std::scoped_lock lock(lock_);
    hold_ = hold != FALSE;
    // Holding freezes the subpage that is newest at this moment. If the page has not been
    // received, this is -1 and Draw goes on as if nothing were held.
    heldSubpage_ = hold_ ? pages_.NewestSubpage(page_) : -1;
    Redraw();
    return S_OK;
}

HRESULT CWstCodec::GetAnswerMode(BOOL* answer)
{
    if (!answer)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *answer = answer_;
    return S_OK;
}

HRESULT CWstCodec::SetAnswerMode(BOOL answer)
{
    std::scoped_lock lock(lock_);
    answer_ = answer != FALSE;
    Redraw();
    return S_OK;
}

HRESULT CWstCodec::GetDrawBackgroundMode(AM_WST_DRAWBGMODE* mode)
{
    if (!mode)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *mode = background_;
    return S_OK;
}

HRESULT CWstCodec::SetDrawBackgroundMode(AM_WST_DRAWBGMODE mode)
{
    if (mode != AM_WST_DRAWBGMODE_Opaque && mode != AM_WST_DRAWBGMODE_Transparent)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    background_ = mode;
    Redraw();
    return S_OK;
}

std::optional<QImage> CWstCodec::Draw()
{
    // A held subpage wins, then one asked for by number, then -1 for the newest. With subpage_ 3
    // and subpage 5 held, 5 is drawn.
    const int subpage = hold_ && heldSubpage_ >= 0 ? heldSubpage_ : (subpage_ > 0 ? subpage_ : -1);
    return pages_.Draw(page_, subpage);
}

// Any subpage of the chosen page triggers a redraw, even when a particular one was asked for.
// While a subpage is held, arrivals do not touch the picture.
bool CWstCodec::Changed(const std::vector<PageRef>& completed)
{
    return std::any_of(completed.begin(), completed.end(), [&](const PageRef& p) {
        return p.page == page_ && p.subpage != kCaptionPage && !(hold_ && heldSubpage_ >= 0);
    });
}

// Chooses the subpage by the same rule as Draw, so text and picture agree; change both together.
std::optional<std::vector<std::string>> CWstCodec::PageText()
{
    std::scoped_lock lock(lock_);
    const int subpage = hold_ && heldSubpage_ >= 0 ? heldSubpage_ : (subpage_ > 0 ? subpage_ : -1);
    return pages_.Text(page_, subpage);
}

// ---- CC Decoder --------------------------------------------------------------------------------------

HRESULT CCcDecoder::CreateInstance(REFIID iid, void** object)
{
    return Create<CCcDecoder>(iid, object);
}

CCcDecoder::CCcDecoder() : CVbiCodec(platform::outside::kNameCcDecoder, platform::outside::kClsidCcDecoder, 525) {}

HRESULT CCcDecoder::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMLine21Decoder)
        return GetInterface(static_cast<IAMLine21Decoder*>(this), object);
    return CVbiCodec::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCcDecoder::GetCurrentService(AM_LINE21_CCSERVICE* service)
{
    if (!service)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *service = service_;
    return S_OK;
}

HRESULT CCcDecoder::SetCurrentService(AM_LINE21_CCSERVICE service)
{
    // The range test relies on the services from None to Text2 being consecutive in the
    // enumeration; anything beyond Text2 is refused.
    if (service < AM_L21_CCSERVICE_None || service > AM_L21_CCSERVICE_Text2)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    service_ = service;
    Redraw();
    return S_OK;
}

HRESULT CCcDecoder::GetServiceState(AM_LINE21_CCSTATE* state)
{
    if (!state)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *state = state_;
    return S_OK;
}

HRESULT CCcDecoder::SetServiceState(AM_LINE21_CCSTATE state)
{
    if (state != AM_L21_CCSTATE_Off && state != AM_L21_CCSTATE_On)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    state_ = state;
    Redraw();
    return S_OK;
}

HRESULT CCcDecoder::GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE* mode)
{
    if (!mode)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *mode = background_;
    return S_OK;
}

HRESULT CCcDecoder::SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE mode)
{
    if (mode != AM_L21_DRAWBGMODE_Opaque && mode != AM_L21_DRAWBGMODE_Transparent)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    background_ = mode;
    Redraw();
    return S_OK;
}

// Gives 0 when no service is chosen; Draw and CaptionText take that as nothing to show.
int CCcDecoder::Channel() const
{
    // Caption 1 and 2 are libzvbi's pages 1 and 2; text 1 and 2 its pages 5 and 6.
    switch (service_) {
    case AM_L21_CCSERVICE_Caption1: return kFirstCaptionChannel;
    case AM_L21_CCSERVICE_Caption2: return kFirstCaptionChannel + 1;
    case AM_L21_CCSERVICE_Text1: return kFirstCaptionChannel + 4;
    case AM_L21_CCSERVICE_Text2: return kFirstCaptionChannel + 5;
    default: return 0;
    }
}

// Switching the state off only blanks the picture. Captions are still decoded, so switching on
// again can show the current text at once.
std::optional<QImage> CCcDecoder::Draw()
{
    if (state_ != AM_L21_CCSTATE_On || Channel() == 0)
        return std::nullopt;
    return pages_.DrawCaptions(Channel());
}

bool CCcDecoder::Changed(const std::vector<PageRef>& completed)
{
    return std::any_of(completed.begin(), completed.end(),
                       [&](const PageRef& p) { return p.subpage == kCaptionPage && p.page == Channel(); });
}

// Looks at the service alone, so text can be read while the caption state is off.
std::optional<std::vector<std::string>> CCcDecoder::CaptionText()
{
    std::scoped_lock lock(lock_);
    if (Channel() == 0)
        return std::nullopt;
    return pages_.CaptionText(Channel());
}

}  // namespace teletext
