/*
 * Collects the service information of one transport stream and turns it into a table of services.
 * PAT, PMT and SDT are polled from the PSI parser in the filter graph, while CAT and TOT arrive as
 * raw sections through a section filter and are checked and parsed here. StartScan ends earlier
 * work, starts one thread per request and then the programs thread, which waits until PAT, PMT and
 * SDT are done and joins their rows. The PAT step runs the PMT step on its own thread, and that in
 * turn reads the SDT. The state words under m_Mutex tell the threads how far each table is; the
 * control mutex keeps starting and stopping apart, and the abort event together with the semaphore
 * lets StopAll wait for the threads to end.
 */
#include "app/dvb/PhilipsDVB_SI.h"

#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/MpegCrc32.h"
#include "app/dvb/PhilipsDVB.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/outside/PsiParserApi.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// ---- Results ------------------------------------------------------------------------------

// Nothing was done because another acquisition of the same table is running.
constexpr int kResultInProgress = 0;
// Has the same value as kResultInProgress, so the number alone does not tell a finished step from
// one that found another running; the state word does.
constexpr int kResultOk = 0;
constexpr int kResultNoPat = 1;
constexpr int kResultNoPmt = 2;
constexpr int kResultNoSdt = 5;
constexpr int kResultSectionTimeout = 8;
constexpr int kResultNoTableInterface = 10;
constexpr int kResultSectionAborted = 11;

// Results of AquireTable. Their numbers overlap with the kResult and kCheck sets, so a code means
// something only together with the function that returned it.
constexpr int kAquireNoSlot = 10;
constexpr int kAquireNoSemaphore = 11;
constexpr int kAquireNoThread = 12;

// Results of CheckTable; a success is 0.
constexpr int kCheckNoSection = 10;
constexpr int kCheckLength = 12;
constexpr int kCheckCrc = 13;

// Counts the calls in all, the first one included, so a filter that stays busy cannot hold its
// request thread for ever.
constexpr int kDeleteFilterAttempts = 10;

// ---- Sections -----------------------------------------------------------------------------

constexpr int kSectionHeaderBytes = 3;   // table id and the 16 bits that end in the section length
constexpr int kMinSectionBufferBytes = 3;
constexpr int kCrcBytes = 4;
constexpr int kEitMaxSectionLength = 4093;    // sections of up to 4096 bytes
constexpr int kOtherMaxSectionLength = 1021;  // sections of up to 1024 bytes
constexpr int kEitFirstTableId = 0x4E;        // event information, present/following and schedule
constexpr int kEitLastTableId = 0x6F;
// These three masks apply to the second byte of a section. With the bytes 0x70 0x1A the syntax bit
// is clear and the length is 0x01A, which is 26.
constexpr std::uint8_t kSyntaxIndicatorBit = 0x80;
constexpr std::uint8_t kPrivateIndicatorBit = 0x40;
constexpr std::uint8_t kSectionLengthHighMask = 0x0F;
constexpr int kByteBits = 8;

constexpr int kCatPid = 0x0001;
constexpr int kCatTableId = 0x01;
constexpr int kTotPid = 0x0014;
constexpr int kTotTableId = 0x73;
// All eight bits of the table id have to match.
constexpr int kFullTableIdMask = 0xFF;
// A TOT with one local time offset entry: 5 bytes of UTC time, the loop length, one
// descriptor of 2 + 13 bytes and the CRC make a section length of 26.
constexpr int kTotMaxSectionLength = 26;

constexpr int kCatDescriptorsOffset = 8;   // after the long section header
constexpr std::uint8_t kCaDescriptorTag = 0x09;
// Two bytes of CA system id and two that hold the PID; private data after them is skipped by its
// length.
constexpr int kCaDescriptorMinBytes = 4;
constexpr std::uint8_t kPidHighMask = 0x1F;

// Offsets from the start of the section: the UTC time fills bytes 3 to 7, the loop length bytes 8
// and 9, and the descriptors start at 10.
constexpr int kTotUtcOffset = 3;
constexpr int kTotLoopLengthOffset = 8;
constexpr int kTotDescriptorsOffset = 10;
constexpr std::uint8_t kLocalTimeOffsetTag = 0x58;
// The entry is 3 bytes of country code, 1 of region and polarity, 2 of offset, 5 of change time
// and 2 of next offset. The kLto offsets below count from the start of the entry.
constexpr int kLocalTimeOffsetEntryBytes = 13;
constexpr int kCountryCodeBytes = 3;
constexpr int kRegionShift = 2;
constexpr std::uint8_t kPolarityMask = 0x01;
constexpr int kLtoOffsetAt = 4;
constexpr int kLtoChangeAt = 6;
constexpr int kLtoNextOffsetAt = 11;
constexpr int kDescriptorHeaderBytes = 2;

constexpr int kMinutesPerHour = 60;

std::uint16_t Be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << kByteBits) | p[1]);
}

std::uint32_t Be32(const std::uint8_t* p)
{
    // The cast comes before the shift because a 16-bit value is promoted to int, and moving a set
    // top bit up by 16 would overflow it.
    return (static_cast<std::uint32_t>(Be16(p)) << (2 * kByteBits)) | Be16(p + 2);
}

// Each half of the byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int Bcd(std::uint8_t value)
{
    constexpr int kDigitBits = 4;
    constexpr std::uint8_t kDigitMask = 0x0F;
    constexpr int kDecimal = 10;
    return (value >> kDigitBits) * kDecimal + (value & kDigitMask);
}

bool IsEitTableId(int tableId)
{
    return tableId >= kEitFirstTableId && tableId <= kEitLastTableId;
}

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The date of a Modified Julian Date, converted as EN 300 468 (annex C) does.
Date DateOfMjd(int mjd)
{
    constexpr double kYearBase = 15078.2;
    constexpr double kDaysPerYear = 365.25;
    constexpr double kMonthBase = 14956.1;
    constexpr double kDaysPerMonth = 30.6001;
    constexpr int kDayBase = 14956;
    constexpr int kJanuaryOfNextYear = 14;
    constexpr int kFebruaryOfNextYear = 15;
    constexpr int kMonthsPerYear = 12;
    constexpr int kYearOrigin = 1900;
    // The formula counts a year from March to February, so January and February come out as months
    // 14 and 15 of the year before. The casts cut off the fraction, and the formula depends on
    // that. For 51544, y is 99 and m is 14, and the day is 51544 - 14956 - 36159 - 428 = 1.
    const int y = static_cast<int>((mjd - kYearBase) / kDaysPerYear);
    const int m = static_cast<int>((mjd - kMonthBase - static_cast<int>(y * kDaysPerYear)) / kDaysPerMonth);
    Date d;
    d.day = mjd - kDayBase - static_cast<int>(y * kDaysPerYear) - static_cast<int>(m * kDaysPerMonth);
    // Moves January and February into the year they belong to. In the same example k is 1, so the
    // year is 1900 + 99 + 1 = 2000 and the month is 14 - 1 - 12 = 1: the first of January 2000.
    const int k = (m == kJanuaryOfNextYear || m == kFebruaryOfNextYear) ? 1 : 0;
    d.year = kYearOrigin + y + k;
    d.month = m - 1 - k * kMonthsPerYear;
    return d;
}

// ---- Stream classes -----------------------------------------------------------------------

enum class StreamClass : std::uint8_t { Data, Video, Audio, Ignored, Teletext, Ac3 };

