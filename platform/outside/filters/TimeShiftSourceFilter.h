// The time-shift sources of playback: a program-stream file that a recording graph may
// still be writing, handed to the splitter through IAsyncReader (see AsyncReader.h).
//
// One filter under two classes:
//   "HT TimeShift Source"         with ITimeShiftSource (TimeShiftApi.h): the available
//                                 seconds, and following the file switched off
//   "CyberLink TimeShift Source"  without it (the playback server asks the graph's
//                                 IMediaSeeking instead)
//
// IFileSourceFilter::Load opens the file (a program path, see platform::paths) and makes
// the output pin "Output": MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM (or
// MEDIASUBTYPE_MPEG1System when the file already begins with an MPEG-1 pack). Its length
// is what the file holds at each call, reported as still growing (VFW_S_ESTIMATED) until
// the file ends with the program end code or following is switched off.
//
// Threads: any; the file is read with positioned reads.
#pragma once

#include "platform/dshow/AsyncReader.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/TimeShiftApi.h"
#include "platform/outside/media/PsScan.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace platform::outside {

// A file that grows while a recording writes it.
class GrowingFileStream final : public CAsyncFileStream {
public:
    void Follow(bool follow) { follow_ = follow; }
    bool Following() const { return follow_; }
    // Reads of the file for the stream scans.
    media::StreamReadFn Reader();

protected:
    bool IsComplete(LONGLONG size) override;

private:
    std::atomic<bool> follow_{true};
};

class TimeShiftSourceFilter final : public CBaseFilter, public IFileSourceFilter, public ITimeShiftSource {
public:
    enum class Flavour { Ht, CyberLink };

    static HRESULT CreateHtInstance(REFIID iid, void** object);
    static HRESULT CreateClInstance(REFIID iid, void** object);

    TimeShiftSourceFilter(const OutsideClass& identity, Flavour flavour);
    ~TimeShiftSourceFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // IFileSourceFilter. Load once: a second Load answers E_UNEXPECTED.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // ITimeShiftSource
    HRESULT FollowFile(int follow, int reserved) override;
    HRESULT GetAvailableSeconds(int which, int* seconds) override;

private:
    const char* name_;
    const Flavour flavour_;
    CCritSec filterLock_;
    GrowingFileStream stream_;
    std::unique_ptr<CAsyncOutputPin> output_;
    std::string fileName_;
    CMediaType type_;

    std::mutex latestLock_;
    LONGLONG latestAt_ = -1;  // file size the latest second was found for
    int latestSeconds_ = 0;
};

}  // namespace platform::outside
