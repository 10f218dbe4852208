// The recording multiplexer: "CyberLink Multiplex" of the digital-TV graph and of the
// capture server's "CyberLink" set, with IClMultiplexer, and "HT MPEG Multiplexer" of its
// HT set, with IHtMultiplexer (MultiplexerApi.h: layouts, rates, volume size). Two inputs,
// "Video" (MPEG-1/2 video) and "Audio" (MPEG audio or AC-3), each one PES payload or
// access unit per sample with its PTS; one output, a program stream (MEDIATYPE_Stream,
// MEDIASUBTYPE_MPEG2_PROGRAM, or MEDIASUBTYPE_MPEG1System for the MPEG-1 layouts as they
// stand when the output connects) whose samples carry their byte offset in the stream as
// start time, for the file writer.
//
// Only connected inputs become streams (an audio-only recording leaves "Video" alone).
// Packs go out as soon as each access unit is complete (see media::ProgramStreamMuxer).
// The stream ends when every connected input has reached end of stream, or when the
// filter stops: the graph stops the writer first, so what is left then (the last access
// units and the end code) is written through the writer's IStream when it offers one.
//
// Threads: each input's streaming thread feeds the multiplexer (which has its own lock)
// and delivers what it produced; state changes come on the graph's thread.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/ProgramStreamMuxer.h"

#include <array>
#include <memory>
#include <mutex>

namespace platform::outside {

class MultiplexerFilter;

class MultiplexerInputPin final : public CBaseInputPin {
public:
    enum class Kind { Video, Audio };
    MultiplexerInputPin(MultiplexerFilter* filter, CCritSec* lock, HRESULT* result, const char* name, Kind kind);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    Kind StreamKind() const { return kind_; }

private:
    MultiplexerFilter* mux_;
    Kind kind_;
};

class MultiplexerOutputPin final : public CBaseOutputPin {
public:
    MultiplexerOutputPin(MultiplexerFilter* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
};

class MultiplexerFilter final : public CBaseFilter, public IHtMultiplexer, public IClMultiplexer {
public:
    enum class Flavour { CyberLink, Ht };


    MultiplexerFilter(const OutsideClass& identity, Flavour flavour);
    ~MultiplexerFilter() override;

    DECLARE_IUNKNOWN
    // IHtMultiplexer for the HT flavour, IClMultiplexer for the CyberLink one.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IHtMultiplexer
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT PutFormat(int format) override;
    HRESULT GetFormat(int* format) override;
    HRESULT PutMaxVolumeSize(LONG bytes) override;
    HRESULT GetMaxVolumeSize(LONG* bytes) override;
    HRESULT GetTotalSize(LONGLONG* bytes) override;

    // IClMultiplexer
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT SetStreamType(int type) override;
    HRESULT SetVideoBitRate(int bitsPerSecond) override;
    HRESULT SetAudioBitRate(int bitsPerSecond) override;

    media::PsLayout Layout() const;

private:
    friend class MultiplexerInputPin;

    static constexpr int kInputs = 2;

    HRESULT Feed(MultiplexerInputPin* pin, IMediaSample* sample);
    HRESULT InputEnded(MultiplexerInputPin* pin);
    // The multiplexer's writer: a sample downstream, or the writer's IStream once stopping.
    bool Write(std::span<const std::uint8_t> bytes, std::int64_t offset);
    int IndexOf(const MultiplexerInputPin* pin) const;
    HRESULT ChangeLayout(media::PsLayout layout);
    // Ends the output once: after every input's end, or when the volume is full.
    HRESULT EndOutput();

    const char* name_;
    const Flavour flavour_;
    CCritSec filterLock_;
    std::array<std::unique_ptr<MultiplexerInputPin>, kInputs> inputs_;
    std::unique_ptr<MultiplexerOutputPin> output_;

    std::mutex streamLock_;  // muxer_, streamOf_, ended_
    std::unique_ptr<media::ProgramStreamMuxer> muxer_;
    std::array<int, kInputs> streamOf_{-1, -1};
    std::array<bool, kInputs> ended_{false, false};
    bool eosDelivered_ = false;
    std::atomic<bool> stopping_{false};
    HRESULT deliveryResult_ = S_OK;  // under the muxer's lock (Write runs inside it)

    mutable std::mutex settingsLock_;  // the settings below
    media::PsLayout layout_ = media::PsLayout::Mpeg2Program;
    int videoBitRate_ = 0;
    int audioBitRate_ = 0;
    LONG maxVolume_ = 0;
    std::atomic<LONGLONG> totalWritten_{0};
};

}  // namespace platform::outside
