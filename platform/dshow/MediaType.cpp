/*
 * Copies, frees, compares and names media types under one ownership rule: a record holds its own
 * format block and its own reference on pUnk. CMediaType builds on the free functions, copying
 * through CopyMediaType and destroying through FreeMediaType, while its moves transfer both
 * pointers and clear the source. The buffer methods allocate a new block before dropping the old
 * one, so a failed allocation leaves the type as it was.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>
#include <new>
#include <utility>

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    // A self-copy would overwrite the only pointer to the old block with a new allocation and leak
    // it.
    if (target == source)
        return S_OK;
    *target = *source;
    // The assignment above left the target sharing the source's block, so both branches must
    // replace the pointer. A length without a pointer becomes an empty block.
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // The target still shares pUnk without a reference of its own. Clearing it keeps a
            // later FreeMediaType on the target from releasing the source's reference.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    if (!source)
        return nullptr;
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return nullptr;
    new (mt) AM_MEDIA_TYPE();
    if (FAILED(CopyMediaType(mt, source))) {
        // A failed copy leaves no block or reference in the record, so freeing the record alone is
        // enough.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

namespace dshow {

namespace {
struct NamedGuid {
    GUID id;
    const char* name;
};
#define PRAVIX_NAMED(g) {g, #g}
constexpr NamedGuid kTypeNames[] = {
    PRAVIX_NAMED(MEDIATYPE_Video), PRAVIX_NAMED(MEDIATYPE_Audio), PRAVIX_NAMED(MEDIATYPE_Stream),
    PRAVIX_NAMED(MEDIATYPE_Interleaved), PRAVIX_NAMED(MEDIATYPE_Text), PRAVIX_NAMED(MEDIATYPE_VBI),
    PRAVIX_NAMED(MEDIATYPE_AnalogVideo), PRAVIX_NAMED(MEDIATYPE_AnalogAudio), PRAVIX_NAMED(MEDIATYPE_MPEG2_PES),
    PRAVIX_NAMED(MEDIATYPE_MPEG2_SECTIONS), PRAVIX_NAMED(MEDIASUBTYPE_None), PRAVIX_NAMED(MEDIASUBTYPE_RGB555),
    PRAVIX_NAMED(MEDIASUBTYPE_RGB565), PRAVIX_NAMED(MEDIASUBTYPE_RGB24), PRAVIX_NAMED(MEDIASUBTYPE_RGB32),
    PRAVIX_NAMED(MEDIASUBTYPE_ARGB32), PRAVIX_NAMED(MEDIASUBTYPE_UYVY), PRAVIX_NAMED(MEDIASUBTYPE_YUY2),
    PRAVIX_NAMED(MEDIASUBTYPE_Y41P), PRAVIX_NAMED(MEDIASUBTYPE_YV12), PRAVIX_NAMED(MEDIASUBTYPE_YVU9),
    PRAVIX_NAMED(MEDIASUBTYPE_I420), PRAVIX_NAMED(MEDIASUBTYPE_MPEG2_VIDEO), PRAVIX_NAMED(MEDIASUBTYPE_MPEG1Payload),
    PRAVIX_NAMED(MEDIASUBTYPE_MPEG1Video), PRAVIX_NAMED(MEDIASUBTYPE_DX50), PRAVIX_NAMED(MEDIASUBTYPE_MP4S),
    PRAVIX_NAMED(MEDIASUBTYPE_divx), PRAVIX_NAMED(MEDIASUBTYPE_PCM), PRAVIX_NAMED(MEDIASUBTYPE_MPEG1AudioPayload),
    PRAVIX_NAMED(MEDIASUBTYPE_MP3), PRAVIX_NAMED(MEDIASUBTYPE_MPEG1Packet), PRAVIX_NAMED(MEDIASUBTYPE_MPEG2_AUDIO),
    PRAVIX_NAMED(MEDIASUBTYPE_DOLBY_AC3), PRAVIX_NAMED(MEDIASUBTYPE_MPEG2_TRANSPORT),
    PRAVIX_NAMED(MEDIASUBTYPE_MPEG2_PROGRAM), PRAVIX_NAMED(MEDIASUBTYPE_MPEG1System), PRAVIX_NAMED(MEDIASUBTYPE_Avi),
    PRAVIX_NAMED(MEDIASUBTYPE_WAVE), PRAVIX_NAMED(MEDIASUBTYPE_DVB_SI), PRAVIX_NAMED(MEDIASUBTYPE_MPEG2DATA),
    PRAVIX_NAMED(MEDIASUBTYPE_TELETEXT), PRAVIX_NAMED(MEDIASUBTYPE_VPVBI), PRAVIX_NAMED(MEDIASUBTYPE_RAW_VBI),
    PRAVIX_NAMED(MEDIASUBTYPE_Line21_BytePair), PRAVIX_NAMED(FORMAT_None), PRAVIX_NAMED(FORMAT_VideoInfo),
    PRAVIX_NAMED(FORMAT_VideoInfo2), PRAVIX_NAMED(FORMAT_WaveFormatEx), PRAVIX_NAMED(FORMAT_MPEGVideo),
    PRAVIX_NAMED(FORMAT_MPEG2Video), PRAVIX_NAMED(FORMAT_MPEGStreams), PRAVIX_NAMED(FORMAT_VBI),
    PRAVIX_NAMED(FORMAT_AnalogVideo),
};
#undef PRAVIX_NAMED
}  // namespace

std::string GuidName(const GUID& g)
{
    if (g == GUID_NULL)
        return "GUID_NULL";
    for (const auto& n : kTypeNames)
        if (n.id == g)
            return n.name;
    return GuidToString(g);
}

std::string MediaTypeName(const AM_MEDIA_TYPE& mt)
{
    return GuidName(mt.majortype) + "/" + GuidName(mt.subtype) + "/" + GuidName(mt.formattype);
}

}  // namespace dshow

// ---- CMediaType ----------------------------------------------------------------------

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID& major, const GUID& sub, const GUID& format)
{
    InitMediaType();
    majortype = major;
    subtype = sub;
    formattype = format;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE()
{
    // A constructor returns no code, so a failed copy shows up as the empty type, with IsValid()
    // false.
    if (FAILED(CopyMediaType(this, &other)))
        InitMediaType();
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType::CMediaType(CMediaType&& other) noexcept : AM_MEDIA_TYPE(other)
{
    // The base copy shares the pointers, so the source must give them up or both destructors would
    // free one block.
    other.pbFormat = nullptr;
    other.cbFormat = 0;
    other.pUnk = nullptr;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    if (&other != this) {
        // The copy is finished before the old block is freed. If memory runs out, this object
        // becomes the empty type.
        CMediaType copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    // The cast selects the AM_MEDIA_TYPE overload; without it this operator would call itself
    // endlessly.
    return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

CMediaType& CMediaType::operator=(CMediaType&& other) noexcept
{
    if (&other != this) {
        FreeMediaType(*this);
        static_cast<AM_MEDIA_TYPE&>(*this) = other;
        other.pbFormat = nullptr;
        other.cbFormat = 0;
        other.pUnk = nullptr;
    }
    return *this;
}

// Sample size, the two flags and pUnk take no part in the comparison.
bool CMediaType::operator==(const CMediaType& other) const
{
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype ||
        cbFormat != other.cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE* other) const
{
    if (!other)
        return false;
    if (majortype != GUID_NULL && majortype != other->majortype)
        return false;
    if (subtype != GUID_NULL && subtype != other->subtype)
        return false;
    // An open format type skips the format block altogether. With a named one, the bytes count
    // only when this type has a block, so FORMAT_VideoInfo without a block accepts any
    // FORMAT_VideoInfo type.
    if (formattype != GUID_NULL) {
        if (formattype != other->formattype)
            return false;
        if (cbFormat && (cbFormat != other->cbFormat || std::memcmp(pbFormat, other->pbFormat, cbFormat) != 0))
            return false;
    }
    return true;
}

void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        // lSampleSize keeps its old value here, but GetSampleSize() reports 0 while samples are
        // variable.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

bool CMediaType::SetFormat(const void* bytes, ULONG length)
{
    // Null is the normal result for length 0, which clears the block and succeeds; for other
    // lengths it means the allocation failed.
    if (!AllocFormatBuffer(length))
        return length == 0;
    if (length)
        std::memcpy(pbFormat, bytes, length);
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the right length is handed back with its old contents, not zeroed.
    if (pbFormat && cbFormat == length)
        return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    // Growing from 40 to 60 bytes keeps the 40 and leaves 20 zeros; shrinking to 24 keeps the
    // first 24. Even an equal length moves the block, so earlier Format() pointers become invalid.
    if (pbFormat)
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

// Overwrites the pointers without freeing them, so the object must own nothing when this is
// called. Samples start as fixed with size 1, unlike the plain record's variable and 0.
void CMediaType::InitMediaType()
{
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}
