/*
 * Runs a source filter that has no pins until Load has opened a file, then one output pin serving
 * the file's bytes to a pull reader. Load gets the media type from the derived class, which can
 * use SniffedSubtype to judge the first bytes. The pin borrows the filter's stream, and
 * filterLock_ guards the pin, the name and the type.
 */
#include "platform/dshow/AsyncFileSource.h"

#include "platform/core/Paths.h"
#include "platform/dshow/Errors.h"

#include <vector>

namespace {

// Enough to find the first pack header behind leading junk, or three transport packets.
constexpr LONG kSniffBytes = 64 * 1024;

// The output: one type, which a connection may also ask for with a null subtype.
class CAsyncFileSourcePin final : public CAsyncOutputPin {
public:
    CAsyncFileSourcePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, CAsyncStream* stream,
                        const CMediaType& type)
        : CAsyncOutputPin(objectName, filter, lock, result, "Output", stream), type_(type)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        // The major type must match even when the subtype is left open. Format type and format
        // block are not compared.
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
        // The end of the list is a success code, so an enumerating caller must compare with S_OK
        // instead of using SUCCEEDED.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }

private:
    CMediaType type_;
};

}  // namespace

HRESULT dshow::FileNameToLoad(LPCOLESTR fileName, std::string& name)
{
    if (!fileName)
        return E_POINTER;
    name = dshow::Utf8(dshow::Utf16(fileName));
    return name.empty() ? E_INVALIDARG : S_OK;
}

HRESULT dshow::CurrentFile(const std::string& name, const AM_MEDIA_TYPE* type, LPOLESTR* fileName, AM_MEDIA_TYPE* typeOut)
{
    if (!fileName)
        return E_POINTER;
    *fileName = name.empty() ? nullptr : CoTaskMemStrDupUtf8(name);
    // Zeroed first, so the caller gets an empty type when there is none to copy. A format block
    // allocated by CopyMediaType is the caller's to free.
    if (typeOut) {
        *typeOut = AM_MEDIA_TYPE{};
        if (type)
            CopyMediaType(typeOut, type);
    }
    return name.empty() ? S_FALSE : S_OK;
}

CAsyncFileSourceBase::CAsyncFileSourceBase(const char* objectName, REFCLSID clsid, std::unique_ptr<CAsyncFileStream> stream,
                                           const char* pinObjectName)
    : CBaseFilter(objectName, &filterLock_, clsid), pinObjectName_(pinObjectName), stream_(std::move(stream))
{
}

CAsyncFileSourceBase::~CAsyncFileSourceBase() = default;

HRESULT CAsyncFileSourceBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSourceFilter::kIid)
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CAsyncFileSourceBase::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return output_ ? 1 : 0;
}

CBasePin* CAsyncFileSourceBase::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    return index == 0 ? output_.get() : nullptr;
}

GUID CAsyncFileSourceBase::SniffedSubtype()
{
    std::vector<BYTE> head(kSniffBytes);
    LONG read = 0;
    if (FAILED(stream_->Read(0, kSniffBytes, head.data(), &read)))
        return GUID_NULL;
    // Only bytes actually read are searched: a 1000-byte file gives a 1000-byte span, without the
    // zero-filled rest of the 65536-byte buffer.
    return dshow::SniffStreamSubtype(std::span<const BYTE>(head.data(), static_cast<std::size_t>(read)));
}

HRESULT CAsyncFileSourceBase::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type)
{
    std::string name;
    if (const HRESULT hr = dshow::FileNameToLoad(fileName, name); FAILED(hr))
        return hr;
    CAutoLock lock(&filterLock_);
    // The pin doubles as the mark of a finished Load. It is made only after the file opens, so a
    // Load that could not open its file may be tried again.
    if (output_)
        return E_UNEXPECTED;
    if (!stream_->Open(platform::paths::Resolve(name).string()))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Must follow Open, because an OutputType that calls SniffedSubtype reads from the stream. It
    // runs with filterLock_ held.
    const CMediaType mt = OutputType(type);
    HRESULT hr = S_OK;
    output_ = std::make_unique<CAsyncFileSourcePin>(pinObjectName_, this, &filterLock_, &hr, stream_.get(), mt);
    fileName_ = name;
    type_ = mt;
    // Pin enumerators made before this point now report VFW_E_ENUM_OUT_OF_SYNC until they are
    // resynchronised.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CAsyncFileSourceBase::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    CAutoLock lock(&filterLock_);
    return dshow::CurrentFile(fileName_, &type_, fileName, type);
}
