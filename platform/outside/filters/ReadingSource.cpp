/*
 * Moves samples from one reading thread through a queue per output pin to that pin's delivery
 * thread, and restarts the chain for a seek. Pause and SetPositions lead to StartReading, which
 * ends the previous run, places the reader, queues a segment on each connected pin and then starts
 * the thread. Position, stop and rate are guarded by seekLock_, each queue by its own lock. Stop
 * and a seek join the reading thread while holding filterLock_, so a ReadLoop that took
 * filterLock_ would deadlock.
 */
#include "platform/outside/filters/ReadingSource.h"

#include <algorithm>

namespace platform::outside {

// ---- Output pins ---------------------------------------------------------------------------------------

QueuedOutputPin::QueuedOutputPin(const char* objectName, ReadingSourceFilter* filter, CCritSec* lock, HRESULT* result,
                                 const char* name)
    : CBaseOutputPin(objectName, filter, lock, result, name), source_(filter)
{
}

QueuedOutputPin::~QueuedOutputPin()
{
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // first.
    StopDelivery();
}

HRESULT QueuedOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMediaSeeking::kIid)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT QueuedOutputPin::Active()
{
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    std::scoped_lock lock(queueLock_);
    // A previous Inactive leaves stopping_ set; unless it is cleared before the thread starts,
    // DeliveryLoop would return at once.
    stopping_ = false;
    flushing_ = false;
    if (!thread_.joinable())
        thread_ = std::thread([this] { DeliveryLoop(); });
    return S_OK;
}

HRESULT QueuedOutputPin::Inactive()
{
    const HRESULT hr = CBaseOutputPin::Inactive();
    StopDelivery();
    return hr;
}

void QueuedOutputPin::StopDelivery()
{
    // The queue is swapped out and its samples released after the lock is dropped, because a
    // release can run allocator code.
    std::deque<Item> dropped;
    {
        std::scoped_lock lock(queueLock_);
        stopping_ = true;
        dropped.swap(queue_);
        queueChanged_.notify_all();
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
    // A thread cannot join itself, so a call that comes from the delivery thread skips the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void QueuedOutputPin::QueueSample(IMediaSample* sample)
{
    std::unique_lock lock(queueLock_);
    // The reference is taken over in either case: a refused sample is released here, and the
    // caller must not release it again.
    if (flushing_ || stopping_) {
        lock.unlock();
        sample->Release();
        return;
    }
    queue_.push_back(Item{Item::What::Sample, sample});
    queueChanged_.notify_all();
}

void QueuedOutputPin::QueueEndOfStream()
{
    std::scoped_lock lock(queueLock_);
    // An end of stream accepted during a flush would still be queued after it and would end the
    // new run.
    if (flushing_ || stopping_)
        return;
    queue_.push_back(Item{Item::What::EndOfStream});
    queueChanged_.notify_all();
}

void QueuedOutputPin::QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    std::scoped_lock lock(queueLock_);
    // Unlike samples, a segment is accepted while flushing, and EndFlushQueue leaves it in the
    // queue.
    if (stopping_)
        return;
    queue_.push_back(Item{Item::What::NewSegment, nullptr, start, stop, rate});
    queueChanged_.notify_all();
}

void QueuedOutputPin::BeginFlushQueue()
{
    std::deque<Item> dropped;
    {
        // The flag is set and the queue emptied under one lock, so no sample can slip in between.
        // An item already being delivered is not touched; WaitDeliveryIdle covers that one.
        std::scoped_lock lock(queueLock_);
        flushing_ = true;
        dropped.swap(queue_);
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
}

void QueuedOutputPin::WaitDeliveryIdle()
{
    std::unique_lock lock(queueLock_);
    // Stopping ends the wait as well, so a pin that shuts down does not hold its caller.
    queueChanged_.wait(lock, [this] { return !delivering_ || stopping_; });
}

void QueuedOutputPin::EndFlushQueue()
{
    std::scoped_lock lock(queueLock_);
    flushing_ = false;
}

void QueuedOutputPin::DeliveryLoop()
{
    bool refused = false;  // downstream refused a sample: drop the rest of this run
    for (;;) {
        Item item;
        {
            std::unique_lock lock(queueLock_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over items still queued; StopDelivery has already taken those out to
            // release them.
            if (stopping_)
                return;
            item = queue_.front();
            queue_.pop_front();
            // Set under the same lock as the pop, so WaitDeliveryIdle cannot find the pin idle
            // while an item is on its way out.
            delivering_ = true;
        }
        switch (item.what) {
        case Item::What::Sample:
            // Any result but S_OK counts as a refusal, S_FALSE included. Later samples are still
            // taken off and released, so their buffers return to the allocator and the reading
            // thread does not run dry; the next segment lifts the refusal.
            if (!refused && Deliver(item.sample) != S_OK)
                refused = true;
            item.sample->Release();
            break;
        case Item::What::EndOfStream:
            DeliverEndOfStream();
            break;
        case Item::What::NewSegment:
            refused = false;
            DeliverNewSegment(item.start, item.stop, item.rate);
            break;
        }
        std::scoped_lock lock(queueLock_);
        delivering_ = false;
        queueChanged_.notify_all();
    }
}

HRESULT QueuedOutputPin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = source_->Duration();
    return S_OK;
}

HRESULT QueuedOutputPin::GetStopPosition(LONGLONG* stop)
{
    return source_->GetStopPosition(stop);
}

HRESULT QueuedOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format and TIME_FORMAT_NONE both count as media time. Since no other format passes,
    // the value is copied unchanged.
    const bool toMedia = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME || *targetFormat == TIME_FORMAT_NONE;
    const bool fromMedia = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME || *sourceFormat == TIME_FORMAT_NONE;
    if (!toMedia || !fromMedia)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT QueuedOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return source_->SetPositions(current, currentFlags, stop, stopFlags);
}

HRESULT QueuedOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return source_->GetPositions(current, stop);
}

