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
#include "platform/outside/filters/ReadingSource.h"
#include "platform/outside/media/ProgramStreamReader.h"

#include <condition_variable>
#include <memory>
#include <mutex>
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

class PsSplitterOutputPin final : public QueuedOutputPin {
public:
    PsSplitterOutputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                        media::ProgramStreamReader::Kind kind, const CMediaType& type);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    media::ProgramStreamReader::Kind StreamKind() const { return kind_; }

private:
    const media::ProgramStreamReader::Kind kind_;
    CMediaType type_;
};

class PsSplitterFilter final : public ReaderSourceFilter<media::ProgramStreamReader, PsSplitterOutputPin> {
public:
    enum class Flavour { Mpeg2, Mpeg1 };


    PsSplitterFilter(const OutsideClass& identity, Flavour flavour);
    ~PsSplitterFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    bool TakesSubtype(const GUID& subtype) const;
    REFERENCE_TIME Duration() override;

private:
    friend class PsSplitterInputPin;

    HRESULT InputConnected(IPin* source);
    void InputDisconnected();
    void WakeReading() override;
    REFERENCE_TIME SeekReader(REFERENCE_TIME position) override;
    void RunStartsLocked(REFERENCE_TIME position, double rate) override;
    void ReadLoop() override;
    HRESULT DeliverPacket(PsSplitterOutputPin* pin, const media::ProgramStreamReader::Packet& packet, bool& first);

    const Flavour flavour_;
    std::unique_ptr<PsSplitterInputPin> input_;
    std::vector<std::unique_ptr<PsSplitterOutputPin>> retired_;  // kept for references still held

    AsyncByteSource source_;

    // Under the seek lock: where output times are anchored for the current rate.
    REFERENCE_TIME anchorMedia_ = 0;  // media time whose sample time is anchorOut_
    REFERENCE_TIME anchorOut_ = 0;
    double anchorRate_ = 1.0;  // the rate times run at from the anchor
};

}  // namespace platform::outside
