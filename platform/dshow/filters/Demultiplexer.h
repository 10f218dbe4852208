// The MPEG-2 demultiplexer filter (CLSID_MPEG2Demultiplexer).
//
// One input pin takes an MPEG-2 transport stream (MEDIATYPE_Stream /
// MEDIASUBTYPE_MPEG2_TRANSPORT) pushed by a receiver. Output pins are made on demand with
// any media type (IMpeg2Demultiplexer); each carries the PIDs mapped on it through its
// IMPEG2PIDMap, as elementary-stream payload, PSI sections, whole packets or gathered
// payload (see DemuxInterfaces.h). When the input connects to a transport stream and the
// filter has no output pins yet, it makes the default pins a digital-TV graph renders:
// "Video" (MPEG-2 video), "Audio" (MPEG audio) and "Sections" (MPEG-2 sections, no
// subtype), none of them with a PID mapped.
//
// Time stamps: elementary-stream samples start at their PTS, placed on the graph's stream
// time so that the first PTS after a start, a flush or an input sample marked as a
// discontinuity (a retune) plays kLiveLatency after it arrived; PTS wrap-around is
// followed, a jump of more than kRebaseThreshold starts a new base. Samples of a PES that
// followed lost data carry the discontinuity flag, those with transport errors
// AM_SAMPLE_DATACORRUPT.
//
// Locks, in this order: the filter lock (state, pins, connections), the receive lock
// (the engine and delivery; held by the streaming thread while it delivers), the routing
// lock (the PID maps as the interfaces see them). Map changes made on any thread are
// queued and applied by the streaming thread before the next input sample, so that
// mapping never waits for delivery.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/TsDemuxer.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CMpeg2Demultiplexer;

class CDemuxInputPin final : public CBaseInputPin {
public:
    CDemuxInputPin(CMpeg2Demultiplexer* filter, CCritSec* lock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    // Called on the upstream streaming thread.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CMpeg2Demultiplexer* demux_;
};

class CDemuxOutputPin final : public CBaseOutputPin, public IMPEG2PIDMap {
public:
    CDemuxOutputPin(CMpeg2Demultiplexer* filter, CCritSec* lock, HRESULT* result, const char* name,
                    platform::dshow::demux::OutputId id, const CMediaType& type);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMPEG2PIDMap
    HRESULT MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content) override;
    HRESULT UnmapPID(ULONG count, ULONG* pids) override;
    HRESULT EnumPIDMap(IEnumPIDMap** maps) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    platform::dshow::demux::OutputId Id() const { return id_; }
    // Replaces the offered type; the caller holds the filter lock and checked the pin is free.
    void SetOfferedType(const CMediaType& type);
    // Streaming thread: copies `unit` into as many samples as it needs and delivers them.
    void DeliverUnit(const platform::dshow::demux::Unit& unit, REFERENCE_TIME start);

private:
    CMpeg2Demultiplexer* demux_;
    platform::dshow::demux::OutputId id_;
    CMediaType offered_;
    std::vector<PID_MAP> maps_;  // guarded by the filter's routing lock
    bool deliveryFailed_ = false;  // the peer refused: stay quiet until the next start
    friend class CMpeg2Demultiplexer;
};

class CMpeg2Demultiplexer final : public CBaseFilter, public IMpeg2Demultiplexer, private platform::dshow::demux::UnitSink {
public:
    // The first ES sample after a start plays this long after it arrived.
    static constexpr REFERENCE_TIME kLiveLatency = 500 * 10'000;
    // A PTS this far from the last one starts a new time base.
    static constexpr REFERENCE_TIME kRebaseThreshold = 10 * 10'000'000;

    // Class-factory entry (built-in class).
    static HRESULT CreateInstance(REFIID iid, void** object);

    CMpeg2Demultiplexer();
    ~CMpeg2Demultiplexer() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IMpeg2Demultiplexer
    HRESULT CreateOutputPin(AM_MEDIA_TYPE* type, LPOLESTR name, IPin** pin) override;
    HRESULT SetOutputPinMediaType(LPOLESTR name, AM_MEDIA_TYPE* type) override;
    HRESULT DeleteOutputPin(LPOLESTR name) override;

    // The engine's counters (continuity errors, sync losses, dropped sections...).
    platform::dshow::demux::DemuxStats Statistics();

private:
    friend class CDemuxInputPin;
    friend class CDemuxOutputPin;

    struct RoutingChange {
        enum class Kind { Map, Unmap, UnmapOutput } kind;
        std::uint16_t pid;
        platform::dshow::demux::OutputId output;
        platform::dshow::demux::Content content;
    };

    void OnUnit(platform::dshow::demux::OutputId output, const platform::dshow::demux::Unit& unit) override;
    HRESULT Process(IMediaSample* sample);
    void ApplyRoutingChanges();
    void QueueRouting(const RoutingChange& change);
    void ForgetTimeBase();
    REFERENCE_TIME SampleTime(std::int64_t pts90k);
    void CreateDefaultPins();
    HRESULT AddOutputPin(const CMediaType& type, const std::string& name, CDemuxOutputPin** created);
    CDemuxOutputPin* FindOutput(const std::u16string& name);
    void DeliverEndOfStream();
    void DeliverBeginFlush();
    void DeliverEndFlush();

    CCritSec filterLock_;
    std::mutex receiveLock_;
    std::mutex routingLock_;
    std::vector<RoutingChange> pendingRouting_;
    std::array<std::uint8_t, platform::dshow::demux::kPidCount> routeCount_{};  // pins per PID
    std::atomic<bool> routingDirty_{false};

    std::unique_ptr<CDemuxInputPin> input_;
    std::vector<std::unique_ptr<CDemuxOutputPin>> outputs_;  // in creation order
    std::array<CDemuxOutputPin*, platform::dshow::demux::kMaxOutputs> outputById_{};
    // Deleted pins stay allocated: a caller may still hold one (pins count on the filter).
    std::vector<std::unique_ptr<CDemuxOutputPin>> retired_;

    platform::dshow::demux::TsDemuxer engine_;

    // Stream time for time stamps, copied at Run so that the streaming thread never takes
    // the filter lock.
    std::mutex timeLock_;
    ComPtr<IReferenceClock> streamClock_;
    REFERENCE_TIME streamStart_ = 0;
    bool timeBaseSet_ = false;
    std::int64_t lastPts90k_ = 0;
    std::int64_t lastUnwrapped90k_ = 0;  // PTS ticks since the base, wrap-arounds followed
    REFERENCE_TIME baseTime_ = 0;
};
