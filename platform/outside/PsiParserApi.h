// The PSI parser's two private interfaces: the program tables (PAT, PMT, SDT) and the
// programme guide (EIT) with the broadcast time (TDT/TOT).
//
// Completion handles: a collection request (IEpgEventInfo slots 8 and 10) takes a
// `SiCompletion`, a shared reference to the caller's manual-reset platform::Event. The
// parser keeps its own reference until it has signalled the event, so the caller may stop
// waiting and drop its reference whenever it likes; nothing is ever signalled through a
// dangling pointer.
//
//   auto eit = std::make_shared<platform::Event>(platform::EventReset::Manual);
//   events->CollectEventInformation(1, eit);
//   if (platform::WaitForSingleObject(*eit, 20000) == WAIT_OBJECT_0) ...
//
// Text: names and texts are Windows-1252, NUL-terminated, cut to fit; characters without
// a Windows-1252 form become '?'.
//
// Threads: every method may be called from any thread, also while sections arrive.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/Sync.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::outside {

using SiCompletion = std::shared_ptr<platform::Event>;

// The parser's event description, as IEpgEventInfo::GetEvent writes it and the
// programme guide stores it (little-endian, 6312 bytes).
struct EPGEventRecord {
    std::int32_t year;             // start date, UTC, plain numbers
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;             // start time, UTC, two BCD digits each
    std::int32_t minute;
    std::int32_t second;
    std::int32_t eventId;
    std::int32_t serviceId;
    std::int32_t tableId;          // the EIT table the event is listed under (0x4E-0x6F)
    std::int32_t status;           // running_status << 1 | free_CA_mode
    std::int32_t durationHours;    // BCD
    std::int32_t durationMinutes;  // BCD
    std::int32_t durationSeconds;  // BCD
    std::int32_t content;          // content nibbles (level 1 << 4 | level 2), 0 = none
    char name[255];
    char shortText[1000];
    char extendedText[5001];
};
static_assert(sizeof(EPGEventRecord) == 6312);
static_assert(offsetof(EPGEventRecord, hour) == 12);
static_assert(offsetof(EPGEventRecord, durationHours) == 40);
static_assert(offsetof(EPGEventRecord, name) == 56);
static_assert(offsetof(EPGEventRecord, shortText) == 311);
static_assert(offsetof(EPGEventRecord, extendedText) == 1311);

// The broadcast time, UTC: the first six words as in EPGEventRecord.
struct StreamTimeRecord {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
    std::int32_t hour;     // BCD
    std::int32_t minute;   // BCD
    std::int32_t second;   // BCD
    std::int32_t weekday;  // 0 = Sunday
};
static_assert(sizeof(StreamTimeRecord) == 7 * sizeof(std::int32_t));

// Sizes of the caller's text buffers for the SDT names (terminator included).
inline constexpr std::size_t kServiceNameBytes = 53;
inline constexpr std::size_t kProviderNameBytes = 50;

// The collection requests of IEpgEventInfo slots 8 and 10.
inline constexpr LONG kCollect = 1;          // use what is collected, wait for a full cycle
inline constexpr LONG kCollectAfresh = 0;    // forget the collected events first (slot 8 only)

}  // namespace platform::outside

// Indexes of PAT entries and SDT services count from 0. Out-of-range indexes give
// E_INVALIDARG with the outputs zeroed (texts empty); null outputs give E_POINTER.
struct IPsiTableInfo : IUnknown {
    COM_INTERFACE(IPsiTableInfo, IUnknown, "333532DB-433C-4826-812E-863D1A9CE33A");
    virtual HRESULT GetTransportStreamId(LONG* tsid) = 0;                          // 3
    virtual HRESULT GetPatVersion(LONG* version) = 0;                              // 4
    virtual HRESULT GetProgramCount(LONG* count) = 0;                              // 5
    virtual HRESULT GetProgramNumber(LONG index, LONG* programNumber) = 0;         // 6
    virtual HRESULT GetPmtPid(LONG index, LONG* pid) = 0;                          // 7
    virtual HRESULT GetPcrPid(LONG programNumber, LONG* pid) = 0;                  // 8
    virtual HRESULT GetPmtVersion(LONG programNumber, LONG* version) = 0;          // 9
    virtual HRESULT GetStreamCount(LONG programNumber, WORD* count) = 0;           // 10
    // The stream type as receivers classify it: AC-3 (private stream with an AC-3
    // descriptor, or type 0x81) 0x99; teletext (private stream with a teletext
    // descriptor) 0x06; other private streams (subtitles, data) 0x90; others as in the PMT.
    virtual HRESULT GetStreamType(LONG programNumber, LONG n, LONG* type) = 0;     // 11
    virtual HRESULT GetStreamPid(LONG programNumber, LONG n, LONG* pid) = 0;       // 12
    virtual HRESULT GetOriginalNetworkId(LONG* onid) = 0;                          // 13 (of the SDT)
    virtual HRESULT GetServiceName(LONG j, char* name) = 0;                        // 14, kServiceNameBytes
    virtual HRESULT GetProviderName(LONG j, char* name) = 0;                       // 15, kProviderNameBytes
    virtual HRESULT GetServiceCount(LONG* count) = 0;                              // 16
    virtual HRESULT GetServiceId(LONG j, LONG* serviceId) = 0;                     // 17
    virtual HRESULT GetServiceType(LONG j, LONG* serviceType) = 0;                 // 18
    virtual HRESULT GetFreeCaMode(LONG j, BYTE* freeCaMode) = 0;                   // 19
    virtual HRESULT EnableSdtCollection(LONG on) = 0;                              // 20
    virtual HRESULT IsSdtReady(LONG* ready) = 0;                                   // 21
    virtual HRESULT StartPatCollection() = 0;                                      // 22
    virtual HRESULT EnablePmtCollection(LONG on) = 0;                              // 23
    virtual HRESULT IsPatReady(LONG* ready) = 0;                                   // 24
    virtual HRESULT IsPmtReady(LONG* ready) = 0;                                   // 25
};

// Services count from 1, tables and events from 1. Services are those with events,
// the actual transport stream's first; a service's tables are its EIT tables in table-id
// order (an event carried by several is listed once, under the lowest), events in order
// of start time.
struct IEpgEventInfo : IUnknown {
    COM_INTERFACE(IEpgEventInfo, IUnknown, "9B75BDC8-8405-4EAF-8119-4A8F2BD95C11");
    virtual HRESULT GetEpgServiceCount(LONG* count) = 0;                                               // 3
    virtual HRESULT GetEpgServiceId(LONG index, LONG* serviceId) = 0;                                  // 4
    virtual HRESULT GetEvent(platform::outside::EPGEventRecord* record, LONG e, LONG t, LONG serviceId) = 0;  // 5
    virtual HRESULT GetTableCount(LONG* count, LONG serviceId) = 0;                                    // 6
    virtual HRESULT GetEventCount(LONG* count, LONG t, LONG serviceId) = 0;                            // 7
    virtual HRESULT CollectEventInformation(LONG request, platform::outside::SiCompletion done) = 0;  // 8
    virtual HRESULT GetStreamTime(platform::outside::StreamTimeRecord* time) = 0;                      // 9
    virtual HRESULT CollectTimeAndDate(LONG request, platform::outside::SiCompletion done) = 0;       // 10
};