HRESULT QueuedOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = source_->Duration();
    return S_OK;
}

HRESULT QueuedOutputPin::SetRate(double rate)
{
    return source_->SetRate(rate);
}

HRESULT QueuedOutputPin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = source_->Rate();
    return S_OK;
}

// ---- The filter ------------------------------------------------------------------------------------------

ReadingSourceFilter::ReadingSourceFilter(const OutsideClass& identity, StopRules rules)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid), name_(identity.name), rules_(rules)
{
}

HRESULT ReadingSourceFilter::Pause()
{
    CAutoLock lock(&filterLock_);
    // Read before the base class changes the state: pausing from running must not start a second
    // run.
    const bool starting = m_State == State_Stopped;
    // The base class activates the pins here, so allocators and delivery threads are ready before
    // reading begins.
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !starting || !HasReader())
        return hr;
    REFERENCE_TIME position = 0;
    {
        // The position is copied and the lock dropped, since StartReading takes seekLock_ itself
        // and a std::mutex cannot be locked twice by one thread.
        std::scoped_lock seek(seekLock_);
        position = position_;
    }
    StartReading(position);
    return hr;
}

HRESULT ReadingSourceFilter::Stop()
{
    CAutoLock lock(&filterLock_);
    stopReading_ = true;
    AbortReader();
    WakeReading();
    // The pins decommit their allocators first (CBaseFilter::Stop), which frees a reading
    // thread waiting for a buffer; then the thread ends.
    const HRESULT hr = CBaseFilter::Stop();
    StopReading();
    return hr;
}

void ReadingSourceFilter::StartReading(REFERENCE_TIME position)
{
    // Assigning to a readThread_ that is still joinable would end the process. StopReading also
    // leaves the reader aborted, so the abort is cleared before SeekReader uses it.
    StopReading();
    ClearReaderAbort();
    stopReading_ = false;
    // The reader may start elsewhere than asked; position_ and the segment take the place it
    // returns.
    position = SeekReader(position);
    REFERENCE_TIME stop = kNoStop;
    double rate = 1.0;
    {
        std::scoped_lock seek(seekLock_);
        position_ = position;
        stop = stop_;
        rate = rate_;
        RunStartsLocked(position, rate);
    }
    // Queued before the thread exists, so the segment precedes every sample of the run.
    for (QueuedOutputPin* pin : OutputPins())
        if (pin->IsConnected())
            pin->QueueNewSegment(position, stop, rate);
    readThread_ = std::thread([this] { ReadLoop(); });
}

HRESULT ReadingSourceFilter::NextBuffer(QueuedOutputPin* pin, IMediaSample** sample, BYTE** buffer)
{
    *sample = nullptr;
    const HRESULT hr = pin->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !*sample)
        return FAILED(hr) ? hr : E_FAIL;
    // The wait for a buffer can be long, and reading may have been stopped meanwhile; the sample
    // is then given back rather than filled.
    if (stopReading_) {
        (*sample)->Release();
        *sample = nullptr;
        return VFW_E_WRONG_STATE;
    }
    *buffer = nullptr;
    (*sample)->GetPointer(buffer);
    return S_OK;
}

