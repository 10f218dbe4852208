/*
 * Builds the asynchronous reader filter over a CAsyncFileStream and chooses its output type: a
 * type given by the caller wins, otherwise MEDIATYPE_Stream with the sniffed subtype.
 */
#include "platform/dshow/filters/FileSource.h"

#include <new>

HRESULT CAsyncFileSource::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CAsyncFileSource>(iid, object);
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
