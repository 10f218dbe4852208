// File Source (Async) (CLSID_AsyncReader): a file handed to a pull-model parser.
//
// IFileSourceFilter::Load opens a file (a program path, see platform::paths) and makes the
// one output pin "Output": MEDIATYPE_Stream with the subtype the file's first bytes show
// (MPEG-1 system stream, MPEG-2 program or transport stream, or none), or the type given
// to Load. The pin offers IAsyncReader (see AsyncReader.h); the file's length is what it
// holds at each call. RenderFile uses this filter for the file types registered with it.
#pragma once

#include "platform/dshow/AsyncReader.h"

#include <memory>
#include <string>

class CAsyncFileSourcePin;

class CAsyncFileSource final : public CBaseFilter, public IFileSourceFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CAsyncFileSource();
    ~CAsyncFileSource() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // IFileSourceFilter. Load once: a second Load answers E_UNEXPECTED.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

private:
    CCritSec filterLock_;
    CAsyncFileStream stream_;
    std::unique_ptr<CAsyncFileSourcePin> output_;
    std::string fileName_;  // as given, UTF-8
    CMediaType type_;
};
