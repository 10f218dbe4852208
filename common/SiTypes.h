// The service-information vocabulary that the digital-TV engine's SI acquisition
// (CPhilipsDVB_SI) shares with the DVB scan: the table kinds, the state word of each kind,
// and the service row the acquisition builds for the scan.
#pragma once

#include <cstddef>
#include <cstdint>

// The kind of a table request, also the index of its state word. Values 2, 3, 5 to 8, 10
// and 11 are accepted as requests and do nothing.
enum SIRequestType : int {
    SI_REQ_PAT = 0,       // PAT, then (on the same thread) all PMTs, then the SDT
    SI_REQ_CAT = 1,       // CAT through the section-filter service
    SI_REQ_SDT = 4,       // SDT
    SI_REQ_TOT = 9,       // TOT through the section-filter service
    SI_REQ_PMT = 12,      // state word of the PMT step (as a request: does nothing)
    SI_REQ_PROGRAMS = 13, // state word of the service-table thread (not a request)
};

// One state word per SIRequestType value.
inline constexpr int kSiStateWords = 14;

enum SITableState : int {
    SI_STATE_DONE = 0,
    SI_STATE_PENDING = 1,
    SI_STATE_RUNNING = 2,
    SI_STATE_FAILED = 3,
};

// The most service rows one transponder gives.
inline constexpr int kSiMaxServiceEntries = 255;
inline constexpr std::size_t kSiServiceNameBytes = 50;

// One service found on the transport stream (76 bytes, copied by value). A service with
// several MPEG audio streams gives one row per audio stream, all else equal.
struct SIServiceEntry {
    char name[kSiServiceNameBytes];  // Windows-1252 as the PSI parser gives it, NUL-terminated, at most 49 bytes
    std::uint8_t freeCaMode;         // the SDT's free_CA_mode: 0 free, 1 scrambled
    std::int32_t serviceId;          // the PAT's program number
    std::int32_t videoPid;           // 0 when none, as are the other PIDs
    std::int32_t audioPid;           // MPEG audio
    std::int32_t teletextPid;        // stream type 0x06 as the PSI parser reports it
    std::int32_t ac3Pid;             // stream type 0x99 as the PSI parser reports it
    std::int32_t dataPid;
};
static_assert(sizeof(SIServiceEntry) == 76);
static_assert(offsetof(SIServiceEntry, freeCaMode) == 50);
static_assert(offsetof(SIServiceEntry, serviceId) == 52);
static_assert(offsetof(SIServiceEntry, videoPid) == 56);
static_assert(offsetof(SIServiceEntry, audioPid) == 60);
static_assert(offsetof(SIServiceEntry, teletextPid) == 64);
static_assert(offsetof(SIServiceEntry, ac3Pid) == 68);
static_assert(offsetof(SIServiceEntry, dataPid) == 72);