// One entry for each value of an 8-bit stream type.
constexpr int kStreamTypes = 256;

// Stream types as the PSI parser reports them: MPEG-1/2 video, MPEG-1/2 audio, private
// sections and DSM-CC (ignored), teletext (0x06) and AC-3 (0x99); everything else is data.
constexpr std::array<StreamClass, kStreamTypes> MakeStreamClasses()
{
    std::array<StreamClass, kStreamTypes> classes{};
    classes.fill(StreamClass::Data);
    classes[0x01] = StreamClass::Video;
    classes[0x02] = StreamClass::Video;
    classes[0x03] = StreamClass::Audio;
    classes[0x04] = StreamClass::Audio;
    classes[0x05] = StreamClass::Ignored;
    classes[0x07] = StreamClass::Ignored;
    classes[0x06] = StreamClass::Teletext;
    classes[0x99] = StreamClass::Ac3;
    return classes;
}

constexpr std::array<StreamClass, kStreamTypes> kStreamClasses = MakeStreamClasses();

// The parser hands the type over in a wider signed integer, so values outside the table are caught
// before they are used as an index and count as data.
StreamClass ClassOf(std::int32_t streamType)
{
    if (streamType < 0 || streamType >= kStreamTypes)
        return StreamClass::Data;
    return kStreamClasses[static_cast<std::size_t>(streamType)];
}

// ---- Lines and boxes ----------------------------------------------------------------------

constexpr const char* kNoSlotLine = "CPhilipsDVB_SI::AquireTable(): Timeout getsemafore. No more threads available!";
constexpr const char* kNoSemaphoreLine = "CPhilipsDVB_SI::AquireTable(): Thread-Semaphore not valid!";
constexpr const char* kNoThreadLine = "CPhilipsDVB_SI::AquireTable(): Cannot start thread!";
constexpr const char* kComLine = "PSI-Thread: Cannot initialize COM library\n";
constexpr const char* kPatInProgressLine = "CPhilipsDVB_SI::AquirePATExt(): InProgress - Filter already running!";
constexpr const char* kPmtInProgressLine = "CPhilipsDVB_SI::AquirePMTExt(): InProgress - Filter already running!";
constexpr const char* kSdtInProgressLine = "CPhilipsDVB_SI::AquireSDTExt(): InProgress - Filter already running!";
constexpr const char* kPatInterfaceBox = "CPhilipsDVB_SI::AquirePATExt(): Query Interface Error!";
constexpr const char* kPmtInterfaceBox = "CPhilipsDVB_SI::AquirePMTExt(): Query Interface Error";
constexpr const char* kSdtInterfaceBox = "CPhilipsDVB_SI::AquireSDTExt(): Query Interface Error";
constexpr const char* kPatNotReadyLine = "CPhilipsDVB_SI::AquirePATExt(): PAT not ready";
// Used twice by GetPrograms: as a debug line and as the text of the box.
constexpr const char* kProgramsRunningBox = "CPhilipsDVB_SI::GetPrograms: Thread is still running (2nd check)!";
constexpr const char* kCheckNullLine = "CPhilipsDVB_SI::CheckTable(): Null-Pointer or bufferlength to small!";
constexpr const char* kCheckEitLengthLine = "CPhilipsDVB_SI::CheckTable(): Section length exeeds 4096 for EIT!";
constexpr const char* kCheckLengthLine = "CPhilipsDVB_SI::CheckTable(): length exeeds 1024";
constexpr const char* kCheckBufferLine = "CPhilipsDVB_SI::CheckTable(): Section length exeeds buffer length!";
constexpr const char* kCheckNoCrcLine = "CPhilipsDVB_SI::CheckTable(): Section length too short for its CRC!";
constexpr const char* kCheckCrcLine = "CPhilipsDVB_SI::CheckTable(): CRCError!";
constexpr const char* kTotCrcLine = "CPhilipsDVB_SI::AquireTOT(): CRCError!";

// The number put into these three names is the program number.
constexpr const char* kVideoChannelName = "Video Channel %d";
constexpr const char* kAudioChannelName = "Audio Channel %d";
constexpr const char* kDataChannelName = "Data Channel %d";
// The number put in here is the count of PAT rows, not the number of a channel.
constexpr const char* kUnknownProviderName = "Unknown Channel%d";

// Copies a NUL-terminated text field into a smaller or equal one, bytes as they are: at most
// size - 1 of them, the rest of the field zeroed.
void CopyField(char* field, std::size_t size, const char* from, std::size_t fromSize)
{
    // Zeroing the whole field first supplies the terminator, since the copy below stops one byte
    // short of the end. The size must be at least 1, or size - 1 would wrap round. The source
    // needs no terminator, because fromSize limits the search for one.
    std::memset(field, 0, size);
    std::memcpy(field, from, std::min(strnlen(from, fromSize), size - 1));
}

// Writes ASCII text (the names made up for services without an SDT) into a field.
void CopyAscii(char* field, std::size_t size, const std::string& text)
{
    CopyField(field, size, text.c_str(), text.size() + 1);
}

}  // namespace

// What distinguishes the CAT request from the TOT request.
struct CPhilipsDVB_SI::SectionRequest {
    // Index of the table's state word; AquireSection also chooses the parser by it.
    int type;
    int pid;
    int tableId;
    const char* inProgressLine;  // null: none is written
    const char* createFailedLine;
    const char* timeoutLine;
    const char* deleteFailedLine;
};

// ---- The placeholder section-filter service ---------------------------------------------------

int CSectionFilterService::CreateFilter(CPhilipsDVB_SI*, int* slot, DataCallback, int, int, int)
{
    // Only reserves a number: the callback, PID and table id are ignored and no section is ever
    // delivered. An acquisition that runs on this service therefore ends by its time-out or by the
    // abort event.
    constexpr int kNoFreeSlot = 1;
    if (!slot)
        return kNoFreeSlot;
    // The CAT and TOT requests run on threads of their own and may ask for a slot at the same
    // moment.
    std::scoped_lock lock(m_Lock);
    for (int i = 0; i < kSiSectionSlots; ++i) {
        if (!m_bInUse[static_cast<std::size_t>(i)]) {
            m_bInUse[static_cast<std::size_t>(i)] = true;
            *slot = i;
            return 0;
        }
    }
    return kNoFreeSlot;
}

// Reports success whatever the slot, so the retry loop in AquireSection is not entered for this
// service. Freeing a slot twice or passing a number out of range changes nothing.
int CSectionFilterService::DeleteFilter(int slot)
{
    std::scoped_lock lock(m_Lock);
    if (slot >= 0 && slot < kSiSectionSlots)
        m_bInUse[static_cast<std::size_t>(slot)] = false;
    return 0;
}

// ---- Life -------------------------------------------------------------------------------------

CPhilipsDVB_SI::CPhilipsDVB_SI(CPhilipsDVB* owner, const SiTimings& timings)
    : m_pOwner(owner),
      m_Timings(timings),
      m_pThreadSemaphore(std::make_shared<platform::Semaphore>(kRequestThreads, kRequestThreads))
{
    // No table reads as done until an acquisition has finished it.
    m_nState.fill(SI_STATE_PENDING);
}

