// The default audio renderer (CLSID_DSoundRender): plays PCM through an AudioSink, with
// volume and balance (IBasicAudio, hundredths of a decibel), and offers a reference clock
// (QueryInterface for IReferenceClock) that follows the sound played.
//
// The clock: while the renderer plays, it advances with the sink's position (the sound
// the device has played; with the silent sink, the platform clock); otherwise with the
// platform's monotonic clock. Hand-overs keep it continuous, and it never goes back.
//
// Samples are written to the sink at their start time (CBaseRenderer waits for it); what
// the sink holds adds a constant delay of at most a quarter second.
#pragma once

#include "platform/dshow/RefClock.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/filters/AudioSink.h"

#include <memory>
#include <mutex>
#include <optional>

class CAudioRenderer;

// The renderer's clock; its reference count is the renderer's.
class CAudioRendererClock final : public CBaseReferenceClock {
public:
    explicit CAudioRendererClock(CAudioRenderer* renderer);
    ~CAudioRendererClock() override;

protected:
    REFERENCE_TIME GetPrivateTime() override;

private:
    CAudioRenderer* renderer_;
};

class CAudioRenderer final : public CBaseRenderer, public IBasicAudio {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CAudioRenderer();
    ~CAudioRenderer() override;

    DECLARE_IUNKNOWN
    // Adds IBasicAudio and IReferenceClock.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;
    HRESULT EndFlush() override;

    // IBasicAudio. E_INVALIDARG outside -10000..0 (volume) or -10000..10000 (balance).
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;

    // The clock's time source (any thread).
    REFERENCE_TIME ClockTime();

private:
    void StartPlaying();
    void StopPlaying();
    // Scales `pcm` in place by the volume and balance (16-bit and float PCM).
    void ApplyGain(BYTE* pcm, std::size_t bytes);

    std::unique_ptr<CAudioRendererClock> clock_;
    std::optional<WAVEFORMATEX> format_;

    std::mutex sinkLock_;  // the sink pointer; the sink itself is thread-safe
    std::unique_ptr<platform::dshow::AudioSink> sink_;

    std::mutex clockLock_;
    bool playing_ = false;
    REFERENCE_TIME systemOffset_ = 0;  // clock = platform time + offset while not playing
    REFERENCE_TIME anchorClock_ = 0;  // clock when playing started
    REFERENCE_TIME anchorAudio_ = 0;  // sink position when playing started

    std::mutex gainLock_;
    LONG volume_ = 0;
    LONG balance_ = 0;
};
