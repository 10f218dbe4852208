// File Source (Async) (CLSID_AsyncReader): a file handed to a pull-model parser.
//
// IFileSourceFilter::Load opens a file (a program path, see platform::paths) and makes the
// one output pin "Output": MEDIATYPE_Stream with the subtype the file's first bytes show
// (MPEG-1 system stream, MPEG-2 program or transport stream, or none), or the type given
// to Load. The pin offers IAsyncReader (see AsyncReader.h); the file's length is what it
// holds at each call. RenderFile uses this filter for the file types registered with it.
#pragma once

#include "platform/dshow/AsyncFileSource.h"

class CAsyncFileSource final : public CAsyncFileSourceBase {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CAsyncFileSource();

private:
    CMediaType OutputType(const AM_MEDIA_TYPE* given) override;
};