// Blocks until the request threads and the programs thread have ended, because both work on the
// members of this object. It must not run on one of those threads, which would then wait for
// itself.
CPhilipsDVB_SI::~CPhilipsDVB_SI()
{
    platform::WaitForSingleObject(m_ControlMutex, INFINITE);
    StopAllLocked();
    // StopAll has ended the programs thread; the bounded check and the join below make sure
    // of it before the tables go.
    if (m_ProgramsThread.Started()) {
        for (int i = 0; i < m_Timings.destructorChecks && m_ProgramsThread.IsRunning(); ++i)
            platform::Sleep(m_Timings.destructorCheckMs);
        platform::WaitForSingleObject(m_ProgramsThread.Handle(), INFINITE);
    }
    m_ControlMutex.Release();
}

// ---- Scan control -----------------------------------------------------------------------------

int CPhilipsDVB_SI::StartScan()
{
    // The CAT and TOT steps use the time-out they are given. The PAT and SDT steps are limited by
    // the retry counts and pauses in m_Timings.
    constexpr int kPatTimeoutMs = 10000;
    constexpr int kCatTimeoutMs = 10000;
    constexpr int kTotTimeoutMs = 30000;
    constexpr int kSdtTimeoutMs = 10000;
    constexpr std::uint8_t kSdtParameter = 42;
    platform::WaitForSingleObject(m_ControlMutex, INFINITE);
    // Earlier threads must have ended before new ones start, or two scans would write the same
    // rows.
    StopAllLocked();
    SetAllStates(SI_STATE_PENDING);
    // The requests run side by side and StartScan does not wait for their results; callers follow
    // them through the state words. A request that cannot be started leaves its word pending.
    AquireTable(SI_REQ_PAT, kPatTimeoutMs);
    AquireTable(SI_REQ_CAT, kCatTimeoutMs);
    AquireTable(SI_REQ_TOT, kTotTimeoutMs);
    // The PMT step reads the SDT as well. Whichever comes first sets the state word to running,
    // and the other one leaves the table to it.
    AquireTable(SI_REQ_SDT, kSdtTimeoutMs, 0, 0, kSdtParameter);
    // GetPrograms takes the control mutex again on this thread, so the mutex has to let its owner
    // in a second time, and each take needs its own release.
    GetPrograms();
    m_ControlMutex.Release();
    return 0;
}

// Returns after the request and programs threads have ended, so neither kind of thread may call
// it.
int CPhilipsDVB_SI::StopAll()
{
    platform::WaitForSingleObject(m_ControlMutex, INFINITE);
    const int result = StopAllLocked();
    m_ControlMutex.Release();
    return result;
}

// The caller holds the control mutex, so no new scan can start threads while this one waits. The
// polling loops for PAT, PMT and SDT do not look at the abort event; a stop during one of them
// lasts until the loop has finished or used up its retries.
int CPhilipsDVB_SI::StopAllLocked()
{
    // The abort event stays raised until every thread that watches it has ended: a thread
    // that is busy between two of its waits still finds it raised at its next one.
    m_AbortEvent.Set();
    if (m_pThreadSemaphore) {
        bool allFree = false;
        while (!allFree) {
            // Counts the free slots by taking one and giving it back, since Release reports the
            // count from just before. With 4 slots and no thread running, taking one leaves 3 and
            // Release reports 3, which is 4 - 1. A lower number means that a request is still
            // running, and a wait that timed out leaves -1, so the loop goes round again.
            LONG previous = -1;
            if (platform::WaitForSingleObject(*m_pThreadSemaphore, m_Timings.semaphoreWaitMs) == WAIT_OBJECT_0)
                m_pThreadSemaphore->Release(1, &previous);
            allFree = previous == kRequestThreads - 1;
            platform::Sleep(m_Timings.stopAllPauseMs);
        }
    }
    // The programs thread holds no slot of the semaphore and has to be waited for by its handle.
    if (m_ProgramsThread.Started())
        platform::WaitForSingleObject(m_ProgramsThread.Handle(), INFINITE);
    m_AbortEvent.Reset();
    platform::Sleep(m_Timings.stopAllPauseMs);
    // Comes after the threads have ended, so none of them can write its own result over this. It
    // also clears the running state that RunPrograms leaves behind when it is aborted; without
    // that the next programs thread would return at once.
    SetAllStates(SI_STATE_PENDING);
    return 0;
}

// The slot is taken here, on the caller's thread, and given back by the request thread. When all
// slots are busy the caller waits for at most semaphoreWaitMs and gets kAquireNoSlot.
int CPhilipsDVB_SI::AquireTable(int type, int timeoutMs, int param1, int param2, std::uint8_t param3,
                                std::uint8_t param4)
{
    if (!m_pThreadSemaphore) {
        platform::OutputDebugString(kNoSemaphoreLine);
        return kAquireNoSemaphore;
    }
    if (platform::WaitForSingleObject(*m_pThreadSemaphore, m_Timings.semaphoreWaitMs) != WAIT_OBJECT_0) {
        platform::OutputDebugString(kNoSlotLine);
        return kAquireNoSlot;
    }
    // The request belongs to the new thread as soon as that has started; if the start fails, it is
    // deleted here and the slot is given back.
    auto* request = new SIRequest{this, type, timeoutMs, param1, param2, param3, param4};
    platform::Thread thread;
    if (!thread.Start([request] { return SIRequestThread(request); }, "SI request")) {
        delete request;
        m_pThreadSemaphore->Release();
        platform::OutputDebugString(kNoThreadLine);
        return kAquireNoThread;
    }
    // The thread runs on by itself; it gives its slot back when it ends.
    return 0;
}

// Takes over the request and runs a single step on this thread. A step's result is dropped, so the
// state word is what remains of it.
DWORD CPhilipsDVB_SI::SIRequestThread(SIRequest* raw)
{
    std::unique_ptr<SIRequest> request(raw);
    CPhilipsDVB_SI* owner = request->owner;
    // The slot is given back last; after that the owner may be gone.
    const std::shared_ptr<platform::Semaphore> slots = owner->m_pThreadSemaphore;
    // COM is set up for each thread. When that fails the step runs all the same, and the flag
    // keeps CoUninitialize from being called without a matching success.
    const bool comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (!comInitialized)
        platform::OutputDebugString(kComLine);
    switch (request->type) {
    case SI_REQ_PAT:
        owner->AquirePATExt();
        break;
    case SI_REQ_CAT:
        owner->AquireCAT(request->timeoutMs);
        break;
    case SI_REQ_SDT:
        owner->AquireSDTExt();
        break;
    case SI_REQ_TOT:
        owner->AquireTOT(request->timeoutMs);
        break;
    default:
        // The other kinds are accepted and need nothing.
        break;
    }
    // The steps hold their parser interfaces in local ComPtr objects, so these are released before
    // COM is closed here.
    if (comInitialized)
        CoUninitialize();
    request.reset();
    slots->Release();
    return 0;
}

// Starts a new programs thread unless the old one is still running after a bounded wait. Both
// outcomes return 0, and a refusal shows in the debug line and the box.
int CPhilipsDVB_SI::GetPrograms()
{
    platform::WaitForSingleObject(m_ControlMutex, INFINITE);
    if (m_ProgramsThread.Started() && m_ProgramsThread.IsRunning() &&
        m_ProgramsThread.Wait(m_Timings.programsRestartWaitMs) != WAIT_OBJECT_0) {
        platform::OutputDebugString(kProgramsRunningBox);
        // The control mutex is still held while the box is open, so a StartScan or StopAll on
        // another thread waits until it is closed.
        platform::ui::MessageBox(nullptr, kProgramsRunningBox, "Error...", MB_OK | MB_ICONERROR);
        m_ControlMutex.Release();
        return 0;
    }
    // The old thread has ended by now or was never started, so its object can be replaced.
    m_ProgramsThread = platform::Thread{};
    m_ProgramsThread.Start([this] { return ProgramsThread(this); }, "SI programs");
    m_ControlMutex.Release();
    return 0;
}

