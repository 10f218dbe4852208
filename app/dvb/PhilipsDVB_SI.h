// The service-information side of the digital-TV engine: one object per DVB facade
// (CPhilipsDVB::m_pSI), created by the facade's constructor.
//
// For the DVB scan it reads the PAT, the PMTs and the SDT of the tuned transponder through
// the table interface of the graph's PSI parser (CPhilipsDVB::m_pFilterGraph), on short-lived
// request threads (at most 10 at a time, counted by a semaphore), and builds the table of
// services on a separate programs thread. The scan starts it with StartScan and polls the
// state words; CPhilipsDVB::SetChannel stops everything first with StopAll. CAT and TOT
// requests go through a section-filter service; the program's service is a placeholder that
// never delivers a section, so they end by time-out.
//
// Request chain of a scan: the PAT thread polls the PAT (every 100 ms, up to 27 s), then the
// PMTs (30 ms, up to 6 s), then the SDT; a second request polls the SDT by itself (50 ms, up
// to 15 s) and whichever of the two finds the other running leaves the SDT to it. The
// programs thread waits (300 ms steps, up to 30 s) until PAT, PMT and SDT are done and
// builds the service rows from them; without an SDT it names the services by kind
// ("Video Channel %d", "Audio Channel %d", "Data Channel %d").
//
// Stopping: StopAll raises the abort event and keeps it raised until every request thread
// has ended (PAT, PMT and SDT polling run to their own end; CAT and TOT waits end at once)
// and the programs thread has ended, so no thread can miss it; then it lowers it again for
// the next scan.
//
// Threads: StartScan, StopAll and GetPrograms may be called from any thread (the scan worker,
// the UI thread through SetChannel); they are serialised with one another and block while
// they wait (a UI thread that waits still shows the request threads' message boxes). The
// readers (GetTableState and the service table) may be called from any thread at any time;
// the service table is meaningful once the SI_REQ_PROGRAMS state is SI_STATE_DONE.
#pragma once

#include "common/SiTypes.h"
#include "platform/com/Com.h"
#include "platform/core/Sync.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPhilipsDVB;
class CPhilipsDVB_SI;
struct IPsiTableInfo;

// The waits and limits of the acquisition. The defaults are the program's; tests shorten them.
struct SiTimings {
    DWORD semaphoreWaitMs = 100;        // AquireTable's wait for a free slot; each StopAll pass
    DWORD stopAllPauseMs = 50;          // after each StopAll pass, and once more at its end
    DWORD patPollMs = 100;
    int patRetries = 270;
    DWORD pmtPollMs = 30;
    int pmtRetries = 200;
    DWORD sdtPollMs = 50;
    int sdtRetries = 300;
    DWORD programsWaitMs = 300;         // the programs thread's wait for the abort event
    int programsWaits = 100;
    DWORD programsRestartWaitMs = 2000; // GetPrograms' second chance for the previous thread
    DWORD destructorCheckMs = 10;
    int destructorChecks = 100;
};

// Result of a section-filter operation whose filter is still busy: DeleteFilter is retried.
inline constexpr int kSectionFilterBusy = 21;
inline constexpr int kSiSectionSlots = 10;

// Section filters on a PID for the CAT and TOT requests. A filter delivers each matching
// section by calling (owner->*callback)(slot, data, length) from any thread.
class ISectionFilterService {
public:
    using DataCallback = void (CPhilipsDVB_SI::*)(int slot, const std::uint8_t* data, int length);
    virtual ~ISectionFilterService() = default;
    // 0 with a slot index from 0 to kSiSectionSlots - 1 in `slot`, or a failure code.
    virtual int CreateFilter(CPhilipsDVB_SI* owner, int* slot, DataCallback callback, int pid, int tableId,
                             int mask) = 0;
    // 0, kSectionFilterBusy while the filter cannot be deleted yet, or a failure code.
    virtual int DeleteFilter(int slot) = 0;
};

// The program's section-filter service: creating a filter succeeds and hands out a free
// slot, but no section is ever delivered.
class CSectionFilterService final : public ISectionFilterService {
public:
    int CreateFilter(CPhilipsDVB_SI* owner, int* slot, DataCallback callback, int pid, int tableId, int mask) override;
    int DeleteFilter(int slot) override;

private:
    std::mutex m_Lock;
    std::array<bool, kSiSectionSlots> m_bInUse{};
};

// What AquireTable hands to a request thread; the thread frees it.
struct SIRequest {
    CPhilipsDVB_SI* owner = nullptr;
    std::int32_t type = 0;
    std::int32_t timeoutMs = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::uint8_t param3 = 0;
    std::uint8_t param4 = 0;
};

