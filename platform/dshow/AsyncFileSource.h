// A source filter that hands a file to a pull-model parser: IFileSourceFilter::Load opens
// the file (a program path, see platform::paths) and makes the one output pin "Output",
// which offers IAsyncReader over the file (see AsyncReader.h) with one stream type. The
// filter that derives from it brings the file's stream (a plain file, or one that is still
// being written) and chooses the output's type.
//
// Threads: any; Load and the pin list take the filter lock, the file is read with
// positioned reads.
#pragma once

#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/BaseFilter.h"

#include <memory>
#include <string>

namespace dshow {
// The name IFileSourceFilter::Load was given, as UTF-8: E_POINTER for none, E_INVALIDARG for
// an empty one.
HRESULT FileNameToLoad(LPCOLESTR fileName, std::string& name);
// IFileSourceFilter::GetCurFile of a source that loaded `name` (empty: nothing loaded) as
// `type` (null: no type to tell, `*typeOut` is zeroed). S_FALSE before a Load.
HRESULT CurrentFile(const std::string& name, const AM_MEDIA_TYPE* type, LPOLESTR* fileName, AM_MEDIA_TYPE* typeOut);
}  // namespace dshow

class CAsyncFileSourceBase : public CBaseFilter, public IFileSourceFilter {
public:
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // IFileSourceFilter. Load once: a second Load answers E_UNEXPECTED.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

protected:
    // `pinObjectName` names the output pin's object in logs.
    CAsyncFileSourceBase(const char* objectName, REFCLSID clsid, std::unique_ptr<CAsyncFileStream> stream,
                         const char* pinObjectName);
    ~CAsyncFileSourceBase() override;

    // The output's type for the file just opened, with the type given to Load (null: none).
    virtual CMediaType OutputType(const AM_MEDIA_TYPE* given) = 0;
    // The subtype of MEDIATYPE_Stream the file's first bytes show (dshow::SniffStreamSubtype),
    // GUID_NULL when they cannot be read.
    GUID SniffedSubtype();

    CAsyncFileStream& Stream() { return *stream_; }

    CCritSec filterLock_;

private:
    const char* pinObjectName_;
    std::unique_ptr<CAsyncFileStream> stream_;  // outlives the pin
    std::unique_ptr<CAsyncOutputPin> output_;
    std::string fileName_;  // as given, UTF-8
    CMediaType type_;
};