// The object keeps the bare pointer and does not delete it, so the service must live as long as
// acquisitions may use it. Nothing is locked here: set it while no acquisition runs. Null selects
// the placeholder.
void CPhilipsDVB_SI::SetSectionFilterService(ISectionFilterService* service)
{
    m_pSectionFilters = service;
}

// Threads read the observer whenever they unlock, without a lock of its own, so it has to be in
// place before they start.
void CPhilipsDVB_SI::SetStateObserver(StateObserver observer)
{
    m_StateObserver = std::move(observer);
}

// Each unlock reports the state words, whether or not they changed.
void CPhilipsDVB_SI::StateMutex::unlock()
{
    if (!m_Owner.m_StateObserver) {
        m_Lock.unlock();
        return;
    }
    // Copied while the lock is held, so the observer gets a consistent set. It is called after the
    // release, on the thread that unlocked. Two threads that unlock close together may therefore
    // report in either order, and an observer that takes this lock itself would be called again
    // from within its own call.
    const auto states = m_Owner.m_nState;
    m_Lock.unlock();
    m_Owner.m_StateObserver(states);
}

ISectionFilterService& CPhilipsDVB_SI::SectionFilters()
{
    return m_pSectionFilters ? *m_pSectionFilters : m_PlaceholderFilters;
}

// ---- State words ------------------------------------------------------------------------------

bool CPhilipsDVB_SI::BeginAcquisition(int type, const char* inProgressLine)
{
    std::scoped_lock lock(m_Mutex);
    return BeginAcquisitionLocked(type, inProgressLine);
}

// Testing and setting happen under one hold of m_Mutex, which the caller has, so two threads
// cannot both begin the same table. A table that is done or failed may be read again.
bool CPhilipsDVB_SI::BeginAcquisitionLocked(int type, const char* inProgressLine)
{
    int& state = m_nState[static_cast<std::size_t>(type)];
    if (state == SI_STATE_RUNNING) {
        if (inProgressLine)
            platform::OutputDebugString(inProgressLine);
        return false;
    }
    state = SI_STATE_RUNNING;
    return true;
}

void CPhilipsDVB_SI::SetState(int type, int state)
{
    std::scoped_lock lock(m_Mutex);
    m_nState[static_cast<std::size_t>(type)] = state;
}

void CPhilipsDVB_SI::SetAllStates(int state)
{
    std::scoped_lock lock(m_Mutex);
    m_nState.fill(state);
}

// A type out of range reads as pending instead of reaching outside the array.
int CPhilipsDVB_SI::GetTableState(int type)
{
    if (type < 0 || type >= kSiStateWords)
        return SI_STATE_PENDING;
    std::scoped_lock lock(m_Mutex);
    return m_nState[static_cast<std::size_t>(type)];
}

// ---- PAT, PMT, SDT ----------------------------------------------------------------------------

ComPtr<IPsiTableInfo> CPhilipsDVB_SI::QueryTableInfo()
{
    // The graph is published by another thread, so the pointer is loaded atomically. The load
    // takes no hold on the graph, which must stay alive until the query below has returned.
    CBDAFilterGraph* graph = std::atomic_ref<CBDAFilterGraph*>(CPhilipsDVB::m_pFilterGraph).load();
    IBaseFilter* parser = graph ? graph->GetPsiParser() : nullptr;
    ComPtr<IPsiTableInfo> info;
    if (!parser || FAILED(parser->QueryInterface(IID_PPV_ARGS(&info))))
        return nullptr;
    return info;
}

// Asks the parser to collect the PAT, polls until it is ready and copies its programs into rows,
// then carries on with the PMT step on the same thread. The request thread's slot thus stays taken
// until the whole chain has ended.
int CPhilipsDVB_SI::AquirePATExt()
{
    if (!BeginAcquisition(SI_REQ_PAT, kPatInProgressLine))
        return kResultInProgress;
    const ComPtr<IPsiTableInfo> info = QueryTableInfo();
    if (!info) {
        platform::ui::MessageBox(nullptr, kPatInterfaceBox, nullptr, MB_OK);
        return kResultNoTableInterface;
    }
    // The rows are cleared and filled without m_Mutex. The state word is running meanwhile, and
    // RunPrograms builds its table after it has seen the word done.
    m_nPatRows = 0;
    m_PatRows.fill(PatRow{});
    info->StartPatCollection();
    for (int retries = 0;;) {
        LONG ready = 0;
        info->IsPatReady(&ready);
        if (ready)
            break;
        // The first poll comes before any pause, so patRetries polls have patRetries - 1 pauses
        // between them: with 3 retries it gives up after the third poll and two pauses.
        if (++retries >= m_Timings.patRetries) {
            SetState(SI_REQ_PAT, SI_STATE_FAILED);
            platform::OutputDebugString(kPatNotReadyLine);
            return kResultNoPat;
        }
        platform::Sleep(m_Timings.patPollMs);
    }
    info->EnablePmtCollection(1);
    // The transport stream id is the PAT's own: it is kept before the PAT reads as done,
    // so that a scan that finds every table done never sees the previous one.
    LONG tsid = 0;
    info->GetTransportStreamId(&tsid);
    LONG count = 0;
    info->GetProgramCount(&count);
    int rows = 0;
    // i counts the parser's entries and rows counts the ones kept. They part as soon as an entry
    // is skipped: the programs 0, 101 and 102 become row 0 for 101 and row 1 for 102.
    for (LONG i = 0; i < count && rows < kMaxPrograms; ++i) {
        LONG programNumber = 0;
        info->GetProgramNumber(i, &programNumber);
        // Program number 0 stands for the network information table in a PAT, so its PID does not
        // lead to a PMT.
        if (programNumber == 0)
            continue;
        LONG pmtPid = 0;
        info->GetPmtPid(i, &pmtPid);
        m_PatRows[static_cast<std::size_t>(rows++)] = PatRow{programNumber, pmtPid};
    }
    {
        // The id, the row count and the done state appear together, so a reader that finds the PAT
        // done also finds its values.
        std::scoped_lock lock(m_Mutex);
        m_nTransportStreamId = tsid;
        m_nPatRows = rows;
        m_nState[SI_REQ_PAT] = SI_STATE_DONE;
    }
    AquirePMTExt();
    SetState(SI_REQ_PAT, SI_STATE_DONE);
    return kResultOk;
}

