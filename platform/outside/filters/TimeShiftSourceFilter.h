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

#include "platform/dshow/AsyncFileSource.h"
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

class TimeShiftSourceFilter final : public CAsyncFileSourceBase, public ITimeShiftSource {
public:
    enum class Flavour { Ht, CyberLink };


    TimeShiftSourceFilter(const OutsideClass& identity, Flavour flavour);
    ~TimeShiftSourceFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // ITimeShiftSource
    HRESULT FollowFile(int follow, int reserved) override;
    HRESULT GetAvailableSeconds(int which, int* seconds) override;

private:
    CMediaType OutputType(const AM_MEDIA_TYPE* given) override;
    GrowingFileStream& File() { return static_cast<GrowingFileStream&>(Stream()); }

    const Flavour flavour_;

    std::mutex latestLock_;
    LONGLONG latestAt_ = -1;  // file size the latest second was found for
    int latestSeconds_ = 0;
};

}  // namespace platform::outside
