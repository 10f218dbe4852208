#include "platform/dshow/filters/FileSource.h"

#include <new>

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

CAsyncFileSource::CAsyncFileSource()
    : CAsyncFileSourceBase("File Source (Async)", CLSID_AsyncReader, std::make_unique<CAsyncFileStream>(), "File source output")
{
}

CMediaType CAsyncFileSource::OutputType(const AM_MEDIA_TYPE* given)
{
    if (given)
        return *given;
    CMediaType mt(MEDIATYPE_Stream);
    mt.subtype = SniffedSubtype();
    return mt;
}