// Fills one block per PAT row, in the same order, so it needs the rows that AquirePATExt has just
// written. BuildEntriesWithoutSdt relies on the equal indexes.
int CPhilipsDVB_SI::AquirePMTExt()
{
    if (!BeginAcquisition(SI_REQ_PMT, kPmtInProgressLine))
        return kResultInProgress;
    const ComPtr<IPsiTableInfo> info = QueryTableInfo();
    if (!info) {
        platform::ui::MessageBox(nullptr, kPmtInterfaceBox, nullptr, MB_OK);
        return kResultNoTableInterface;
    }
    // Also clears the valid flags. The blocks are filled from the front without gaps, so the first
    // invalid one marks the end for BuildEntriesFromSdt.
    m_PmtBlocks.fill(PmtBlock{});
    for (int retries = 0;;) {
        LONG ready = 0;
        info->IsPmtReady(&ready);
        if (ready)
            break;
        if (++retries >= m_Timings.pmtRetries) {
            SetState(SI_REQ_PMT, SI_STATE_FAILED);
            // Undoes the switch that the PAT step turned on once the PAT was ready.
            info->EnablePmtCollection(0);
            return kResultNoPmt;
        }
        platform::Sleep(m_Timings.pmtPollMs);
    }
    info->EnableSdtCollection(1);
    const int patRows = std::min(m_nPatRows, kMaxPrograms);
    for (int i = 0; i < patRows; ++i) {
        PmtBlock& block = m_PmtBlocks[static_cast<std::size_t>(i)];
        block.programNumber = m_PatRows[static_cast<std::size_t>(i)].programNumber;
        WORD count = 0;
        info->GetStreamCount(block.programNumber, &count);
        const int rows = std::min<int>(count, kMaxStreamsPerProgram);
        // The streams are read from the last one down, so the block's first row holds the
        // program's last stream (of the first kMaxStreamsPerProgram).
        for (int n = rows - 1; n >= 0; --n) {
            // With three streams, n = 2 goes to row 0, n = 1 to row 1 and n = 0 to row 2. Classify
            // depends on this order for its choice of audio stream.
            PmtRow& row = block.rows[static_cast<std::size_t>(rows - 1 - n)];
            LONG pid = 0;
            LONG type = 0;
            info->GetStreamPid(block.programNumber, n, &pid);
            info->GetStreamType(block.programNumber, n, &type);
            row.pid = pid;
            row.streamType = type;
        }
        block.streamCount = static_cast<std::uint8_t>(rows);
        block.valid = true;
    }
    // The PMT becomes done and the SDT step begins in one go: a programs thread that looks
    // in between must not take a finished SDT that this thread is about to read again.
    bool readSdt = false;
    {
        std::scoped_lock lock(m_Mutex);
        m_nState[SI_REQ_PMT] = SI_STATE_DONE;
        readSdt = BeginAcquisitionLocked(SI_REQ_SDT, kSdtInProgressLine);
    }
    // False when the separate SDT request is reading the table at this moment; its rows then serve
    // this scan too.
    if (readSdt)
        ReadSdt();
    return kResultOk;
}

int CPhilipsDVB_SI::AquireSDTExt()
{
    if (!BeginAcquisition(SI_REQ_SDT, kSdtInProgressLine))
        return kResultInProgress;
    return ReadSdt();
}

// The caller must have set the SDT state word to running; this function moves it on to done or
// failed.
int CPhilipsDVB_SI::ReadSdt()
{
    const ComPtr<IPsiTableInfo> info = QueryTableInfo();
    if (!info) {
        platform::ui::MessageBox(nullptr, kSdtInterfaceBox, nullptr, MB_OK);
        return kResultNoTableInterface;
    }
    m_nSdtRows = 0;
    m_SdtRows.fill(SdtRow{});
    LONG ready = 0;
    // Unlike the PAT and PMT loops this one ends the same way whether the table is ready or the
    // retries are used up, because a partial SDT can still be of use.
    for (int retries = 0;;) {
        info->IsSdtReady(&ready);
        if (ready || ++retries >= m_Timings.sdtRetries)
            break;
        platform::Sleep(m_Timings.sdtPollMs);
    }
    LONG count = 0;
    info->GetServiceCount(&count);
    // After a time-out, the services the parser has gathered so far are taken as the table. The
    // step fails only if there are none.
    if (!ready) {
        info->EnableSdtCollection(0);
        if (count <= 0) {
            SetState(SI_REQ_SDT, SI_STATE_FAILED);
            return kResultNoSdt;
        }
    }
    LONG sdtValue = 0;
    info->GetOriginalNetworkId(&sdtValue);
    m_nSdtValue = sdtValue;
    // Keeps a negative count and one beyond the array out of the loop.
    const int rows = std::clamp<int>(count, 0, kMaxSdtServices);
    for (int j = 0; j < rows; ++j) {
        SdtRow& row = m_SdtRows[static_cast<std::size_t>(j)];
        info->GetProviderName(j, row.providerName);
        LONG serviceId = 0;
        info->GetServiceId(j, &serviceId);
        row.serviceId = serviceId;
        info->GetServiceName(j, row.serviceName);
        BYTE freeCaMode = 0;
        info->GetFreeCaMode(j, &freeCaMode);
        row.freeCaMode = freeCaMode;
        // The buffers are the parser's sizes; make sure of the terminators all the same.
        row.providerName[sizeof(row.providerName) - 1] = '\0';
        row.serviceName[sizeof(row.serviceName) - 1] = '\0';
    }
    // The row count was 0 while the rows were being filled and is set together with the done
    // state.
    std::scoped_lock lock(m_Mutex);
    m_nSdtRows = rows;
    m_nState[SI_REQ_SDT] = SI_STATE_DONE;
    return kResultOk;
}

// ---- CAT and TOT ------------------------------------------------------------------------------

const CPhilipsDVB_SI::SectionRequest CPhilipsDVB_SI::kCatSectionRequest{
    SI_REQ_CAT,
    kCatPid,
    kCatTableId,
    "CPhilipsDVB_SI::AquireCAT(): Filter already running!",
    "CPhilipsDVB_SI::AquireCAT(): Create Filter failed!",
    "CPhilipsDVB_SI::AquireCAT(): CAT Filter Timeout!",
    "CPhilipsDVB_SI::AquireCAT(): Unable to Delete PID Filter for CAT!",
};

const CPhilipsDVB_SI::SectionRequest CPhilipsDVB_SI::kTotSectionRequest{
    SI_REQ_TOT,
    kTotPid,
    kTotTableId,
    nullptr,
    "CPhilipsDVB_SI::AquireTOT(): Create Filter failed!",
    "CPhilipsDVB_SI::AquireTOT(): TOT Filter Timeout!",
    "CPhilipsDVB_SI::AquireTOT(): Unable to Delete PID Filter for TOT!",
};

int CPhilipsDVB_SI::AquireCAT(int timeoutMs)
{
    return AquireSection(kCatSectionRequest, timeoutMs);
}

int CPhilipsDVB_SI::AquireTOT(int timeoutMs)
{
    return AquireSection(kTotSectionRequest, timeoutMs);
}

