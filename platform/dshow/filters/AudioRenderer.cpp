/*
 * Renders PCM by copying each sample, scaling the copy and writing it to the sink held between
 * OnStartStreaming and OnStopStreaming. Run anchors the reference clock to the sink's position;
 * Stop, Pause and OnStopStreaming turn the time reached into an offset against the platform clock,
 * so readings carry on from the same value. clockLock_ guards the clock state, sinkLock_ the sink
 * pointer, gainLock_ the volume and balance. Where clockLock_ and sinkLock_ are both needed,
 * clockLock_ comes first; the reverse order could deadlock.
 */
#include "platform/dshow/filters/AudioRenderer.h"

#include "platform/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kHundredthsOfDbPerDecade = 2000.0;  // 20 dB per factor of ten, in 1/100 dB
constexpr WORD kStereo = 2;
constexpr WORD kBits16 = 16;
constexpr WORD kBits32 = 32;

// Turns attenuation into a linear factor: -2000 gives 0.1, -600 about 0.501. From kVolumeSilent
// down the result is exactly 0, which the last branch of ApplyGain compares against.
double GainOf(LONG hundredthsOfDb)
{
    if (hundredthsOfDb <= kVolumeSilent)
        return 0.0;
    return std::pow(10.0, static_cast<double>(hundredthsOfDb) / kHundredthsOfDbPerDecade);
}

// Dividing nanoseconds by 100 gives REFERENCE_TIME units: 1 ms reads as 10,000.
REFERENCE_TIME PlatformNow()
{
    const auto since = platform::CurrentClock().Steady().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// Accepts tightly packed samples only: 16-bit stereo must have a block of 2 * 16 / 8 = 4 bytes.
// Other format tags, WAVE_FORMAT_EXTENSIBLE among them, are refused.
bool IsPcm(const WAVEFORMATEX& w)
{
    const bool integer = w.wFormatTag == WAVE_FORMAT_PCM &&
                         (w.wBitsPerSample == 8 || w.wBitsPerSample == kBits16 || w.wBitsPerSample == 24 || w.wBitsPerSample == kBits32);
    const bool floating = w.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && w.wBitsPerSample == kBits32;
    return (integer || floating) && w.nChannels > 0 && w.nSamplesPerSec > 0 &&
           w.nBlockAlign == w.nChannels * w.wBitsPerSample / 8;
}

thread_local std::vector<BYTE> tScratch;  // the streaming thread's copy of a sample

}  // namespace

// ---- Clock -----------------------------------------------------------------------------------

CAudioRendererClock::CAudioRendererClock(CAudioRenderer* renderer)
    : CBaseReferenceClock(static_cast<IBaseFilter*>(renderer)), renderer_(renderer)
{
}

CAudioRendererClock::~CAudioRendererClock()
{
    // The advise thread must end here: once the base destructor runs, virtual calls no longer
    // reach this class's GetPrivateTime.
    StopAdviseThread();
}

REFERENCE_TIME CAudioRendererClock::GetPrivateTime()
{
    return renderer_->ClockTime();
}

// ---- Renderer ----------------------------------------------------------------------------------

HRESULT CAudioRenderer::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) CAudioRenderer();
    if (!filter)
        return E_OUTOFMEMORY;
    // This temporary reference covers the query. If the query fails, the release below deletes the
    // filter; if it succeeds, the caller's reference keeps it alive.
    filter->NonDelegatingAddRef();
    hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

namespace {
HRESULT gConstructResult = S_OK;  // CBaseRenderer reports through a pointer; nothing can fail here
}

CAudioRenderer::CAudioRenderer() : CBaseRenderer(CLSID_DSoundRender, "Audio Renderer", &gConstructResult, "Audio Input pin (rendered)")
{
    systemOffset_ = 0;
    clock_ = std::make_unique<CAudioRendererClock>(this);
}

CAudioRenderer::~CAudioRenderer()
{
    clock_.reset();  // its advise thread asks ClockTime: stop it while the members exist
}

