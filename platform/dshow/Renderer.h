// Renderers: filters that end a stream. CBaseRenderer has one input pin and does the
// timing: a sample is rendered when the graph's clock reaches its start time (at once
// without a clock or time stamps). Paused, the renderer keeps the first sample it
// receives, which completes the pause (until then GetState answers
// VFW_S_STATE_INTERMEDIATE), and blocks the stream until it runs. At end of stream it
// reports EC_COMPLETE once the last sample's stop time has come.
//
// A video renderer also steps frames while paused (SupportsFrameStep).
// Threads: Receive and EndOfStream wait on the streaming thread; state changes, flushes
// and steps wake them.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/PosPassThru.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const char* name);

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;

private:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags, public IVideoFrameStep {
public:
    CBaseRenderer(REFCLSID clsid, const char* objectName, HRESULT* result, const char* pinName = "In");
    ~CBaseRenderer() override;

    DECLARE_IUNKNOWN
    // Adds IAMFilterMiscFlags, IMediaSeeking (passed upstream) and, when the renderer steps
    // frames, IVideoFrameStep.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;

    // IAMFilterMiscFlags
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IVideoFrameStep: while paused, renders the next `frames` samples without the clock,
    // then reports EC_STEP_COMPLETE and holds the stream again.
    HRESULT Step(DWORD frames, IUnknown* stepObject) override;
    HRESULT CanStep(LONG multiple, IUnknown* stepObject) override;
    HRESULT CancelStep() override;

    // ---- What a renderer provides ----
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // Presents the sample (on the streaming thread, no lock held).
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    // ---- Optional hooks ----
    virtual HRESULT SetMediaType(const CMediaType* type) { return S_OK; }
    virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // The first sample while paused (a video renderer shows it as the still picture).
    virtual void OnReceiveFirstSample(IMediaSample* sample) {}
    // stopped -> paused, and -> stopped.
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual bool SupportsFrameStep() const { return false; }

    // Called by the input pin after its checks.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    CRendererInputPin* InputPin() const { return m_pInputPin.get(); }
    bool IsEndOfStream();

protected:
    CCritSec m_InterfaceLock;
    std::unique_ptr<CRendererInputPin> m_pInputPin;
    std::unique_ptr<CPosPassThru> m_pPosition;

private:
    enum class Wait { Due, Aborted };
    // Waits, with `lock` held on entry and exit, until the clock reaches run start + `time`
    // or the running state ends (flush, pause, stop). Returns Due when the time came.
    Wait WaitForStreamTime(std::unique_lock<std::mutex>& lock, REFERENCE_TIME time);
    bool IsReadyLocked() const;
    void DeliverCompleteIfDue(std::unique_lock<std::mutex>& lock);

    // Streaming state, guarded by renderLock_ (the filter lock is not taken on the
    // streaming thread).
    std::mutex renderLock_;
    std::condition_variable changed_;
    FILTER_STATE renderState_ = State_Stopped;
    ComPtr<IReferenceClock> runClock_;
    REFERENCE_TIME runStart_ = 0;
    bool ready_ = false;         // the pause is complete: a sample is here or none will come
    bool flushing_ = false;
    unsigned flushGeneration_ = 0;  // counts flushes, so a sample from before one is known
    bool endOfStream_ = false;
    bool completeSent_ = false;  // EC_COMPLETE reported for this end of stream
    DWORD stepsLeft_ = 0;
    REFERENCE_TIME lastStop_;    // stop time of the last sample rendered, or kNoTime
};