// The conditional access descriptors of the CAT.
inline constexpr int kSiMaxCaDescriptors = 32;
struct SICatTable {
    struct CaEntry {
        std::int32_t caSystemId = 0;
        std::int32_t caPid = 0;
    };
    std::int32_t count = 0;
    std::array<CaEntry, kSiMaxCaDescriptors> entries{};
};

// The TOT: its UTC time and the first entry of its first local time offset descriptor.
struct SITotTable {
    std::int32_t year = 0;  // UTC, plain numbers
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    char countryCode[4] = {};  // ISO 3166 alpha-3
    std::int32_t regionId = 0;
    std::int32_t polarity = 0;  // 0: local time is ahead of UTC, 1: behind
    std::int32_t offsetMinutes = 0;
    std::int32_t changeYear = 0;  // time of change, UTC
    std::int32_t changeMonth = 0;
    std::int32_t changeDay = 0;
    std::int32_t changeHour = 0;
    std::int32_t changeMinute = 0;
    std::int32_t changeSecond = 0;
    std::int32_t nextOffsetMinutes = 0;
};

class CPhilipsDVB_SI {
public:
    explicit CPhilipsDVB_SI(CPhilipsDVB* owner, const SiTimings& timings = SiTimings{});
    // Stops every request and ends the programs thread before anything is freed.
    virtual ~CPhilipsDVB_SI();
    CPhilipsDVB_SI(const CPhilipsDVB_SI&) = delete;
    CPhilipsDVB_SI& operator=(const CPhilipsDVB_SI&) = delete;

    // StopAll, every state word pending, then the PAT (10 s), CAT (10 s), TOT (30 s) and SDT
    // (10 s) requests and the programs thread. Returns 0.
    int StartScan();
    // Returns when every request thread and the programs thread have ended, with every
    // state word pending; returns 0. Idle, it returns after two pauses (about 100 ms).
    int StopAll();
    // Takes a request slot (waiting at most 100 ms) and starts a request thread for `type`
    // (an SIRequestType): 0 when started, 10 when no slot came free, 11 without a semaphore,
    // 12 when no thread could be started.
    int AquireTable(int type, int timeoutMs, int param1 = 0, int param2 = 0, std::uint8_t param3 = 0,
                    std::uint8_t param4 = 0);
    // Starts the programs thread; when the previous one still runs after a second chance
    // of 2 s, says so in a message box and starts none. Returns 0.
    int GetPrograms();
    // Checks one section of `length` bytes: 0 with its table id, section-syntax and private
    // indicators and section length handed out (each out pointer may be null); 10 for no
    // section or 2 bytes or less; 12 for a section length beyond the table's limit (4093
    // for the EIT tables 0x4E-0x6F, 1021 otherwise), beyond the buffer, or too short to hold
    // its CRC; 13 when a section with the syntax indicator fails its CRC-32/MPEG-2. Any thread.
    static int CheckTable(const std::uint8_t* section, int length, int* tableId, int* syntaxIndicator,
                          int* privateIndicator, int* sectionLength);
    // The section-filter service's delivery: keeps a copy of the section in the slot and
    // wakes the request waiting on it. Any thread.
    void OnSectionData(int slot, const std::uint8_t* data, int length);

    // ---- Results, any thread --------------------------------------------------------
    // The SITableState of a table kind (pending for a value out of range).
    int GetTableState(int type);
    // The PAT's transport stream id (0 before a PAT was read).
    int GetTransportStreamId();
    // The provider of the first SDT service that names one, as UTF-8 (or "Unknown
    // Channel%d" when the services were named without an SDT).
    std::string GetProviderName();
    int GetServiceCount();
    // Row `index` of the service table; false when out of range.
    bool GetServiceEntry(int index, SIServiceEntry* entry);
    // The rows of the service table, in order.
    std::vector<SIServiceEntry> GetServiceEntries();
    SICatTable GetCatTable();
    SITotTable GetTotTable();
    CPhilipsDVB* GetOwner() const { return m_pOwner; }

    // Replaces the section-filter service (not owned; null: the program's placeholder).
    // Only while no request runs.
    void SetSectionFilterService(ISectionFilterService* service);

    // A watcher of the state words (tests): called each time the lock that guards them is
    // released, after the release, on the thread that held it, with the words as they stood.
    // Set it only while no request runs; null removes it.
    using StateObserver = std::function<void(const std::array<int, kSiStateWords>& states)>;
    void SetStateObserver(StateObserver observer);