// Reads one section through a filter: create the filter, wait for the first section, check and
// parse it, delete the filter, set the state. The first section decides; if it is rejected the
// step ends without waiting for another.
int CPhilipsDVB_SI::AquireSection(const SectionRequest& request, int timeoutMs)
{
    if (!BeginAcquisition(request.type, request.inProgressLine))
        return kResultInProgress;
    ISectionFilterService& filters = SectionFilters();
    int slot = -1;
    const int created = filters.CreateFilter(this, &slot, &CPhilipsDVB_SI::OnSectionData, request.pid,
                                             request.tableId, kFullTableIdMask);
    // A filter that could not be set up puts the table back to pending, so a later request can try
    // again.
    if (created != 0 || slot < 0 || slot >= kSiSectionSlots) {
        platform::OutputDebugString(request.createFailedLine);
        SetState(request.type, SI_STATE_PENDING);
        return kResultOk;
    }
    SectionSlot& sectionSlot = m_Slots[static_cast<std::size_t>(slot)];
    int result = kResultOk;
    // The abort event is listed first because the wait reports the lowest index that is signalled,
    // so a stop wins over a section that arrives at the same time. A negative time-out waits
    // without a limit.
    const DWORD wait = platform::WaitForMultipleObjects({&m_AbortEvent, &sectionSlot.event}, false,
                                                        timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (wait == WAIT_OBJECT_0 + 1) {
        std::vector<std::uint8_t> section;
        {
            // The filter may deliver another section at any moment, so the parsers work on a copy.
            std::scoped_lock lock(sectionSlot.lock);
            section = sectionSlot.buffer;
        }
        int tableId = 0;
        int syntax = 0;
        int sectionLength = 0;
        // A success also means that the buffer holds the whole declared length; both parsers read
        // up to that length without checking it again.
        const bool checked = CheckTable(section.data(), static_cast<int>(section.size()), &tableId, &syntax, nullptr,
                                        &sectionLength) == 0;
        bool parsed = false;
        if (checked && tableId == request.tableId) {
            // A CAT has to carry the section syntax bit and a TOT must not, so a section of the
            // wrong form is dropped even if its table id fits.
            if (request.type == SI_REQ_CAT)
                parsed = syntax != 0 && ParseCat(section.data(), sectionLength);
            else
                parsed = syntax == 0 && sectionLength <= kTotMaxSectionLength && ParseTot(section.data(), sectionLength);
        }
        result = parsed ? kResultOk : kResultSectionAborted;
    } else if (wait == WAIT_TIMEOUT) {
        platform::OutputDebugString(request.timeoutLine);
        result = kResultSectionTimeout;
    } else {
        result = kResultSectionAborted;
    }
    // The filter goes before the buffer and the event are cleared, since a live filter could fill
    // them again.
    int deleted = filters.DeleteFilter(slot);
    for (int attempt = 1; deleted == kSectionFilterBusy && attempt < kDeleteFilterAttempts; ++attempt)
        deleted = filters.DeleteFilter(slot);
    if (deleted == kSectionFilterBusy)
        platform::OutputDebugString(request.deleteFailedLine);
    // Nothing of this filter may wake the slot's next user.
    {
        std::scoped_lock lock(sectionSlot.lock);
        sectionSlot.buffer.clear();
    }
    sectionSlot.event.Reset();
    // A failure here returns the word to pending, while the PAT, PMT and SDT steps mark a table
    // that never became ready as failed.
    SetState(request.type, result == kResultOk ? SI_STATE_DONE : SI_STATE_PENDING);
    return result;
}

// Expects a section that CheckTable has accepted with the syntax bit set, so its CRC has been
// verified.
bool CPhilipsDVB_SI::ParseCat(const std::uint8_t* section, int sectionLength)
{
    SICatTable cat;
    // Index of the first CRC byte, where the descriptors must stop. A section length of 15 gives 3
    // + 15 - 4 = 14, which leaves room for one descriptor of 6 bytes at 8 to 13. For a very short
    // section the loop is not entered and the table stays empty.
    const int end = kSectionHeaderBytes + sectionLength - kCrcBytes;
    for (int at = kCatDescriptorsOffset; at + kDescriptorHeaderBytes <= end;) {
        const std::uint8_t tag = section[at];
        const int length = section[at + 1];
        const int body = at + kDescriptorHeaderBytes;
        // A descriptor that claims to reach into the CRC ends the walk; the entries found before
        // it are kept.
        if (body + length > end)
            break;
        // CA descriptors beyond the capacity of the table are passed over.
        if (tag == kCaDescriptorTag && length >= kCaDescriptorMinBytes && cat.count < kSiMaxCaDescriptors) {
            auto& entry = cat.entries[static_cast<std::size_t>(cat.count++)];
            entry.caSystemId = Be16(section + body);
            // The PID has 13 bits, and the top three bits of its first byte are not part of it:
            // 0xE1 0x23 gives 0x0123, which is 291.
            entry.caPid = ((section[body + 2] & kPidHighMask) << kByteBits) | section[body + 3];
        }
        // Moves on by at least the two header bytes, so a descriptor of length 0 cannot stall the
        // loop.
        at = body + length;
    }
    // The table is built in a local and swapped in whole, so GetCatTable cannot return a
    // half-filled one.
    std::scoped_lock lock(m_Mutex);
    m_CatTable = cat;
    return true;
}

bool CPhilipsDVB_SI::ParseTot(const std::uint8_t* section, int sectionLength)
{
    constexpr int kLoopLengthHighMask = 0x0F;
    // The length includes the CRC at the end. Running the CRC over a section together with its own
    // CRC field leaves 0 when the data is intact, so the test below compares with 0 and not with
    // the stored value.
    const int total = kSectionHeaderBytes + sectionLength;
    // At least 10 bytes up to the descriptors and 4 of CRC, 14 in all; this keeps the fixed fields
    // read below inside the section.
    if (total < kTotDescriptorsOffset + kCrcBytes)
        return false;
    // Without the section-syntax indicator the generic check leaves the TOT's own CRC alone.
    if (CMpegCrc32::Calculate(section, static_cast<std::size_t>(total)) != 0) {
        platform::OutputDebugString(kTotCrcLine);
        return false;
    }
    SITotTable tot;
    // Two bytes of Modified Julian Date are followed by hour, minute and second in BCD. The bytes
    // 0xC9 0x58 0x12 0x45 0x00 are day 51544 at 12:45:00, the first of January 2000.
    const std::uint8_t* utc = section + kTotUtcOffset;
    const Date date = DateOfMjd(Be16(utc));
    tot.year = date.year;
    tot.month = date.month;
    tot.day = date.day;
    tot.hour = Bcd(utc[2]);
    tot.minute = Bcd(utc[3]);
    tot.second = Bcd(utc[4]);
    const int loopLength = ((section[kTotLoopLengthOffset] & kLoopLengthHighMask) << kByteBits) |
                           section[kTotLoopLengthOffset + 1];
    // The smaller of the two ends counts, so a loop length that is too large does not take the
    // walk into the CRC.
    const int end = std::min(kTotDescriptorsOffset + loopLength, total - kCrcBytes);
    for (int at = kTotDescriptorsOffset; at + kDescriptorHeaderBytes <= end;) {
        const std::uint8_t tag = section[at];
        const int length = section[at + 1];
        const int body = at + kDescriptorHeaderBytes;
        if (body + length > end)
            break;
        // Takes the first entry of the first descriptor that is long enough and then leaves the
        // loop. Without such a descriptor the UTC time is still stored, and the offset fields keep
        // their defaults.
        if (tag == kLocalTimeOffsetTag && length >= kLocalTimeOffsetEntryBytes) {
            const std::uint8_t* e = section + body;
            std::memcpy(tot.countryCode, e, kCountryCodeBytes);
            // The upper six bits are the region and the lowest bit is the polarity: 0x07 gives
            // region 1 and polarity 1.
            tot.regionId = e[kCountryCodeBytes] >> kRegionShift;
            tot.polarity = e[kCountryCodeBytes] & kPolarityMask;
            // Hours and minutes in BCD: 0x01 0x30 gives 1 * 60 + 30 = 90. The value carries no
            // sign; the direction is in polarity.
            tot.offsetMinutes = Bcd(e[kLtoOffsetAt]) * kMinutesPerHour + Bcd(e[kLtoOffsetAt + 1]);
            const Date change = DateOfMjd(Be16(e + kLtoChangeAt));
            tot.changeYear = change.year;
            tot.changeMonth = change.month;
            tot.changeDay = change.day;
            tot.changeHour = Bcd(e[kLtoChangeAt + 2]);
            tot.changeMinute = Bcd(e[kLtoChangeAt + 3]);
            tot.changeSecond = Bcd(e[kLtoChangeAt + 4]);
            tot.nextOffsetMinutes = Bcd(e[kLtoNextOffsetAt]) * kMinutesPerHour + Bcd(e[kLtoNextOffsetAt + 1]);
            break;
        }
        at = body + length;
    }
    std::scoped_lock lock(m_Mutex);
    m_TotTable = tot;
    return true;
}

// Receives a section from the filter service for the thread that waits in AquireSection. A later
// section replaces an earlier one that was not yet copied.
void CPhilipsDVB_SI::OnSectionData(int slot, const std::uint8_t* data, int length)
{
    if (slot < 0 || slot >= kSiSectionSlots || !data || length < 0)
        return;
    SectionSlot& sectionSlot = m_Slots[static_cast<std::size_t>(slot)];
    {
        std::scoped_lock lock(sectionSlot.lock);
        sectionSlot.buffer.assign(data, data + length);
    }
    // Set after the buffer is filled, so the waiting thread finds the data when it wakes.
    sectionSlot.event.Set();
}

// Checks the lengths first and then the CRC, so nothing beyond the buffer is read. The results are
// written only on success, and each of the output pointers may be null.
int CPhilipsDVB_SI::CheckTable(const std::uint8_t* section, int length, int* tableId, int* syntaxIndicator,
                               int* privateIndicator, int* sectionLength)
{
    if (!section || length < kMinSectionBufferBytes) {
        platform::OutputDebugString(kCheckNullLine);
        return kCheckNoSection;
    }
    const int id = section[0];
    // The declared length counts the bytes after the first three, hence the three added wherever a
    // position or a total is needed.
    const int declared = ((section[1] & kSectionLengthHighMask) << kByteBits) | section[2];
    if (IsEitTableId(id)) {
        if (declared > kEitMaxSectionLength) {
            platform::OutputDebugString(kCheckEitLengthLine);
            return kCheckLength;
        }
    } else if (declared > kOtherMaxSectionLength) {
        platform::OutputDebugString(kCheckLengthLine);
        return kCheckLength;
    }
    // A buffer longer than the section is accepted, and the bytes after the section are ignored.
    if (length < declared + kSectionHeaderBytes) {
        platform::OutputDebugString(kCheckBufferLine);
        return kCheckLength;
    }
    const bool syntax = (section[1] & kSyntaxIndicatorBit) != 0;
    // A section without this bit passes with its CRC unchecked, which is why ParseTot does its own
    // check.
    if (syntax) {
        if (declared < kCrcBytes) {
            platform::OutputDebugString(kCheckNoCrcLine);
            return kCheckLength;
        }
        // For a declared length of 15 the CRC starts at 15 + 3 - 4 = 14: it is computed over bytes
        // 0 to 13 and compared with bytes 14 to 17.
        const int crcAt = declared + kSectionHeaderBytes - kCrcBytes;
        if (CMpegCrc32::Calculate(section, static_cast<std::size_t>(crcAt)) != Be32(section + crcAt)) {
            platform::OutputDebugString(kCheckCrcLine);
            return kCheckCrc;
        }
    }
    if (tableId)
        *tableId = id;
    if (syntaxIndicator)
        *syntaxIndicator = syntax ? 1 : 0;
    if (privateIndicator)
        *privateIndicator = (section[1] & kPrivateIndicatorBit) != 0 ? 1 : 0;
    if (sectionLength)
        *sectionLength = declared;
    return 0;
}

// ---- The programs thread ----------------------------------------------------------------------

DWORD CPhilipsDVB_SI::ProgramsThread(CPhilipsDVB_SI* self)
{
    self->RunPrograms();
    return 0;
}

// Waits until PAT, PMT and SDT are done and then builds the service table. When the waits run out,
// PAT and PMT alone are enough for a table with made-up names; without those two the state becomes
// failed.
void CPhilipsDVB_SI::RunPrograms()
{
    {
        std::scoped_lock lock(m_Mutex);
        if (m_nState[SI_REQ_PROGRAMS] == SI_STATE_RUNNING)
            return;
        m_nState[SI_REQ_PROGRAMS] = SI_STATE_RUNNING;
        // Readers find no services from the previous scan while the new one is under way.
        m_nServiceCount = 0;
    }
    // Reads the state words without locking, so it may be called only while m_Mutex is held.
    const auto done = [this](int type) { return m_nState[static_cast<std::size_t>(type)] == SI_STATE_DONE; };
    bool tablesDone = false;
    // A table that has failed does not end the waiting early, as another request may still
    // complete it.
    for (int i = 0; i < m_Timings.programsWaits && !tablesDone; ++i) {
        // The wait on the abort event is also the pause between two looks at the states. On an
        // abort the word stays at running until StopAllLocked sets it back.
        if (platform::WaitForSingleObject(m_AbortEvent, m_Timings.programsWaitMs) == WAIT_OBJECT_0)
            return;
        std::scoped_lock lock(m_Mutex);
        tablesDone = done(SI_REQ_PAT) && done(SI_REQ_PMT) && done(SI_REQ_SDT);
    }
    // The rows are built under the mutex, so the readers see a whole table or none.
    std::scoped_lock lock(m_Mutex);
    if (!tablesDone) {
        if (done(SI_REQ_PAT) && done(SI_REQ_PMT)) {
            BuildEntriesWithoutSdt();
            m_nState[SI_REQ_PROGRAMS] = SI_STATE_DONE;
        } else {
            m_nState[SI_REQ_PROGRAMS] = SI_STATE_FAILED;
        }
        return;
    }
    BuildEntriesFromSdt();
    m_nState[SI_REQ_PROGRAMS] = SI_STATE_DONE;
}

namespace {

// The streams of one PMT block sorted into the fields of a service row.
struct ClassifiedStreams {
    // A PID of 0 means that the program has no stream of this kind.
    std::int32_t videoPid = 0;
    std::int32_t audioPid = 0;
    std::int32_t teletextPid = 0;
    std::int32_t ac3Pid = 0;
    std::int32_t dataPid = 0;
    // Kept apart from audioPid so that the first audio stream is recognised by having been met,
    // whatever its PID.
    bool audioMet = false;
    bool dataMet = false;
    int extraAudioCount = 0;
    // Holds as many PIDs as Classify looks at rows, so the count cannot run past its end.
    std::array<std::int32_t, CPhilipsDVB_SI::kMaxStreamsPerProgram> extraAudioPids{};
};

// The rows of a block are in reverse order of the program's streams. The first audio row met is
// therefore the last audio stream read from the program, and the last one met is its first.
enum class AudioRule {
    FirstThenExtraRows,  // the first audio stream is the row's, each later one makes a row of its own
    LastWins,            // every audio stream overwrites the row's
};

// For a program with video, audio A and audio B the rows are B, A, video. FirstThenExtraRows gives
// B as the audio PID and A as an extra; LastWins gives A.
template <class Block>
ClassifiedStreams Classify(const Block& block, AudioRule rule)
{
    ClassifiedStreams c;
    const int count = std::min<int>(block.streamCount, CPhilipsDVB_SI::kMaxStreamsPerProgram);
    for (int r = 0; r < count; ++r) {
        const auto& row = block.rows[static_cast<std::size_t>(r)];
        switch (ClassOf(row.streamType)) {
        case StreamClass::Video:
            // A later row overwrites an earlier one. As the rows run backwards, the program's
            // first video stream is the one that stays, and the same goes for teletext, AC-3 and
            // data.
            c.videoPid = row.pid;
            break;
        case StreamClass::Audio:
            if (rule == AudioRule::FirstThenExtraRows && c.audioMet)
                c.extraAudioPids[static_cast<std::size_t>(c.extraAudioCount++)] = row.pid;
            else
                c.audioPid = row.pid;
            c.audioMet = true;
            break;
        case StreamClass::Ignored:
            break;
        case StreamClass::Teletext:
            c.teletextPid = row.pid;
            break;
        case StreamClass::Ac3:
            c.ac3Pid = row.pid;
            break;
        case StreamClass::Data:
            c.dataPid = row.pid;
            c.dataMet = true;
            break;
        }
    }
    return c;
}

}  // namespace

// The caller holds m_Mutex. Once the table is full, further entries are dropped without a message.
void CPhilipsDVB_SI::AddEntryLocked(const SIServiceEntry& entry)
{
    if (m_nServiceCount >= kSiMaxServiceEntries)
        return;
    m_ServiceEntries[static_cast<std::size_t>(m_nServiceCount++)] = entry;
}

// Joins the SDT and the PMT by service id, which equals the program number, and keeps the order of
// the SDT. The caller holds m_Mutex.
void CPhilipsDVB_SI::BuildEntriesFromSdt()
{
    std::memset(m_szProviderName, 0, sizeof(m_szProviderName));
    m_nServiceCount = 0;
    const int sdtRows = std::min(m_nSdtRows, kMaxSdtServices);
    for (int c = 0; c < sdtRows; ++c) {
        const std::int32_t serviceId = m_SdtRows[static_cast<std::size_t>(c)].serviceId;
        SIServiceEntry entry{};
        ClassifiedStreams streams;
        bool found = false;
        // Every row with this id is visited, so the last of them supplies the name. An id that the
        // SDT lists twice also gets its entries twice.
        for (int j = 0; j < sdtRows; ++j) {
            const SdtRow& row = m_SdtRows[static_cast<std::size_t>(j)];
            if (row.serviceId != serviceId)
                continue;
            // The provider is stored once for the whole stream: the first name that is not empty
            // is kept.
            if (m_szProviderName[0] == '\0')
                CopyField(m_szProviderName, sizeof(m_szProviderName), row.providerName, sizeof(row.providerName));
            entry.serviceId = serviceId;
            entry.freeCaMode = row.freeCaMode;
            CopyField(entry.name, sizeof(entry.name), row.serviceName, sizeof(row.serviceName));
            for (const PmtBlock& block : m_PmtBlocks) {
                if (!block.valid)
                    break;
                if (block.programNumber == serviceId) {
                    streams = Classify(block, AudioRule::FirstThenExtraRows);
                    found = true;
                    break;
                }
            }
        }
        // A service that the SDT names but that has no PMT block has no PIDs to tune to and is
        // left out.
        if (!found)
            continue;
        entry.videoPid = streams.videoPid;
        entry.audioPid = streams.audioPid;
        entry.teletextPid = streams.teletextPid;
        entry.ac3Pid = streams.ac3Pid;
        entry.dataPid = streams.dataPid;
        AddEntryLocked(entry);
        // Each further audio stream becomes a row that differs in its audio PID alone, so a
        // service with two audio streams appears twice under the same name.
        for (int e = 0; e < streams.extraAudioCount; ++e) {
            SIServiceEntry extra = entry;
            extra.audioPid = streams.extraAudioPids[static_cast<std::size_t>(e)];
            AddEntryLocked(extra);
        }
    }
}

// Used when the SDT did not arrive in time: the entries follow the PAT rows, and the names are
// made from the kind of streams and the program number. The caller holds m_Mutex.
void CPhilipsDVB_SI::BuildEntriesWithoutSdt()
{
    const int patRows = std::min(m_nPatRows, kMaxPrograms);
    CopyAscii(m_szProviderName, sizeof(m_szProviderName), platform::text::Format(kUnknownProviderName, patRows));
    m_nServiceCount = 0;
    for (int i = 0; i < patRows; ++i) {
        const PmtBlock& block = m_PmtBlocks[static_cast<std::size_t>(i)];
        const ClassifiedStreams streams = Classify(block, AudioRule::LastWins);
        const bool video = streams.videoPid != 0;
        const bool audio = streams.audioMet && streams.audioPid != 0;
        // Stays null for programs that get no entry, such as one with video but neither audio nor
        // data, or one with teletext alone. AC-3 does not count as audio here. Program 5 with
        // video and audio becomes "Video Channel 5".
        const char* name = nullptr;
        if (video && audio)
            name = kVideoChannelName;
        else if (video && streams.dataMet)
            name = kDataChannelName;
        else if (!video && audio)
            name = kAudioChannelName;
        else if (!video && streams.dataMet)
            name = kDataChannelName;
        if (!name)
            continue;
        // The free-CA mode is known from the SDT alone, so it keeps its zero here.
        SIServiceEntry entry{};
        CopyAscii(entry.name, sizeof(entry.name), platform::text::Format(name, block.programNumber));
        entry.serviceId = block.programNumber;
        entry.videoPid = streams.videoPid;
        entry.audioPid = streams.audioPid;
        entry.teletextPid = streams.teletextPid;
        entry.ac3Pid = streams.ac3Pid;
        entry.dataPid = streams.dataPid;
        AddEntryLocked(entry);
    }
}

// ---- Results ----------------------------------------------------------------------------------

int CPhilipsDVB_SI::GetTransportStreamId()
{
    std::scoped_lock lock(m_Mutex);
    return m_nTransportStreamId;
}

std::string CPhilipsDVB_SI::GetProviderName()
{
    std::scoped_lock lock(m_Mutex);
    // Converted under the lock, because the programs thread rewrites the field when it builds a
    // new table.
    return platform::text::FieldToUtf8(m_szProviderName, sizeof(m_szProviderName));
}

int CPhilipsDVB_SI::GetServiceCount()
{
    std::scoped_lock lock(m_Mutex);
    return m_nServiceCount;
}

// A new scan may set the count back to 0 after the caller has read it, so the result has to be
// checked even for an index that was valid a moment ago.
bool CPhilipsDVB_SI::GetServiceEntry(int index, SIServiceEntry* entry)
{
    std::scoped_lock lock(m_Mutex);
    if (!entry || index < 0 || index >= m_nServiceCount)
        return false;
    *entry = m_ServiceEntries[static_cast<std::size_t>(index)];
    return true;
}

// Copies all rows under one lock, so they belong to the same build, which a loop over
// GetServiceEntry cannot promise.
std::vector<SIServiceEntry> CPhilipsDVB_SI::GetServiceEntries()
{
    std::scoped_lock lock(m_Mutex);
    return {m_ServiceEntries.begin(), m_ServiceEntries.begin() + m_nServiceCount};
}

// Returns the last CAT that was parsed. Stopping or starting a scan does not clear it, so the
// state word tells whether the current scan has delivered one.
SICatTable CPhilipsDVB_SI::GetCatTable()
{
    std::scoped_lock lock(m_Mutex);
    return m_CatTable;
}

// Like the CAT, the last TOT stays until another one is parsed; its time is that of the broadcast
// section and does not run on.
SITotTable CPhilipsDVB_SI::GetTotTable()
{
    std::scoped_lock lock(m_Mutex);
    return m_TotTable;
}
