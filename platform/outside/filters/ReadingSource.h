// What the outside file sources and splitters of playback share: a reading thread per run
// that hands samples to a delivery thread per output pin, and seeking in media time.
//
// ReadingSourceFilter keeps the position, stop and rate, starts and ends the reading
// thread with the filter's state, and carries out a seek while running: it flushes the
// outputs, ends the reading thread, and starts again at the new position with a new
// segment on each connected output. The filter that derives from it brings the reader
// (through the hooks below), the pins and the reading loop itself.
//
// QueuedOutputPin is an output pin whose samples go through a queue to a thread of its
// own, so that a renderer holding its first sample while paused never holds up another
// output; it answers IMediaSeeking with its filter's positions.
//
// Threads: seeking, state changes and connections run on the graph's thread under the
// filter lock; the reading thread takes only the seek lock (seekLock_).
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/MediaTimeSeeking.h"
#include "platform/outside/OutsideClasses.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::outside {

class ReadingSourceFilter;

class QueuedOutputPin : public CBaseOutputPin, public CMediaTimeSeeking {
public:
    QueuedOutputPin(const char* objectName, ReadingSourceFilter* filter, CCritSec* lock, HRESULT* result, const char* name);
    ~QueuedOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Active starts the delivery thread; Inactive decommits the allocator first (which wakes
    // a reading thread waiting for a buffer) and then ends it.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IMediaSeeking: the filter's.
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

    // The delivery thread's queue; a queued sample's reference belongs to the queue.
    void QueueSample(IMediaSample* sample);
    void QueueEndOfStream();
    void QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Drops what is queued and what is queued until EndFlushQueue.
    void BeginFlushQueue();
    // Waits until the delivery thread is not inside a delivery (downstream must be flushing
    // so that a delivery waiting there returns).
    void WaitDeliveryIdle();
    void EndFlushQueue();

private:
    struct Item {
        enum class What { Sample, EndOfStream, NewSegment } what;
        IMediaSample* sample = nullptr;
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 1.0;
    };
    void DeliveryLoop();
    void StopDelivery();

    ReadingSourceFilter* source_;
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    bool flushing_ = false;
    bool delivering_ = false;
    std::thread thread_;
};

class ReadingSourceFilter : public CBaseFilter {
public:
    // How a filter counts a stop position while none has been set.
    struct StopRules {
        // A relative stop counts from the duration (else from 0).
        bool relativeToDuration;
        // A seek that returns its stop gives the duration (else the unset stop, kNoStop).
        bool returnsDuration;
    };

    HRESULT Pause() override;
    HRESULT Stop() override;

    // IMediaSeeking of the output pins (graph's thread).
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop);
    HRESULT GetStopPosition(LONGLONG* stop);
    HRESULT SetRate(double rate);
    double Rate();
    // The last time there is (any thread).
    virtual REFERENCE_TIME Duration() = 0;

protected:
    static constexpr REFERENCE_TIME kNoStop = std::numeric_limits<REFERENCE_TIME>::max();

    ReadingSourceFilter(const OutsideClass& identity, StopRules rules);

    // Whether a reader is there to run (filter lock held).
    virtual bool HasReader() const = 0;
    // Makes a reader's waiting or reading return at once; ClearReaderAbort lets it work again.
    virtual void AbortReader() = 0;
    virtual void ClearReaderAbort() = 0;
    // Wakes a reading thread that waits for its input to grow (the filter stops).
    virtual void WakeReading() {}
    // Moves the reader to `position` before a run; returns where the run starts.
    virtual REFERENCE_TIME SeekReader(REFERENCE_TIME position) = 0;
    // The run starts at `position` (seek lock held).
    virtual void RunStartsLocked(REFERENCE_TIME position, double rate) {}
    // The reading thread's work; it ends when stopReading_ is set or the reader aborts.
    virtual void ReadLoop() = 0;
    virtual std::vector<QueuedOutputPin*> OutputPins() = 0;

    // A delivery buffer of `pin` and its bytes, for the reading thread: the allocator's
    // failure, or VFW_E_WRONG_STATE once the filter stops reading (no sample then).
    HRESULT NextBuffer(QueuedOutputPin* pin, IMediaSample** sample, BYTE** buffer);

    // Starts a run's reading thread at `position` (filter lock held, a reader there).
    void StartReading(REFERENCE_TIME position);
    // Ends the reading thread; the destructor of the derived filter calls it first.
    void StopReading();

    const char* name_;
    CCritSec filterLock_;
    std::atomic<bool> stopReading_{false};

    std::mutex seekLock_;  // the members below; the reading thread takes only this
    REFERENCE_TIME position_ = 0;  // where the current or next run starts
    REFERENCE_TIME stop_ = kNoStop;
    bool stopSet_ = false;
    double rate_ = 1.0;

private:
    const StopRules rules_;
    std::thread readThread_;
};

// The hooks a filter with one reader object and a list of output pins fills alike: the
// reader has Abort and ClearAbort, each pin says its StreamKind.
template <class Reader, class Pin>
class ReaderSourceFilter : public ReadingSourceFilter {
protected:
    using ReadingSourceFilter::ReadingSourceFilter;

    bool HasReader() const override { return reader_ != nullptr; }
    void AbortReader() override
    {
        if (reader_)
            reader_->Abort();
    }
    void ClearReaderAbort() override { reader_->ClearAbort(); }
    std::vector<QueuedOutputPin*> OutputPins() override
    {
        std::vector<QueuedOutputPin*> pins;
        for (auto& pin : outputs_)
            pins.push_back(pin.get());
        return pins;
    }
    template <class Kind>
    Pin* PinFor(Kind kind)
    {
        for (auto& pin : outputs_)
            if (pin->StreamKind() == kind)
                return pin.get();
        return nullptr;
    }

    std::unique_ptr<Reader> reader_;
    std::vector<std::unique_ptr<Pin>> outputs_;
};

}  // namespace platform::outside
