/*
 * Collects the programme guide and the clock of a DVB stream from its sections and answers queries
 * about them. OnSection sends time tables to OnTime and event tables to OnEit, which tracks which
 * sections have arrived, parses new or changed ones and stores their events by service. Queries
 * work on sorted views rebuilt only when a dirty flag says that something changed. Callers waiting
 * for a full guide are released when the collection is done, by the timer thread at their
 * deadline, or by the destructor. One mutex guards all state; methods ending in Locked expect it
 * held, and completion handles are signalled after it is released.
 */
#include "platform/outside/psi/EventTables.h"

#include "platform/outside/psi/DvbText.h"
#include "platform/outside/psi/SiReader.h"
#include "platform/outside/psi/SiTime.h"

#include <algorithm>

namespace platform::outside::psi {

namespace {

constexpr std::uint8_t kDescriptorShortEvent = 0x4D;
constexpr std::uint8_t kDescriptorExtendedEvent = 0x4E;
constexpr std::uint8_t kDescriptorContent = 0x54;
constexpr std::size_t kEitHeaderBytes = 6;   // tsid, onid, segment_last_section_number, last_table_id
// Event id 2, start 5, duration 3, flags with descriptor length 2: the least an event can take.
constexpr std::size_t kEventHeaderBytes = 12;
constexpr std::uint16_t kLength12Mask = 0x0FFF;
constexpr int kRunningStatusShift = 13;
constexpr std::uint16_t kFreeCaBit = 0x1000;
constexpr std::size_t kLanguageBytes = 3;

// Relies on the event table ids being one unbroken range, 0x4E to 0x6F in DVB.
bool IsEit(std::uint8_t tableId)
{
    return tableId >= kTableIdEitPfActual && tableId <= kTableIdEitScheduleOtherLast;
}
bool IsActual(std::uint8_t tableId)
{
    return tableId == kTableIdEitPfActual ||
           (tableId >= kTableIdEitScheduleActualFirst && tableId <= kTableIdEitScheduleActualLast);
}
// Tests only the lower bound, so the id must have passed IsEit before.
bool IsSchedule(std::uint8_t tableId)
{
    return tableId >= kTableIdEitScheduleActualFirst;
}
// Schedules occupy two blocks of 16 table ids, one for the actual stream and one for others; this
// is the start of the block the id lies in.
std::uint8_t FirstScheduleTable(std::uint8_t tableId)
{
    return IsActual(tableId) ? kTableIdEitScheduleActualFirst : kTableIdEitScheduleOtherFirst;
}
// Uses 48 bits, which leaves 16 for OnEit to append table id and section number. Sorting by it
// orders by network, then stream, then service.
std::uint64_t ServiceKey(std::uint16_t onid, std::uint16_t tsid, std::uint16_t sid)
{
    return (std::uint64_t(onid) << 32) | (std::uint64_t(tsid) << 16) | sid;
}
// Position in an event's tableRefs: 0x4E gives 0, 0x50 gives 2. An id below the range would wrap
// to a huge index.
std::size_t TableIndex(std::uint8_t tableId)
{
    return static_cast<std::size_t>(tableId - kTableIdEitPfActual);
}

// Text pieces of one event while its descriptors are read.
struct EventTexts {
    std::string name;
    std::string shortText;
    bool haveShort = false;
    // Set by the first extended descriptor; those in other languages are then ignored.
    std::uint8_t language[kLanguageBytes] = {};
    bool haveExtendedLanguage = false;
    // Extended descriptors of the chosen language, by descriptor number.
    std::map<int, std::pair<std::string, std::vector<std::uint8_t>>> extended;  // items text, raw text bytes
    std::uint8_t content = 0;
};

void ReadShortEvent(SiReader body, EventTexts& t)
{
    if (t.haveShort)
        return;  // the first language listed wins
    body.Skip(kLanguageBytes);
    t.name = DecodeDvbText(body.Bytes(body.U8()));
    t.shortText = DecodeDvbText(body.Bytes(body.U8()));
    // A damaged descriptor does not count, so a later one may still supply the texts.
    t.haveShort = !body.Failed();
}

void ReadExtendedEvent(SiReader body, EventTexts& t)
{
    const std::uint8_t numbers = body.U8();
    // The upper four bits number this piece. The map sorts the pieces by it, whatever order they
    // arrive in, and a repeated number replaces the earlier piece.
    const int descriptorNumber = numbers >> 4;
    const auto lang = body.Bytes(kLanguageBytes);
    if (lang.size() != kLanguageBytes)
        return;
    if (!t.haveExtendedLanguage) {
        std::copy(lang.begin(), lang.end(), t.language);
        t.haveExtendedLanguage = true;
    } else if (!std::equal(lang.begin(), lang.end(), t.language)) {
        return;
    }
    std::string items;
    // A reader of its own keeps a damaged item from running into the text that follows the list.
    // Items read before the damage are kept.
    SiReader itemLoop = body.Sub(body.U8());
    while (itemLoop.Remaining() >= 2) {
        const std::string description = DecodeDvbText(itemLoop.Bytes(itemLoop.U8()));
        const std::string item = DecodeDvbText(itemLoop.Bytes(itemLoop.U8()));
        if (itemLoop.Failed())
            break;
        items += description + ": " + item + "\r\n";
    }
    const auto text = body.Bytes(body.U8());
    t.extended[descriptorNumber] = {std::move(items), std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The extended text: all items, then the text pieces joined before decoding (a character
// may continue across descriptors); pieces after the first lose a repeated table selector.
std::string JoinExtended(const EventTexts& t)
{
    std::string items;
    std::vector<std::uint8_t> raw;
    std::size_t firstSelector = 0;
    bool first = true;
    for (const auto& [number, piece] : t.extended) {
        items += piece.first;
        std::span<const std::uint8_t> bytes(piece.second);
        if (first) {
            firstSelector = DvbTextSelectorLength(bytes);
            first = false;
        } else {
            const std::size_t sel = DvbTextSelectorLength(bytes);
            // Comparing the lengths first guarantees that raw holds enough bytes, since the first
            // piece went in whole. Pieces 15 41 and 15 42 join to 15 41 42; without the cut, the
            // second 0x15 would land in the middle of the text.
            if (sel > 0 && sel == firstSelector && std::equal(bytes.begin(), bytes.begin() + static_cast<long>(sel), raw.begin()))
                bytes = bytes.subspan(sel);
        }
        raw.insert(raw.end(), bytes.begin(), bytes.end());
    }
    return items + DecodeDvbText(raw);
}

// Call it with the mutex released, so that whoever wakes up can query the tables at once.
void SignalAll(std::vector<CompletionHandle>& handles)
{
    for (auto& h : handles)
        if (h)
            h->Set();
    handles.clear();
}

}  // namespace

EventTables::EventTables()
{
    // Started in the body, when the mutex and the other members the loop uses already exist.
    timer_ = std::thread([this] { TimerLoop(); });
}

EventTables::~EventTables()
{
    // Waiters are not abandoned: their handles are taken out under the lock and signalled once the
    // timer thread has ended.
    std::vector<CompletionHandle> toSignal;
    {
        std::scoped_lock lock(mutex_);
        // Set under the mutex, so the timer thread cannot check the flag and then miss the
        // wake-up.
        stopping_ = true;
        for (auto& w : eventWaiters_)
            toSignal.push_back(std::move(w.handle));
        eventWaiters_.clear();
        for (auto& h : timeWaiters_)
            toSignal.push_back(std::move(h));
        timeWaiters_.clear();
    }
    timerWake_.notify_all();
    timer_.join();
    SignalAll(toSignal);
}

void EventTables::OnSection(const Section& section)
{
    // Must come before the syntax check: the time tables are short sections without the version
    // and current/next fields tested below.
    if (section.tableId == kTableIdTdt || section.tableId == kTableIdTot) {
        OnTime(section);
        return;
    }
    if (!IsEit(section.tableId) || !section.syntaxIndicator || !section.currentNext)
        return;
    OnEit(section);
}

void EventTables::OnTime(const Section& s)
{
    // Both time tables begin with the 40-bit UTC time, so one reader serves them; what follows in
    // the longer one is not read.
    SiReader r(s.payload);
    const auto utc = UtcFromMjdBcd(r.U40());
    if (r.Failed() || !utc)
        return;
    std::vector<CompletionHandle> toSignal;
    {
        std::scoped_lock lock(mutex_);
        timeUtc_ = *utc;
        // Stored together with the time it belongs to, on a clock that wall-clock changes do not
        // move; StreamTimeUtc adds the difference.
        timeReceived_ = std::chrono::steady_clock::now();
        toSignal.swap(timeWaiters_);
    }
    SignalAll(toSignal);
}

void EventTables::OnEit(const Section& s)
{
    SiReader r(s.payload);
    const std::uint16_t tsid = r.U16();
    const std::uint16_t onid = r.U16();
    const std::uint8_t segmentLast = r.U8();
    const std::uint8_t lastTableId = r.U8();
    if (r.Failed())
        return;
    const std::uint16_t sid = s.tableIdExtension;

    std::vector<CompletionHandle> toSignal;
    {
        std::scoped_lock lock(mutex_);
        if (IsActual(s.tableId)) {
            // Other identifiers in an "actual" table mean that another stream is being received,
            // so the whole guide is dropped. This has to happen before a reference into services_
            // is taken below. Waiters stay queued for the new collection.
            if (actualKnown_ && (onid != actualOnid_ || tsid != actualTsid_))
                ResetLocked();
            actualKnown_ = true;
            actualOnid_ = onid;
            actualTsid_ = tsid;
        }
        const std::uint64_t key = ServiceKey(onid, tsid, sid);
        auto found = services_.find(key);
        if (found == services_.end()) {
            // At the limit no new service is admitted. Returning before the tracking below keeps
            // the ignored service from holding up completion.
            if (totalEvents_ >= kMaxEvents)
                return;
            found = services_.emplace(key, ServiceData{}).first;
            found->second.onid = onid;
            found->second.tsid = tsid;
            found->second.sid = sid;
            orderDirty_ = true;
        }
        ServiceData& service = found->second;
        // Worked out anew with each section, because tables about a service can arrive before the
        // actual stream is known.
        service.actual = actualKnown_ && onid == actualOnid_ && tsid == actualTsid_;

        // The carousel marker: the first schedule section seen, else the first section.
        const std::uint64_t sectionKey = (key << 16) | (std::uint64_t(s.tableId) << 8) | s.sectionNumber;
        // Completeness of the known tables is not enough, since a service not yet heard of counts
        // nowhere. Seeing the marker section again shows that the carousel has gone round once. A
        // schedule section takes over from a present/following one, which repeats far more often
        // and would end the round too early.
        if (!markerSet_ || (IsSchedule(s.tableId) && !markerIsSchedule_)) {
            markerSet_ = true;
            markerIsSchedule_ = IsSchedule(s.tableId);
            markerWrapped_ = false;
            markerKey_ = sectionKey;
        } else if (sectionKey == markerKey_) {
            markerWrapped_ = true;
        }

        // Runs for repeated sections too, and before the slot lookup, because it may erase slots
        // and events.
        TrackSubTableLocked(service, s, segmentLast, lastTableId);

        // Table id in the high byte, section number in the low one: table 0x50, section 8 gives
        // 0x5008.
        const std::uint16_t slotKey = static_cast<std::uint16_t>((s.tableId << 8) | s.sectionNumber);
        SectionSlot& slot = service.slots[slotKey];
        // The carousel sends the same sections over and over; those are not parsed again. The CRC
        // also catches content that changed under an unchanged version.
        const bool repeat = slot.filled && slot.version == s.version && slot.crc == s.crc;
        if (!repeat) {
            // Parse the section's events.
            std::vector<EventInfo> parsed;
            while (r.Remaining() >= kEventHeaderBytes && !r.Failed()) {
                EventInfo e;
                e.serviceId = sid;
                e.eventId = r.U16();
                e.startField = r.U40();
                e.durationField = r.U24();
                const std::uint16_t flags = r.U16();
                // The 16 bits are 3 for the running status, 1 for scrambling and 12 for the
                // descriptor length: 0x8123 means status 4, not scrambled, 291 bytes.
                e.runningStatus = static_cast<std::uint8_t>(flags >> kRunningStatusShift);
                e.freeCaMode = (flags & kFreeCaBit) != 0;
                // Taking the descriptors as a block also moves r to the next event, so the
                // continue further down can skip an event without losing its place.
                SiReader descriptors = r.Sub(flags & kLength12Mask);
                EventTexts texts;
                while (descriptors.Remaining() >= 2) {
                    const std::uint8_t tag = descriptors.U8();
                    SiReader body = descriptors.Sub(descriptors.U8());
                    // The readers get their own copy of body, so a damaged descriptor cannot shift
                    // the loop. For the content, the first nonzero byte wins.
                    if (tag == kDescriptorShortEvent)
                        ReadShortEvent(body, texts);
                    else if (tag == kDescriptorExtendedEvent)
                        ReadExtendedEvent(body, texts);
                    else if (tag == kDescriptorContent && texts.content == 0 && body.Remaining() >= 1)
                        texts.content = body.U8();
                }
                const auto start = UtcFromMjdBcd(e.startField);
                if (!start || !SecondsFromBcdDuration(e.durationField))
                    continue;  // NVOD references and damaged times are not listed
                e.startUtc = *start;
                e.name = std::move(texts.name);
                e.shortText = std::move(texts.shortText);
                e.extendedText = JoinExtended(texts);
                e.content = texts.content;
                parsed.push_back(std::move(e));
            }

            // Replace what this section said before.
            const std::size_t table = TableIndex(s.tableId);
            // The replacement goes in three steps: release the old references, add the new ones,
            // then erase what has none left. If a section listed events 7 and 8 and now lists 8
            // and 9, event 8 drops to 0 and returns to 1, and only 7 is erased.
            std::vector<std::uint16_t> oldIds = std::move(slot.eventIds);
            for (auto id : oldIds) {
                auto it = service.events.find(id);
                if (it == service.events.end())
                    continue;
                --it->second.refs;
                --it->second.tableRefs[table];
            }
            slot.eventIds.clear();
            for (auto& e : parsed) {
                auto it = service.events.find(e.eventId);
                if (it == service.events.end()) {
                    // Events about to be erased still count here, since the sweep comes last. An
                    // event left out at the limit gets no reference and no place in the slot.
                    if (totalEvents_ >= kMaxEvents)
                        continue;
                    it = service.events.emplace(e.eventId, StoredEvent{}).first;
                    ++totalEvents_;
                }
                // One stored event may be listed by several sections, typically present/following
                // and schedule. It lives as long as any of them refers to it, and the section
                // parsed last supplies its details.
                StoredEvent& stored = it->second;
                ++stored.refs;
                ++stored.tableRefs[table];
                slot.eventIds.push_back(e.eventId);
                stored.info = std::move(e);
            }
            // An id listed twice is harmless: the second search finds nothing.
            for (auto id : oldIds) {
                auto it = service.events.find(id);
                if (it != service.events.end() && it->second.refs <= 0) {
                    service.events.erase(it);
                    --totalEvents_;
                }
            }
            // Set even when the section held no events, so that its repeats are recognised.
            slot.filled = true;
            slot.version = s.version;
            slot.crc = s.crc;
            service.dirty = true;
            orderDirty_ = true;
        }

        if (!eventWaiters_.empty() && DoneLocked()) {
            for (auto& w : eventWaiters_)
                toSignal.push_back(std::move(w.handle));
            eventWaiters_.clear();
        }
    }
    SignalAll(toSignal);
}

// Keeps incompleteSubTables_ equal to the number of subtables not complete. Change the flag only
// through here, or DoneLocked will report too early or not at all.
void EventTables::SetCompleteLocked(SubTableState& st, bool complete)
{
    if (st.complete == complete)
        return;
    st.complete = complete;
    if (complete)
        --incompleteSubTables_;
    else
        ++incompleteSubTables_;
}

void EventTables::TrackSubTableLocked(ServiceData& service, const Section& s, std::uint8_t segmentLast, std::uint8_t lastTableId)
{
    // Schedule tables up to last_table_id are expected even before they are seen.
    if (IsSchedule(s.tableId)) {
        const std::uint8_t first = FirstScheduleTable(s.tableId);
        // The section's own table is always included, and the range ends with its block of 16.
        // Table 0x50 announcing 0x52 as last makes 0x50, 0x51 and 0x52 expected.
        const std::uint8_t last = std::min<std::uint8_t>(std::max(lastTableId, s.tableId),
                                                         static_cast<std::uint8_t>(first + 0x0F));
        for (std::uint8_t t = first; t <= last; ++t) {
            // Leaves a table already tracked untouched. A new one starts incomplete and has to be
            // counted at once.
            auto [it, inserted] = service.subTables.try_emplace(t);
            if (inserted)
                ++incompleteSubTables_;
        }
    }
    // Present/following tables are first entered here; schedule tables already were, by the loop
    // above.
    auto [it, inserted] = service.subTables.try_emplace(s.tableId);
    if (inserted)
        ++incompleteSubTables_;
    SubTableState& st = it->second;
    if (!st.known || st.version != s.version || st.lastSection != s.lastSectionNumber) {
        // A new version: earlier sections of this table beyond its new end are gone.
        if (st.known) {
            // If the last section falls from 16 to 8, slots 9 to 16 are released with their
            // events. Slots still in range keep their old events until the new section replaces
            // them. The int counter cannot wrap after 255.
            for (int n = s.lastSectionNumber + 1; n <= st.lastSection; ++n) {
                const std::uint16_t slotKey = static_cast<std::uint16_t>((s.tableId << 8) | n);
                auto slot = service.slots.find(slotKey);
                if (slot == service.slots.end())
                    continue;
                for (auto id : slot->second.eventIds) {
                    auto ev = service.events.find(id);
                    if (ev == service.events.end())
                        continue;
                    --ev->second.tableRefs[TableIndex(s.tableId)];
                    if (--ev->second.refs <= 0) {
                        service.events.erase(ev);
                        --totalEvents_;
                    }
                }
                service.slots.erase(slot);
                service.dirty = true;
                orderDirty_ = true;
            }
        }
        st.known = true;
        st.version = s.version;
        st.lastSection = s.lastSectionNumber;
        // Reception starts over for the new version. A segment end of -1 means that nothing from
        // that segment has arrived; with the 8 sections per segment of DVB, a last section of 16
        // needs three entries.
        st.received.assign(std::size_t(s.lastSectionNumber) + 1, false);
        st.segmentLast.assign(std::size_t(s.lastSectionNumber) / kSectionsPerSegment + 1, -1);
        SetCompleteLocked(st, false);
    }
    // A section numbered beyond its own table's end would index past received.
    if (s.sectionNumber > st.lastSection || st.complete)
        return;
    st.received[s.sectionNumber] = true;
    const std::size_t segment = s.sectionNumber / kSectionsPerSegment;
    const int segmentFirst = static_cast<int>(segment) * kSectionsPerSegment;
    // A segment may stop early: if sections 8 to 15 form a segment and it ends at 9, sections 10
    // to 15 are not awaited. The clamp keeps a damaged value inside both the segment and the
    // table, so the loop below stays within received.
    st.segmentLast[segment] = static_cast<std::int16_t>(std::clamp<int>(segmentLast, segmentFirst, st.lastSection));
    // Each segment must have been heard from and be filled up to its end; the first gap leaves the
    // table incomplete.
    for (std::size_t seg = 0; seg < st.segmentLast.size(); ++seg) {
        if (st.segmentLast[seg] < 0)
            return;
        for (int n = static_cast<int>(seg) * kSectionsPerSegment; n <= st.segmentLast[seg]; ++n)
            if (!st.received[static_cast<std::size_t>(n)])
                return;
    }
    SetCompleteLocked(st, true);
}

bool EventTables::DoneLocked() const
{
    return markerWrapped_ && incompleteSubTables_ == 0;
}

bool EventTables::CollectionDone()
{
    std::scoped_lock lock(mutex_);
    return DoneLocked();
}

void EventTables::ResetLocked()
{
    // Waiters and the stream time are kept. markerKey_ needs no clearing, as it is not consulted
    // while markerSet_ is false.
    services_.clear();
    order_.clear();
    orderDirty_ = true;
    actualKnown_ = false;
    totalEvents_ = 0;
    incompleteSubTables_ = 0;
    markerSet_ = false;
    markerIsSchedule_ = false;
    markerWrapped_ = false;
}

void EventTables::Reset()
{
    std::scoped_lock lock(mutex_);
    ResetLocked();
}

void EventTables::SetCollectTimeout(std::chrono::milliseconds timeout)
{
    std::scoped_lock lock(mutex_);
    // Applies to later CollectEvents calls; those already waiting keep the deadline fixed when
    // they were queued.
    collectTimeout_ = timeout;
}

void EventTables::CollectEvents(CompletionHandle done)
{
    if (!done)
        return;
    {
        std::scoped_lock lock(mutex_);
        if (!DoneLocked()) {
            // The handle is also signalled when the time runs out, so a signal does not prove that
            // the guide is complete; CollectionDone tells. The timer is woken because this
            // deadline may be the earliest.
            eventWaiters_.push_back({std::move(done), std::chrono::steady_clock::now() + collectTimeout_});
            timerWake_.notify_all();
            return;
        }
    }
    done->Set();
}

void EventTables::CollectTime(CompletionHandle done)
{
    if (!done)
        return;
    {
        std::scoped_lock lock(mutex_);
        // An older time is not good enough, and the caller then waits for the next time table. The
        // timer thread does not watch these waiters, so without such a table only the destructor
        // releases them.
        const bool fresh = timeUtc_ && std::chrono::steady_clock::now() - timeReceived_ < kFreshTime;
        if (!fresh) {
            timeWaiters_.push_back(std::move(done));
            return;
        }
    }
    done->Set();
}

void EventTables::TimerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (eventWaiters_.empty()) {
            timerWake_.wait(lock);
            continue;
        }
        // Copied out by value, because the vector can change while the wait has the mutex
        // released.
        auto earliest = std::min_element(eventWaiters_.begin(), eventWaiters_.end(),
                                         [](const Waiter& a, const Waiter& b) { return a.deadline < b.deadline; })
                            ->deadline;
        // Any other wake-up means a new waiter, a finished collection, shutdown or nothing at all;
        // going round again checks them all.
        if (timerWake_.wait_until(lock, earliest) != std::cv_status::timeout)
            continue;
        const auto now = std::chrono::steady_clock::now();
        std::vector<CompletionHandle> expired;
        // Tested one by one: the waiter that set the deadline may be gone by now, and others may
        // have expired with it.
        std::erase_if(eventWaiters_, [&](Waiter& w) {
            if (w.deadline > now)
                return false;
            expired.push_back(std::move(w.handle));
            return true;
        });
        lock.unlock();
        SignalAll(expired);
        lock.lock();
    }
}

void EventTables::RebuildViewLocked(ServiceData& service)
{
    std::map<std::uint8_t, std::vector<const EventInfo*>> byTable;
    for (auto& [id, stored] : service.events) {
        // The lowest table with a reference wins, so an event in both present/following and
        // schedule is listed once, under present/following.
        const auto first = std::find_if(stored.tableRefs.begin(), stored.tableRefs.end(), [](std::uint8_t n) { return n > 0; });
        if (first == stored.tableRefs.end())
            continue;
        const auto tableId = static_cast<std::uint8_t>(kTableIdEitPfActual + (first - stored.tableRefs.begin()));
        stored.info.tableId = tableId;
        // The view holds pointers into the stored events. Each place that erases events marks the
        // service dirty, and FindServiceLocked rebuilds before the view is used again.
        byTable[tableId].push_back(&stored.info);
    }
    service.tables.clear();
    for (auto& [tableId, events] : byTable) {
        std::sort(events.begin(), events.end(), [](const EventInfo* a, const EventInfo* b) {
            return a->startUtc != b->startUtc ? a->startUtc < b->startUtc : a->eventId < b->eventId;
        });
        // Only tables with events get an entry: with events in 0x4E and 0x50, these are tables 0
        // and 1. The index callers use is this position, not the table id.
        service.tables.push_back(std::move(events));
    }
    service.dirty = false;
}

void EventTables::RebuildOrderLocked()
{
    order_.clear();
    // A service without events is left out, so callers neither count nor find it.
    for (const auto& [key, service] : services_)
        if (!service.events.empty())
            order_.push_back(key);
    std::sort(order_.begin(), order_.end(), [&](std::uint64_t a, std::uint64_t b) {
        const ServiceData& sa = services_.at(a);
        const ServiceData& sb = services_.at(b);
        // Services of the received stream come first, by service id; the rest follow by network,
        // stream and service.
        if (sa.actual != sb.actual)
            return sa.actual;
        if (sa.actual)
            return sa.sid < sb.sid;
        return a < b;
    });
    orderDirty_ = false;
}

EventTables::ServiceData* EventTables::FindServiceLocked(std::uint16_t serviceId)
{
    if (orderDirty_)
        RebuildOrderLocked();
    // The same service id can occur in several streams. The first match wins, and the sort order
    // makes that the received stream's own service.
    for (auto key : order_) {
        ServiceData& service = services_.at(key);
        if (service.sid == serviceId) {
            if (service.dirty)
                RebuildViewLocked(service);
            return &service;
        }
    }
    return nullptr;
}

std::size_t EventTables::ServiceCount()
{
    std::scoped_lock lock(mutex_);
    if (orderDirty_)
        RebuildOrderLocked();
    return order_.size();
}

std::optional<std::uint16_t> EventTables::ServiceIdAt(std::size_t index)
{
    std::scoped_lock lock(mutex_);
    if (orderDirty_)
        RebuildOrderLocked();
    // The order can change between two calls as sections arrive, so an index taken from
    // ServiceCount may no longer exist.
    if (index >= order_.size())
        return std::nullopt;
    return services_.at(order_[index]).sid;
}

std::size_t EventTables::TableCount(std::uint16_t serviceId)
{
    std::scoped_lock lock(mutex_);
    const ServiceData* service = FindServiceLocked(serviceId);
    return service ? service->tables.size() : 0;
}

std::size_t EventTables::EventCount(std::uint16_t serviceId, std::size_t table)
{
    std::scoped_lock lock(mutex_);
    const ServiceData* service = FindServiceLocked(serviceId);
    if (!service || table >= service->tables.size())
        return 0;
    return service->tables[table].size();
}

std::optional<EventInfo> EventTables::EventAt(std::uint16_t serviceId, std::size_t table, std::size_t e)
{
    std::scoped_lock lock(mutex_);
    const ServiceData* service = FindServiceLocked(serviceId);
    if (!service || table >= service->tables.size() || e >= service->tables[table].size())
        return std::nullopt;
    // Returned as a copy, since the stored event may be replaced or erased once the lock is gone.
    return *service->tables[table][e];
}

std::size_t EventTables::TotalEvents()
{
    std::scoped_lock lock(mutex_);
    return totalEvents_;
}

std::optional<std::int64_t> EventTables::StreamTimeUtc()
{
    std::scoped_lock lock(mutex_);
    if (!timeUtc_)
        return std::nullopt;
    // Whole seconds only: 90.7 seconds after reception, 90 are added to the received time.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - timeReceived_);
    return *timeUtc_ + elapsed.count();
}

}  // namespace platform::outside::psi
