#include "platform/dshow/filters/FileSource.h"

#include "platform/core/Paths.h"
#include "platform/dshow/Errors.h"

#include <vector>

namespace {

// Enough to find the first pack header behind leading junk, or three transport packets.
constexpr LONG kSniffBytes = 64 * 1024;

}  // namespace

class CAsyncFileSourcePin final : public CAsyncOutputPin {
public:
    CAsyncFileSourcePin(CAsyncFileSource* filter, CCritSec* lock, HRESULT* result, CAsyncStream* stream, const CMediaType& type)
        : CAsyncOutputPin("File source output", filter, lock, result, "Output", stream), type_(type)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        return type->majortype == type_.majortype && (type->subtype == type_.subtype || type->subtype == GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }

private:
    CMediaType type_;
};

HRESULT CAsyncFileSource::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) CAsyncFileSource();
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

CAsyncFileSource::CAsyncFileSource() : CBaseFilter("File Source (Async)", &filterLock_, CLSID_AsyncReader) {}

CAsyncFileSource::~CAsyncFileSource() = default;

HRESULT CAsyncFileSource::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSourceFilter::kIid)
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CAsyncFileSource::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return output_ ? 1 : 0;
}

CBasePin* CAsyncFileSource::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    return index == 0 ? output_.get() : nullptr;
}

HRESULT CAsyncFileSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    const std::string name = dshow::Utf8(dshow::Utf16(fileName));
    if (name.empty())
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (output_)
        return E_UNEXPECTED;
    if (!stream_.Open(platform::paths::Resolve(name).string()))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    CMediaType mt(MEDIATYPE_Stream);
    if (type) {
        mt = *type;
    } else {
        std::vector<BYTE> head(kSniffBytes);
        LONG read = 0;
        if (SUCCEEDED(stream_.Read(0, kSniffBytes, head.data(), &read)))
            mt.subtype = dshow::SniffStreamSubtype(std::span<const BYTE>(head.data(), static_cast<std::size_t>(read)));
    }
    HRESULT hr = S_OK;
    output_ = std::make_unique<CAsyncFileSourcePin>(this, &filterLock_, &hr, &stream_, mt);
    fileName_ = name;
    type_ = mt;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CAsyncFileSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *fileName = fileName_.empty() ? nullptr : CoTaskMemStrDupUtf8(fileName_);
    if (type) {
        *type = AM_MEDIA_TYPE{};
        CopyMediaType(type, &type_);
    }
    return fileName_.empty() ? S_FALSE : S_OK;
}