void ReadingSourceFilter::StopReading()
{
    stopReading_ = true;
    AbortReader();
    if (readThread_.joinable())
        readThread_.join();
}

HRESULT ReadingSourceFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    CAutoLock lock(&filterLock_);
    // A null pointer counts as no positioning, whatever its flags say.
    const DWORD currentHow = current ? (currentFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    const DWORD stopHow = stop ? (stopFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    // Asked before seekLock_ is taken, which leaves a derived Duration free to take that lock.
    const REFERENCE_TIME unsetStopBase = rules_.relativeToDuration ? Duration() : 0;
    REFERENCE_TIME newPosition = 0;
    {
        std::scoped_lock seek(seekLock_);
        newPosition = position_;
        if (currentHow == AM_SEEKING_AbsolutePositioning)
            newPosition = *current;
        else if (currentHow == AM_SEEKING_RelativePositioning)
            newPosition = position_ + *current;
        if (stopHow == AM_SEEKING_AbsolutePositioning) {
            stop_ = *stop;
            stopSet_ = true;
        } else if (stopHow == AM_SEEKING_RelativePositioning) {
            // With a stop of 50 s, a relative -10 s gives 40 s. With none set and a duration of
            // 100 s it gives 90 s under relativeToDuration. Testing for kNoStop keeps the sum away
            // from the largest value.
            stop_ = (stopSet_ && stop_ != kNoStop ? stop_ : unsetStopBase) + *stop;
            stopSet_ = true;
        } else if (stopHow == AM_SEEKING_IncrementalPositioning) {
            // Counts from the position just worked out, which is why that comes first: a seek to
            // 30 s with an increment of 5 s stops at 35 s.
            stop_ = newPosition + *stop;
            stopSet_ = true;
        }
        newPosition = std::max<REFERENCE_TIME>(0, newPosition);
    }
    // A call that changes only the stop leaves the run alone and sends no new segment.
    if (currentHow != AM_SEEKING_NoPositioning) {
        if (IsActive() && HasReader()) {
            // Flush everything downstream, then start again at the new position.
            stopReading_ = true;
            AbortReader();
            const std::vector<QueuedOutputPin*> pins = OutputPins();
            for (QueuedOutputPin* pin : pins)
                if (pin->IsConnected()) {
                    // The order matters. First the queue refuses new samples, then the downstream
                    // flush frees a delivery blocked there, and only then can the wait end.
                    // Without the wait, an old sample could arrive after the flush.
                    pin->BeginFlushQueue();
                    pin->DeliverBeginFlush();
                    pin->WaitDeliveryIdle();
                }
            // Joined while the queues still refuse samples, so whatever the old run hands over
            // last is dropped.
            StopReading();
            for (QueuedOutputPin* pin : pins)
                if (pin->IsConnected()) {
                    pin->DeliverEndFlush();
                    pin->EndFlushQueue();
                }
            StartReading(newPosition);
        } else {
            std::scoped_lock seek(seekLock_);
            position_ = newPosition;
        }
    }
    // Returns the position as asked for, raised to 0 if negative, not the one SeekReader settled
    // on.
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        *current = newPosition;
    if (stop && (stopFlags & AM_SEEKING_ReturnTime)) {
        if (rules_.returnsDuration) {
            GetStopPosition(stop);
        } else {
            std::scoped_lock seek(seekLock_);
            *stop = stop_;
        }
    }
    return S_OK;
}

HRESULT ReadingSourceFilter::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    // This is where the run starts, not how far it has come: within this class position_ changes
    // only on a seek or when a run starts.
    if (current) {
        std::scoped_lock seek(seekLock_);
        *current = position_;
    }
    return stop ? GetStopPosition(stop) : S_OK;
}

HRESULT ReadingSourceFilter::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    {
        std::scoped_lock seek(seekLock_);
        if (stopSet_) {
            *stop = stop_;
            return S_OK;
        }
    }
    *stop = Duration();
    return S_OK;
}

HRESULT ReadingSourceFilter::SetRate(double rate)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0))
        return E_INVALIDARG;
    std::scoped_lock seek(seekLock_);
    // Nothing restarts here; StartReading puts the rate into the next segment.
    rate_ = rate;
    return S_OK;
}

double ReadingSourceFilter::Rate()
{
    std::scoped_lock seek(seekLock_);
    return rate_;
}

}  // namespace platform::outside
