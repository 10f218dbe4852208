// Media samples and the pooled allocator.
//
// A CMemAllocator owns a fixed set of samples over one block of memory, made at Commit.
// GetBuffer hands out a free sample (waiting while none is free); the sample goes back to
// the pool when its last reference is released, so a stream in steady state allocates
// nothing. Decommit wakes every waiter; the memory goes once all samples are back.
#pragma once

#include "platform/dshow/Interfaces.h"
#include "platform/dshow/Unknown.h"

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace dshow {
// "No time" inside the layer, where an optional time is kept as a plain value.
inline constexpr REFERENCE_TIME kNoTime = std::numeric_limits<REFERENCE_TIME>::min();
// 100 ns units per second and per millisecond.
inline constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kUnitsPerMillisecond = 10'000;
}  // namespace dshow

class CMemAllocator;

class CMediaSample final : public IMediaSampleEx {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // The last release hands the sample back to its allocator.
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL syncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;
    DWORD GetFlags() override;
    HRESULT SetFlags(DWORD flags) override;

    // Clears times, flags, length and type; the allocator does this before reuse.
    void ResetProperties();
    long RefCount() const { return refs_.load(); }

private:
    friend class CMemAllocator;
    ~CMediaSample();

    enum Bits : DWORD {
        kTimeValid = 0x01,
        kStopValid = 0x02,
        kMediaTimeValid = 0x04,
        kSyncPoint = 0x08,
        kPreroll = 0x10,
        kDiscontinuity = 0x20,
    };

    CMemAllocator* allocator_;
    BYTE* buffer_;
    LONG size_;
    LONG actual_ = 0;
    DWORD bits_ = 0;
    DWORD flags_ = 0;  // IMediaSampleEx flags
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaEnd_ = 0;
    AM_MEDIA_TYPE* type_ = nullptr;
    std::atomic<long> refs_{0};
};

class CMemAllocator : public IMemAllocator {
public:
    // A new allocator with one reference in `*allocator`.
    static HRESULT Create(IMemAllocator** allocator);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // For tests and diagnostics: samples handed out and not yet back; samples ever made;
    // callers of GetBuffer waiting for a sample.
    int Outstanding();
    int SamplesCreated();
    int Waiting();

protected:
    CMemAllocator() = default;
    virtual ~CMemAllocator();

private:
    void FreeMemoryLocked();

    std::atomic<long> refs_{0};
    std::mutex lock_;
    std::condition_variable freed_;
    ALLOCATOR_PROPERTIES props_{};
    bool committed_ = false;
    int outstanding_ = 0;
    int samplesCreated_ = 0;
    int waiting_ = 0;
    std::unique_ptr<BYTE[]> memory_;
    std::vector<CMediaSample*> samples_;  // all samples, owned
    std::vector<CMediaSample*> free_;     // reserved to samples_.size(): no allocation when cycling
};