    // Table limits.
    static constexpr int kMaxPrograms = 255;
    static constexpr int kMaxStreamsPerProgram = 20;
    static constexpr int kMaxSdtServices = 255;
    static constexpr int kRequestThreads = 10;

private:
    struct PatRow {
        std::int32_t programNumber = 0;
        std::int32_t pmtPid = 0;
    };
    struct PmtRow {
        std::int32_t streamType = 0;
        std::int32_t pid = 0;
    };
    struct PmtBlock {
        std::int32_t programNumber = 0;
        std::uint8_t streamCount = 0;
        std::array<PmtRow, kMaxStreamsPerProgram> rows{};
        bool valid = false;
    };
    struct SdtRow {
        std::int32_t serviceId = 0;
        char providerName[50] = {};  // Windows-1252, as the parser gives it
        char serviceName[53] = {};
        std::uint8_t freeCaMode = 0;
    };
    struct SectionSlot {
        std::mutex lock;
        std::vector<std::uint8_t> buffer;
        platform::Event event{platform::EventReset::Auto};
    };
    struct SectionRequest;
    static const SectionRequest kCatSectionRequest;
    static const SectionRequest kTotSectionRequest;

    static DWORD SIRequestThread(SIRequest* request);
    static DWORD ProgramsThread(CPhilipsDVB_SI* self);

    int AquirePATExt();
    int AquirePMTExt();
    int AquireSDTExt();
    // The SDT acquisition once its state word says running.
    int ReadSdt();
    int AquireCAT(int timeoutMs);
    int AquireTOT(int timeoutMs);
    int AquireSection(const SectionRequest& request, int timeoutMs);
    bool ParseCat(const std::uint8_t* section, int sectionLength);
    bool ParseTot(const std::uint8_t* section, int sectionLength);

    void RunPrograms();
    // Both run with m_Mutex held.
    void BuildEntriesFromSdt();
    void BuildEntriesWithoutSdt();
    void AddEntryLocked(const SIServiceEntry& entry);

    // Under m_Mutex: false (with `inProgressLine` written, when given) when the state word
    // already says running; otherwise marks it running.
    bool BeginAcquisition(int type, const char* inProgressLine);
    bool BeginAcquisitionLocked(int type, const char* inProgressLine);
    void SetState(int type, int state);
    void SetAllStates(int state);
    // The table interface of the current graph's PSI parser (null when there is none).
    static ComPtr<IPsiTableInfo> QueryTableInfo();
    int StopAllLocked();
    ISectionFilterService& SectionFilters();

    CPhilipsDVB* m_pOwner;
    const SiTimings m_Timings;

    // Serialises StartScan, StopAll, GetPrograms and the destructor; waited on like any
    // platform object, so a waiting UI thread still shows message boxes.
    platform::Mutex m_ControlMutex;
    std::shared_ptr<platform::Semaphore> m_pThreadSemaphore;
    platform::Event m_AbortEvent{platform::EventReset::Manual};
    std::array<SectionSlot, kSiSectionSlots> m_Slots;
    CSectionFilterService m_PlaceholderFilters;
    ISectionFilterService* m_pSectionFilters = nullptr;
    platform::Thread m_ProgramsThread;

    // The lock of the state words and the results below; never held across a wait. It hands
    // the state words to the observer, when there is one, as it is released.
    class StateMutex {
    public:
        explicit StateMutex(CPhilipsDVB_SI& owner) : m_Owner(owner) {}
        void lock() { m_Lock.lock(); }
        void unlock();

    private:
        CPhilipsDVB_SI& m_Owner;
        std::mutex m_Lock;
    };
    StateObserver m_StateObserver;

    // Guards the state words and the results below.
    StateMutex m_Mutex{*this};
    std::array<int, kSiStateWords> m_nState{};

    // Written by the request threads while their state word says running, read after it
    // says done.
    std::int32_t m_nTransportStreamId = 0;
    int m_nPatRows = 0;
    std::array<PatRow, kMaxPrograms> m_PatRows{};
    std::array<PmtBlock, kMaxPrograms> m_PmtBlocks{};
    std::int32_t m_nSdtValue = 0;
    int m_nSdtRows = 0;
    std::array<SdtRow, kMaxSdtServices> m_SdtRows{};
    SICatTable m_CatTable;
    SITotTable m_TotTable;

    // The result for the scan, written by the programs thread.
    char m_szProviderName[52] = {};  // Windows-1252, as the parser gave it
    int m_nServiceCount = 0;
    std::array<SIServiceEntry, kSiMaxServiceEntries> m_ServiceEntries{};
};
