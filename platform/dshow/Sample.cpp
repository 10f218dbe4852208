/*
 * Moves media samples between an allocator's free list and their holders. GetBuffer takes a sample
 * off the list, clears it and sets its count to one; the last CMediaSample::Release calls
 * ReleaseBuffer, which puts it back. Sizes must be set before Commit can build the pool, and
 * SetProperties is refused while the allocator is committed or samples are out. One mutex guards
 * the pool, its counters and the committed flag, while a sample's own properties have no lock. A
 * sample that is out holds a reference on its allocator.
 */
#include "platform/dshow/Sample.h"

#include <cstring>
#include <new>

// ---- CMediaSample ----------------------------------------------------------------------

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size)
{
}

CMediaSample::~CMediaSample()
{
    if (type_)
        DeleteMediaType(type_);
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIid || iid == IMediaSample::kIid || iid == IMediaSampleEx::kIid) {
        *object = static_cast<IMediaSampleEx*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return static_cast<ULONG>(++refs_);
}

ULONG CMediaSample::Release()
{
    // The count is kept in a local because ReleaseBuffer may delete this sample, when the
    // allocator is decommitted and this was the last one out. No member may be read after that
    // call.
    const long n = --refs_;
    if (n == 0)
        allocator_->ReleaseBuffer(this);
    return static_cast<ULONG>(n);
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

LONG CMediaSample::GetSize()
{
    return size_;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (!(bits_ & kTimeValid))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // Without a stop time the sample is given a length of one unit: a start of 500 yields a stop
    // of 501. The result is still a success code, so callers that need a real stop must compare
    // it.
    if (!(bits_ & kStopValid)) {
        *stop = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = stop_;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    // Both bits are cleared first, so a null start removes the times altogether, even if a stop is
    // passed, and a null stop cannot leave an earlier stop time valid.
    bits_ &= ~(kTimeValid | kStopValid);
    if (!start)
        return S_OK;
    start_ = *start;
    bits_ |= kTimeValid;
    if (stop) {
        stop_ = *stop;
        bits_ |= kStopValid;
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint()
{
    return (bits_ & kSyncPoint) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(BOOL syncPoint)
{
    bits_ = syncPoint ? (bits_ | kSyncPoint) : (bits_ & ~kSyncPoint);
    return S_OK;
}

HRESULT CMediaSample::IsPreroll()
{
    return (bits_ & kPreroll) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll)
{
    bits_ = preroll ? (bits_ | kPreroll) : (bits_ & ~kPreroll);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength()
{
    return actual_;
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    // A full buffer is allowed: with size_ at 100, a length of 100 passes and 101 is refused,
    // leaving the old length in place.
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

// Hands out a fresh copy that the caller must free with DeleteMediaType. S_FALSE with a null
// pointer means that no type is attached to this sample.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (!type_)
        return S_FALSE;
    *type = CreateMediaType(type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type)
{
    // The old type goes before the new one is copied, so after E_OUTOFMEMORY the sample has no
    // type.
    if (type_) {
        DeleteMediaType(type_);
        type_ = nullptr;
    }
    if (!type)
        return S_OK;
    type_ = CreateMediaType(type);
    return type_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::IsDiscontinuity()
{
    return (bits_ & kDiscontinuity) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity)
{
    bits_ = discontinuity ? (bits_ | kDiscontinuity) : (bits_ & ~kDiscontinuity);
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!(bits_ & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaEnd_;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end)
{
    if (!start) {
        bits_ &= ~kMediaTimeValid;
        return S_OK;
    }
    // Checked before anything is stored, so a missing end leaves the earlier media times as they
    // were.
    if (!end)
        return E_POINTER;
    mediaStart_ = *start;
    mediaEnd_ = *end;
    bits_ |= kMediaTimeValid;
    return S_OK;
}

DWORD CMediaSample::GetFlags()
{
    return flags_;
}

// Stored apart from bits_, so these flags do not change what IsSyncPoint, IsPreroll or
// IsDiscontinuity answer.
HRESULT CMediaSample::SetFlags(DWORD flags)
{
    flags_ = flags;
    return S_OK;
}

void CMediaSample::ResetProperties()
{
    actual_ = 0;
    bits_ = 0;
    flags_ = 0;
    start_ = stop_ = 0;
    mediaStart_ = mediaEnd_ = 0;
    if (type_) {
        DeleteMediaType(type_);
        type_ = nullptr;
    }
}

// ---- CMemAllocator -----------------------------------------------------------------------

HRESULT CMemAllocator::Create(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    auto* a = new (std::nothrow) CMemAllocator();
    if (!a) {
        *allocator = nullptr;
        return E_OUTOFMEMORY;
    }
    a->AddRef();
    *allocator = a;
    return S_OK;
}

// Runs when the last reference goes. Samples that are out hold references too, so by then the
// pooled ones are back and can be deleted here.
CMemAllocator::~CMemAllocator()
{
    for (CMediaSample* s : samples_)
        delete s;
}

HRESULT CMemAllocator::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::kIid || iid == IMemAllocator::kIid) {
        *object = static_cast<IMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CMemAllocator::AddRef()
{
    return static_cast<ULONG>(++refs_);
}

ULONG CMemAllocator::Release()
{
    const long n = --refs_;
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    if (outstanding_ > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    // Zero or a negative alignment means 1, and the caller sees that in `actual`. The test below
    // accepts powers of two: 16 & 15 is 0, but 12 & 11 is 8 and gives VFW_E_BADALIGN.
    const LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    if ((align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // Commit builds a pool only when memory_ is null, so one made for the old sizes must not
    // survive this change.
    FreeMemoryLocked();
    props_ = *request;
    props_.cbAlign = align;
    *actual = props_;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *properties = props_;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::scoped_lock lock(lock_);
    if (committed_)
        return S_OK;
    if (props_.cBuffers <= 0 || props_.cbBuffer <= 0)
        return VFW_E_SIZENOTSET;
    // The block is still here if Decommit found samples out and they have not all come back. The
    // pool is then used again as it is, and the missing samples rejoin it through ReleaseBuffer.
    if (!memory_) {
        // One block: each buffer is its prefix and data, rounded up to the alignment, and the
        // data of every buffer (after its prefix) starts aligned.
        const std::size_t align = static_cast<std::size_t>(props_.cbAlign);
        // With a prefix of 4, a buffer of 100 and an alignment of 16, the stride is 119 / 16 * 16
        // = 112. Three buffers then need 3 * 112 + 16 = 352 bytes, the extra 16 leaving room to
        // move the first one up. From a base of 1000, its data starts at 1019 / 16 * 16 = 1008,
        // with the prefix just below.
        const std::size_t stride =
            (static_cast<std::size_t>(props_.cbPrefix) + static_cast<std::size_t>(props_.cbBuffer) + align - 1) / align * align;
        const std::size_t total = stride * static_cast<std::size_t>(props_.cBuffers) + align;
        memory_.reset(new (std::nothrow) BYTE[total]);
        if (!memory_)
            return E_OUTOFMEMORY;
        const auto base = reinterpret_cast<std::uintptr_t>(memory_.get());
        std::uintptr_t first = (base + props_.cbPrefix + align - 1) / align * align;
        samples_.reserve(static_cast<std::size_t>(props_.cBuffers));
        // Room for the whole pool is set aside now, so the push_back in ReleaseBuffer never has to
        // allocate.
        free_.reserve(static_cast<std::size_t>(props_.cBuffers));
        for (LONG i = 0; i < props_.cBuffers; ++i) {
            auto* data = reinterpret_cast<BYTE*>(first + stride * static_cast<std::size_t>(i));
            auto* s = new (std::nothrow) CMediaSample(this, data, props_.cbBuffer);
            if (!s) {
                FreeMemoryLocked();
                return E_OUTOFMEMORY;
            }
            samples_.push_back(s);
            free_.push_back(s);
            ++samplesCreated_;
        }
    }
    committed_ = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    std::scoped_lock lock(lock_);
    if (!committed_)
        return S_OK;
    committed_ = false;
    // With samples still out their memory must stay valid, so freeing is left to the ReleaseBuffer
    // call that brings the last one back.
    if (outstanding_ == 0)
        FreeMemoryLocked();
    freed_.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CMediaSample* s = nullptr;
    {
        std::unique_lock lock(lock_);
        for (;;) {
            // Tested again after each wake-up, because Decommit may have caused it, another caller
            // may have taken the sample, or the wake may be spurious.
            if (!committed_)
                return VFW_E_NOT_COMMITTED;
            if (!free_.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            ++waiting_;
            freed_.wait(lock);
            --waiting_;
        }
        s = free_.back();
        free_.pop_back();
        ++outstanding_;
    }
    // The allocator lives while any of its samples is out.
    AddRef();
    // Needs no lock: the sample has left free_, so no other caller of GetBuffer can get it.
    s->ResetProperties();
    s->refs_ = 1;
    if (start)
        s->SetTime(start, end);
    *sample = s;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    {
        std::scoped_lock lock(lock_);
        auto* s = static_cast<CMediaSample*>(sample);
        free_.push_back(s);
        --outstanding_;
        if (!committed_ && outstanding_ == 0)
            FreeMemoryLocked();
        freed_.notify_one();
    }
    // Gives back the reference GetBuffer took. It must come after the lock's scope, since it may
    // delete the allocator and the mutex with it.
    Release();
    return S_OK;
}

int CMemAllocator::Waiting()
{
    std::scoped_lock lock(lock_);
    return waiting_;
}

int CMemAllocator::Outstanding()
{
    std::scoped_lock lock(lock_);
    return outstanding_;
}

int CMemAllocator::SamplesCreated()
{
    std::scoped_lock lock(lock_);
    return samplesCreated_;
}

// The caller holds lock_ and no sample may be out, as holders would be left with dangling
// pointers. samplesCreated_ is not reset, so it keeps counting across pools.
void CMemAllocator::FreeMemoryLocked()
{
    for (CMediaSample* s : samples_)
        delete s;
    samples_.clear();
    free_.clear();
    memory_.reset();
}
