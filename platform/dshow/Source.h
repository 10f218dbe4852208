// Source filters: CSource holds output pins of class CSourceStream, each of which runs a
// streaming thread while the filter is active. The thread asks FillBuffer for each
// sample and delivers it: S_OK delivers and goes on, S_FALSE ends the stream
// (EndOfStream downstream), a failure ends it with EC_ERRORABORT.
//
//   stopped -> paused: the allocator is committed and the thread starts pushing (a paused
//     renderer keeps the first sample, which completes the graph's pause);
//   -> stopped: the allocator is decommitted and the thread ends.
//
// A live source (a tuner) overrides IsLive(): paused, it reports VFW_S_CANT_CUE.
// CSourceSeeking gives a source pin IMediaSeeking over start, stop and rate.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/MediaTimeSeeking.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(const char* objectName, REFCLSID clsid);
    ~CSource() override;  // deletes the streams

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // Streams add themselves when constructed with this filter; the filter owns them.
    HRESULT AddPin(CSourceStream* stream);
    HRESULT RemovePin(CSourceStream* stream);
    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name);
    ~CSourceStream() override;

    // Fills one sample: data, length, times, flags. S_OK: deliver it; S_FALSE: the stream
    // has ended; a failure: the stream stops with an error. Runs on the streaming thread
    // and must not take the filter lock (state changes hold it while they stop the thread).
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // On the streaming thread: when it starts, before each push run (send NewSegment
    // here), and when it ends.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }

    // A stream with one type answers this; CheckMediaType then accepts exactly that type.
    virtual HRESULT GetMediaType(CMediaType* type) { return E_UNEXPECTED; }
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    // Seeking helper: flushes downstream, stops the push loop, runs `whileStopped` (change
    // the position there) and starts pushing again. Call it with no lock of the stream held.
    HRESULT RestartStreaming(const std::function<void()>& whileStopped);
    bool ThreadExists() const { return thread_.joinable(); }

protected:
    enum class Command { Init, Pause, Run, Stop, Exit };

    // The push loop: returns on a Stop command (S_FALSE), at the end of the stream or on
    // an error; then the thread waits for the next command.
    virtual HRESULT DoBufferProcessingLoop();
    // True with the command when one is waiting (the loop then answers it with Reply).
    bool CheckRequest(Command* command);
    void Reply(HRESULT result);

    CSource* m_pFilter;

private:
    HRESULT CallWorker(Command command);
    Command GetRequest();
    void ThreadProc();

    std::thread thread_;
    std::mutex commandLock_;
    std::condition_variable commandCv_;
    std::optional<Command> command_;
    std::optional<HRESULT> reply_;
    std::mutex callLock_;  // one caller at a time
};

// IMediaSeeking for a source pin in media time. The class that derives from it (with a
// CSourceStream) answers IMediaSeeking in its NonDelegatingQueryInterface and implements
// ChangeStart, ChangeStop and ChangeRate, which run after the members changed.
class CSourceSeeking : public CMediaTimeSeeking {
public:
    explicit CSourceSeeking(CCritSec* lock);

    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

protected:
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration = 0;
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtStop = 0;
    double m_dRateSeeking = 1.0;
    CCritSec* m_pLock;
};
