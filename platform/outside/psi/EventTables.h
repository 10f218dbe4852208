// The programme-guide side of the parser: the event information tables (present/following
// and schedule, of the actual and of other transport streams, table ids 0x4E-0x6F) and the
// broadcast time (TDT and TOT).
//
// Events are kept per service (original network, transport stream, service id) and by
// event id: an event that several tables carry (present/following and schedule) is kept
// once and listed under the lowest of those table ids; a new version of a section replaces
// what that section said, and an event no section carries any more is dropped. Repeated
// sections (same version and CRC) are not parsed again. When the sections of the actual
// transport stream start naming another stream (the receiver was tuned elsewhere),
// everything collected is forgotten.
//
// A collection request is done when a full cycle of the carousel has passed — the first
// schedule section seen (or, without a schedule, the first section) has come round again —
// and every sub-table known by then is complete (all sections of every segment, and every
// schedule table up to the service's last_table_id); or when the collection time-out has
// passed since the request, whichever comes first. A request made when that is already
// true is done at once. A time request is done with the next TDT or TOT, or at once when
// one arrived in the last 30 seconds.
//
// Thread-safety: every member may be called from any thread; one mutex keeps the store
// consistent, and completion handles are signalled outside it.
#pragma once

#include "platform/core/Sync.h"
#include "platform/outside/psi/PsiSection.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::outside::psi {

// The caller's event, signalled (Set) when a collection is done. The parser holds a
// reference until it has signalled it, so the caller may drop its own at any time.
using CompletionHandle = std::shared_ptr<platform::Event>;

struct EventInfo {
    std::uint16_t serviceId = 0;
    std::uint16_t eventId = 0;
    std::uint8_t tableId = 0;        // the table the event is listed under
    std::uint64_t startField = 0;    // 16-bit MJD + BCD hh:mm:ss, UTC
    std::int64_t startUtc = 0;       // the same as seconds since 1970
    std::uint32_t durationField = 0; // BCD hh:mm:ss
    std::uint8_t runningStatus = 0;
    bool freeCaMode = false;
    std::uint8_t content = 0;        // first content descriptor nibbles (level 1 << 4 | level 2), 0 = none
    std::string name;                // UTF-8
    std::string shortText;           // UTF-8
    std::string extendedText;        // UTF-8: items as "description: item" lines, then the text
};

class EventTables {
public:
    static constexpr std::chrono::milliseconds kDefaultCollectTimeout{15000};
    static constexpr std::chrono::seconds kFreshTime{30};
    // Events beyond this many (all services together) are not stored.
    static constexpr std::size_t kMaxEvents = 200000;

    EventTables();
    ~EventTables();  // signals every pending handle
    EventTables(const EventTables&) = delete;
    EventTables& operator=(const EventTables&) = delete;

    // Takes one checked section; tables other than EIT, TDT and TOT are ignored.
    void OnSection(const Section& section);
    // Forgets all events (the time stays).
    void Reset();

    void CollectEvents(CompletionHandle done);
    void CollectTime(CompletionHandle done);
    void SetCollectTimeout(std::chrono::milliseconds timeout);

    // Services with at least one event: those of the actual transport stream first (by
    // service id), then the others (by network, stream and service id).
    std::size_t ServiceCount();
    std::optional<std::uint16_t> ServiceIdAt(std::size_t index);
    // The tables of the first service (in the order above) with that id.
    std::size_t TableCount(std::uint16_t serviceId);
    std::size_t EventCount(std::uint16_t serviceId, std::size_t table);
    // Event `e` of table `t` (both from 0), events in order of start time.
    std::optional<EventInfo> EventAt(std::uint16_t serviceId, std::size_t table, std::size_t e);
    std::size_t TotalEvents();
    bool CollectionDone();

    // The broadcast time now: the last TDT/TOT time plus the time since it arrived.
    std::optional<std::int64_t> StreamTimeUtc();

private:
    static constexpr int kMaxSegments = 32;
    static constexpr int kSectionsPerSegment = 8;

    struct SubTableState {
        bool known = false;      // false: expected from last_table_id but not seen yet
        bool complete = false;
        std::uint8_t version = 0;
        std::uint8_t lastSection = 0;
        std::vector<bool> received;                 // by section number
        std::vector<std::int16_t> segmentLast;      // by segment, -1 = no section of it yet
    };
    struct SectionSlot {
        bool filled = false;
        std::uint8_t version = 0;
        std::uint32_t crc = 0;
        std::vector<std::uint16_t> eventIds;
    };
    static constexpr int kEitTableCount = kTableIdEitScheduleOtherLast - kTableIdEitPfActual + 1;
    struct StoredEvent {
        EventInfo info;
        // Sections that carry the event, per table (index table id - 0x4E), and in all.
        std::array<std::uint8_t, kEitTableCount> tableRefs{};
        int refs = 0;
    };
    struct ServiceData {
        std::uint16_t onid = 0, tsid = 0, sid = 0;
        bool actual = false;
        std::unordered_map<std::uint16_t, StoredEvent> events;
        std::unordered_map<std::uint16_t, SectionSlot> slots;  // table id << 8 | section number
        std::map<std::uint8_t, SubTableState> subTables;
        bool dirty = true;
        std::vector<std::vector<const EventInfo*>> tables;  // view, rebuilt when dirty
    };
    struct Waiter {
        CompletionHandle handle;
        std::chrono::steady_clock::time_point deadline;
    };

    void OnEit(const Section& s);
    void OnTime(const Section& s);
    void ResetLocked();
    ServiceData* FindServiceLocked(std::uint16_t serviceId);
    void RebuildViewLocked(ServiceData& service);
    void RebuildOrderLocked();
    void TrackSubTableLocked(ServiceData& service, const Section& s, std::uint8_t segmentLast, std::uint8_t lastTableId);
    void SetCompleteLocked(SubTableState& st, bool complete);
    bool DoneLocked() const;
    void TimerLoop();

    std::mutex mutex_;
    std::unordered_map<std::uint64_t, ServiceData> services_;
    std::vector<std::uint64_t> order_;
    bool orderDirty_ = true;
    bool actualKnown_ = false;
    std::uint16_t actualOnid_ = 0, actualTsid_ = 0;
    std::size_t totalEvents_ = 0;
    std::size_t incompleteSubTables_ = 0;

    bool markerSet_ = false;
    bool markerIsSchedule_ = false;
    bool markerWrapped_ = false;
    std::uint64_t markerKey_ = 0;

    std::optional<std::int64_t> timeUtc_;
    std::chrono::steady_clock::time_point timeReceived_;

    std::chrono::milliseconds collectTimeout_ = kDefaultCollectTimeout;
    std::vector<Waiter> eventWaiters_;
    std::vector<CompletionHandle> timeWaiters_;
    std::condition_variable timerWake_;
    bool stopping_ = false;
    std::thread timer_;
};

}  // namespace platform::outside::psi
