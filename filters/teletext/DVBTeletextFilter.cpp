/*
 * Connects the DirectShow streaming path to the teletext decoder, which does the parsing and
 * drawing. Type negotiation comes first: checking an input type also brings up the page renderer,
 * and the one output type offered then fixes the buffer size. While streaming, an input sample is
 * parsed into pages and the picture of the selected page is copied into the output sample. The
 * page interface's calls go to the same decoder, so a page selected there appears with the next
 * input sample that yields a picture.
 */
#include "filters/teletext/DVBTeletextFilter.h"

#include "platform/dshow/Formats.h"
#include "platform/ui/MessageBox.h"

#include <new>

namespace {

constexpr const char* kInitErrorText = "Init Error,Please Use maual load in graph";

}  // namespace

HRESULT CDVBTeletextFilter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CDVBTeletextFilter>(iid, object);
}

CDVBTeletextFilter::CDVBTeletextFilter() : CTransformFilter("DVB Teletext", CLSID_DVBTeletext) {}

CDVBTeletextFilter::~CDVBTeletextFilter() = default;

HRESULT CDVBTeletextFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IID_NXDVBTtx)
        return GetInterface(static_cast<NXDVBTtx*>(this), object);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

// Either match is enough: the teletext subtype under any major type, or MPEG-2 sections with any
// subtype. The renderer is created here so that a missing one refuses the connection instead of
// leaving a connected filter without pictures.
HRESULT CDVBTeletextFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    if (in->subtype != MEDIASUBTYPE_TELETEXT && in->majortype != MEDIATYPE_MPEG2_SECTIONS)
        return VFW_E_INVALIDMEDIATYPE;
    if (!m_Decoder.HasRenderer() && FAILED(m_Decoder.InitRenderer())) {
        platform::ui::MessageBox(nullptr, kInitErrorText, nullptr, MB_OK);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CDVBTeletextFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    return out->majortype == MEDIATYPE_Video && out->subtype == MEDIASUBTYPE_RGB555 ? S_OK : E_FAIL;
}

HRESULT CDVBTeletextFilter::GetMediaType(int position, CMediaType* type)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    // Tested before the pointer, so position 1 ends the enumeration even when `type` is null.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    VIDEOINFO info;
    info.rcSource = RECT{};
    info.rcTarget = RECT{};
    info.bmiHeader = m_Decoder.BitmapHeader();
    *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB555, FORMAT_VideoInfo);
    type->SetFormat(&info, sizeof info);
    type->SetTemporalCompression(FALSE);
    // 400 x 300 pixels at 2 bytes each make 240000 bytes; DecideBufferSize reads this value back
    // from the connected output type.
    type->SetSampleSize(nxttx::kImageBytes);
    return S_OK;
}

HRESULT CDVBTeletextFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!allocator || !request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = 1;
    want.cbBuffer = static_cast<LONG>(m_pOutput->CurrentMediaType().lSampleSize);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed yet grant less than was asked; with a smaller buffer GetFrame would
    // refuse every picture.
    return actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CDVBTeletextFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    if (!in || !out)
        return E_POINTER;
    BYTE* data = nullptr;
    in->GetPointer(&data);
    const long length = in->GetActualDataLength();
    // An empty sample skips parsing but still goes on to GetFrame, which repeats the last valid
    // picture when no new row has come in.
    if (data && length > 0)
        m_Decoder.ParsePESData(data, length);
    BYTE* picture = nullptr;
    out->GetPointer(&picture);
    if (!picture || !m_Decoder.GetFrame(picture, out->GetSize()))
        return S_FALSE;
    out->SetActualDataLength(static_cast<long>(nxttx::kImageBytes));
    // A page is shown when it is decoded: teletext PTS run behind the service's video, and a
    // renderer would drop every picture stamped with them as late.
    out->SetTime(nullptr, nullptr);
    out->SetMediaTime(nullptr, nullptr);
    return S_OK;
}

// S_OK does not prove that the page was drawn: after a failed draw Transform returns S_FALSE until
// a later draw succeeds.
HRESULT CDVBTeletextFilter::SetPage(int page)
{
    return m_Decoder.SetPage(page);
}

HRESULT CDVBTeletextFilter::GetPage(int* page)
{
    if (!page)
        return E_POINTER;
    *page = m_Decoder.GetPage();
    return S_OK;
}

HRESULT CDVBTeletextFilter::SaveToFile(const char* path)
{
    return m_Decoder.SaveToFile(path);
}

HRESULT CDVBTeletextFilter::GetPageList(int** list)
{
    return m_Decoder.GetPageList(list);
}

HRESULT CDVBTeletextFilter::FreePageList(int* list)
{
    return m_Decoder.FreePageList(list);
}

HRESULT CDVBTeletextFilter::Reset()
{
    return m_Decoder.Reset();
}

HRESULT CDVBTeletextFilter::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // The count stays 0 until the array exists, so a failed allocation leaves the caller an empty
    // list. The caller frees the array with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = CLSID_TeletextPropertyPage;
    return S_OK;
}