HRESULT CAudioRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IBasicAudio::kIid)
        return GetInterface(static_cast<IBasicAudio*>(this), object);
    // Asks the clock's non-delegating version, because its QueryInterface delegates to the
    // renderer and would come straight back here.
    if (iid == IReferenceClock::kIid)
        return clock_->NonDelegatingQueryInterface(iid, object);
    return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAudioRenderer::CheckMediaType(const CMediaType* type)
{
    if (!type || type->majortype != MEDIATYPE_Audio)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The size is checked before pbFormat is read as a WAVEFORMATEX.
    if (type->formattype != FORMAT_WaveFormatEx || type->cbFormat < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if (type->subtype != MEDIASUBTYPE_PCM && type->subtype != FourccSubtype(WAVE_FORMAT_IEEE_FLOAT))
        return VFW_E_INVALIDSUBTYPE;
    return IsPcm(*wave) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Reads pbFormat unchecked, so the type must have passed CheckMediaType. The copy outlives the
// caller's type and serves OnStartStreaming and ApplyGain.
HRESULT CAudioRenderer::SetMediaType(const CMediaType* type)
{
    format_ = *reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    return S_OK;
}

HRESULT CAudioRenderer::OnStartStreaming()
{
    if (!format_)
        return VFW_E_NOT_CONNECTED;
    // Opened before sinkLock_ is taken, so a clock reading does not wait for the device.
    auto sink = platform::dshow::MakeAudioSink();
    if (!sink->Open(*format_)) {
        // The silent sink accepts every format, so streaming and the clock still work when the
        // device refuses this one.
        sink = platform::dshow::MakeSilentAudioSink();
        sink->Open(*format_);
    }
    std::scoped_lock lock(sinkLock_);
    sink_ = std::move(sink);
    return S_OK;
}

HRESULT CAudioRenderer::OnStopStreaming()
{
    // Must come before the sink is taken away, since it reads the last position from it.
    StopPlaying();
    // Declared outside the locked block, so the old sink is destroyed after sinkLock_ is released.
    std::unique_ptr<platform::dshow::AudioSink> old;
    {
        std::scoped_lock lock(sinkLock_);
        old = std::move(sink_);
    }
    return S_OK;
}

HRESULT CAudioRenderer::Stop()
{
    // The clock leaves the sink before the base class changes state. A later StopPlaying finds
    // playing_ false and does nothing.
    StopPlaying();
    return CBaseRenderer::Stop();
}

HRESULT CAudioRenderer::Pause()
{
    StopPlaying();
    return CBaseRenderer::Pause();
}

HRESULT CAudioRenderer::Run(REFERENCE_TIME start)
{
    const HRESULT hr = CBaseRenderer::Run(start);
    // StartPlaying comes after the base class has run, because it does nothing while there is no
    // sink.
    if (SUCCEEDED(hr))
        StartPlaying();
    return hr;
}

HRESULT CAudioRenderer::EndFlush()
{
    {
        std::scoped_lock lock(sinkLock_);
        // Flushing does not reset the sink's position, so the clock anchors stay valid.
        if (sink_)
            sink_->Flush();
    }
    return CBaseRenderer::EndFlush();
}

// Moves the clock onto the sink. With anchorClock_ 50,000,000 and anchorAudio_ 2,000,000, a sink
// position of 12,000,000 makes the clock read 60,000,000. A repeated call keeps the first anchors.
void CAudioRenderer::StartPlaying()
{
    std::scoped_lock clock(clockLock_);
    std::scoped_lock sink(sinkLock_);
    if (playing_ || !sink_)
        return;
    anchorClock_ = PlatformNow() + systemOffset_;
    sink_->Play();
    anchorAudio_ = sink_->Position();
    playing_ = true;
}

// Moves the clock back to platform time. If it reads 60,000,000 when the platform clock reads
// 58,000,000, systemOffset_ becomes 2,000,000 and ClockTime goes on from 60,000,000.
void CAudioRenderer::StopPlaying()
{
    std::scoped_lock clock(clockLock_);
    std::scoped_lock sink(sinkLock_);
    if (!playing_)
        return;
    const REFERENCE_TIME now = sink_ ? anchorClock_ + (sink_->Position() - anchorAudio_) : PlatformNow() + systemOffset_;
    if (sink_)
        sink_->Pause();
    // Platform time is read afresh after the sink's Pause, so the time that call took does not
    // push the clock ahead.
    systemOffset_ = now - PlatformNow();
    playing_ = false;
}

REFERENCE_TIME CAudioRenderer::ClockTime()
{
    std::scoped_lock clock(clockLock_);
    if (playing_) {
        std::scoped_lock sink(sinkLock_);
        if (sink_)
            return anchorClock_ + (sink_->Position() - anchorAudio_);
    }
    return PlatformNow() + systemOffset_;
}

HRESULT CAudioRenderer::DoRenderSample(IMediaSample* sample)
{
    BYTE* data = nullptr;
    // A sample without data is skipped with S_OK, so it does not end the stream.
    if (FAILED(sample->GetPointer(&data)) || !data)
        return S_OK;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0)
        return S_OK;
    // The sample is read-only (a tee may share it): scale a copy.
    tScratch.assign(data, data + length);
    // Scaling is done before sinkLock_ is taken, which keeps it out of the way of clock readings.
    ApplyGain(tScratch.data(), tScratch.size());
    std::scoped_lock lock(sinkLock_);
    if (sink_)
        sink_->Write(tScratch);
    return S_OK;
}

// Volume applies to all channels; balance only lowers the side it moves away from. With volume
// -600 and balance 2000, left is 0.501 * 0.1 = 0.05 and right stays 0.501. Full volume with
// centred balance leaves the bytes untouched.
void CAudioRenderer::ApplyGain(BYTE* pcm, std::size_t bytes)
{
    if (!format_)
        return;
    LONG volume = 0;
    LONG balance = 0;
    {
        // Both values are copied together, so one sample never mixes old and new settings and the
        // setters need not wait for the loops.
        std::scoped_lock lock(gainLock_);
        volume = volume_;
        balance = balance_;
    }
    if (volume == kVolumeFull && balance == 0)
        return;
    const double gain = GainOf(volume);
    const double left = gain * (balance > 0 ? GainOf(-balance) : 1.0);
    const double right = gain * (balance < 0 ? GainOf(balance) : 1.0);
    // Channels are interleaved, so in stereo even indexes are left and odd ones right. Other
    // channel counts ignore the balance.
    const bool stereo = format_->nChannels == kStereo;
    if (format_->wFormatTag == WAVE_FORMAT_PCM && format_->wBitsPerSample == kBits16) {
        const std::size_t count = bytes / sizeof(std::int16_t);
        for (std::size_t i = 0; i < count; ++i) {
            // memcpy avoids any alignment demand on the byte buffer.
            std::int16_t s;
            std::memcpy(&s, pcm + i * sizeof(s), sizeof(s));
            const double g = stereo ? ((i & 1) ? right : left) : gain;
            // The factors never exceed 1, so the rounded value still fits 16 bits.
            s = static_cast<std::int16_t>(std::lround(s * g));
            std::memcpy(pcm + i * sizeof(s), &s, sizeof(s));
        }
    } else if (format_->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        const std::size_t count = bytes / sizeof(float);
        for (std::size_t i = 0; i < count; ++i) {
            float s;
            std::memcpy(&s, pcm + i * sizeof(s), sizeof(s));
            const double g = stereo ? ((i & 1) ? right : left) : gain;
            s = static_cast<float>(s * g);
            std::memcpy(pcm + i * sizeof(s), &s, sizeof(s));
        }
    } else if (gain == 0.0) {
        // Other depths: only silence is done in software.
        std::memset(pcm, format_->wBitsPerSample == 8 ? 0x80 : 0, bytes);
    }
}

// Applies from the next sample scaled; sound already in the sink keeps its old level.
HRESULT CAudioRenderer::put_Volume(LONG volume)
{
    if (volume < kVolumeSilent || volume > kVolumeFull)
        return E_INVALIDARG;
    std::scoped_lock lock(gainLock_);
    volume_ = volume;
    return S_OK;
}

HRESULT CAudioRenderer::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    std::scoped_lock lock(gainLock_);
    *volume = volume_;
    return S_OK;
}

// Positive values attenuate the left channel, negative ones the right.
HRESULT CAudioRenderer::put_Balance(LONG balance)
{
    if (balance < kBalanceLeft || balance > kBalanceRight)
        return E_INVALIDARG;
    std::scoped_lock lock(gainLock_);
    balance_ = balance;
    return S_OK;
}

HRESULT CAudioRenderer::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    std::scoped_lock lock(gainLock_);
    *balance = balance_;
    return S_OK;
}
