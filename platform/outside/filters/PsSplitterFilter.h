// The program-stream splitters of playback: a pull-model input on an IAsyncReader (a file
// source or a time-shift source), and one output pin for the first video stream ("Video",
// MPEG-1 or MPEG-2) and one for the first audio stream ("Audio", MPEG audio or AC-3) that
// the stream's first bytes show, each access unit in a sample with its presentation time.
//
// One filter under three classes:
//   "HT MPEG-2 Splitter", "CyberLink MPEG-2 Splitter"  program streams and system streams
//   "MPEG-1 Stream Splitter"                            system streams only
// The MPEG-2 ones are what the playback server's time-shift graphs create; all three take
// part in intelligent connect, so RenderFile plays recordings through them.
//
// Seeking: the output pins offer IMediaSeeking in media time (0 is the file's first time
// stamp). A seek flushes the outputs, starts at the key picture at or before the
// position (the pictures before it come as preroll, with times before 0) and sends a new
// segment; samples are stamped relative to the position, divided by the rate. The
// duration is the last time stamp there is: it grows with a file that is still being
// written, and the splitter follows such a file at its end until its source says it is
// complete. A stop position ends each stream at its first access unit beyond it; while the
// source still grows a stop is kept but ends nothing (more comes after it; the playback
// server sets the latest second as the stop around a seek into a time-shift file and
// then lifts it).
//
// Threads: one reading thread per run demultiplexes and hands samples to each output
// pin's delivery thread (so a renderer holding its first sample while paused never holds
// up the other stream). Seeking, state changes and connection run on the graph's thread
// under the filter lock.
#pragma once

#include "platform/dshow/AsyncReader.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/ProgramStreamReader.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <limits>
#include <thread>
#include <vector>

namespace platform::outside {

class PsSplitterFilter;

// Reads the connected source's bytes for the demultiplexer.
class AsyncByteSource final : public media::ByteSource {
public:
    void Attach(IAsyncReader* reader);  // null detaches
    std::int64_t Read(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override;
    std::int64_t Available(bool* growing) override;
    void WaitForMore(std::int64_t position, std::chrono::milliseconds timeout) override;
    void Wake() override;

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool wake_ = false;
    ComPtr<IAsyncReader> reader_;
};

class PsSplitterInputPin final : public CBasePin {
public:
    PsSplitterInputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // A pull-model input takes no stream control.
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

private:
    PsSplitterFilter* splitter_;
};

class PsSplitterOutputPin final : public CBaseOutputPin, public IMediaSeeking {
public:
    PsSplitterOutputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                        media::ProgramStreamReader::Kind kind, const CMediaType& type);
    ~PsSplitterOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    media::ProgramStreamReader::Kind StreamKind() const { return kind_; }

    // IMediaSeeking: the filter's.
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // The delivery thread's queue. Samples come in with a reference that the queue keeps.
    void QueueSample(IMediaSample* sample);
    void QueueEndOfStream();
    void QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Drops what is queued; samples queued later are dropped until EndFlushQueue.
    void BeginFlushQueue();
    // Waits until the delivery thread is not inside a delivery (tell downstream to flush
    // first, so that a delivery waiting there returns).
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

    PsSplitterFilter* splitter_;
    const media::ProgramStreamReader::Kind kind_;
    CMediaType type_;

    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    bool flushing_ = false;
    bool delivering_ = false;
    std::thread thread_;
};

class PsSplitterFilter final : public CBaseFilter {
public:
    enum class Flavour { Mpeg2, Mpeg1 };

    static HRESULT CreateHtInstance(REFIID iid, void** object);
    static HRESULT CreateClInstance(REFIID iid, void** object);
    static HRESULT CreateMpeg1Instance(REFIID iid, void** object);

    PsSplitterFilter(const OutsideClass& identity, Flavour flavour);
    ~PsSplitterFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    bool TakesSubtype(const GUID& subtype) const;

private:
    friend class PsSplitterInputPin;
    friend class PsSplitterOutputPin;

    static constexpr REFERENCE_TIME kNoStop = std::numeric_limits<REFERENCE_TIME>::max();

    HRESULT InputConnected(IPin* source);
    void InputDisconnected();
    void StartReading(REFERENCE_TIME position);
    void StopReading();
    void ReadLoop();
    HRESULT DeliverPacket(PsSplitterOutputPin* pin, const media::ProgramStreamReader::Packet& packet, bool& first);
    PsSplitterOutputPin* PinFor(media::ProgramStreamReader::Kind kind);
    REFERENCE_TIME Duration();

    // IMediaSeeking of the output pins.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop);
    HRESULT GetStopPosition(LONGLONG* stop);
    HRESULT SetRate(double rate);
    double Rate();

    const char* name_;
    const Flavour flavour_;
    CCritSec filterLock_;
    std::unique_ptr<PsSplitterInputPin> input_;
    std::vector<std::unique_ptr<PsSplitterOutputPin>> outputs_;
    std::vector<std::unique_ptr<PsSplitterOutputPin>> retired_;  // kept for references still held

    AsyncByteSource source_;
    std::unique_ptr<media::ProgramStreamReader> reader_;
    std::thread readThread_;
    std::atomic<bool> stopReading_{false};

    std::mutex seekLock_;  // the members below; the reading thread takes only this
    REFERENCE_TIME position_ = 0;  // where the current or next run starts
    REFERENCE_TIME stop_ = kNoStop;
    bool stopSet_ = false;
    double rate_ = 1.0;
    REFERENCE_TIME anchorMedia_ = 0;  // media time whose sample time is anchorOut_
    REFERENCE_TIME anchorOut_ = 0;
    double anchorRate_ = 1.0;  // the rate times run at from the anchor
};

}  // namespace platform::outside
