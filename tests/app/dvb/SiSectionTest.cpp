// CRC-32/MPEG-2, the section check, and the CAT and TOT requests through the section-filter
// service, with real sections of the demo streams; FFmpeg's own CRC is the second opinion.
#include "tests/app/dvb/SiTestKit.h"

#include "app/dvb/MpegCrc32.h"
#include "platform/core/Debug.h"

#include <chrono>
#include <cstring>

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

using namespace sitest;

namespace {

// Both the second opinion on CMpegCrc32 and the source of the CRCs in made-up sections, so the
// sections fed to CheckTable never get their CRC from the code under test.
std::uint32_t FfmpegCrc(const std::uint8_t* data, std::size_t size)
{
    // FFmpeg's table gives the register byte-swapped; its MPEG-TS writer swaps it back.
    return av_bswap32(av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, data, size));
}

// Reads the last four bytes, most significant first. The section must hold at least four bytes, or
// n - 4 wraps around.
std::uint32_t StoredCrc(const std::vector<std::uint8_t>& s)
{
    const std::size_t n = s.size();
    return (std::uint32_t(s[n - 4]) << 24) | (std::uint32_t(s[n - 3]) << 16) | (std::uint32_t(s[n - 2]) << 8) | s[n - 1];
}

// Overwrites the last four bytes with the CRC of all that stands before them. The shifts 24, 16, 8
// and 0 put the most significant byte first, the order StoredCrc reads. Needs at least four bytes.
void PutCrc(std::vector<std::uint8_t>& s)
{
    const std::uint32_t crc = FfmpegCrc(s.data(), s.size() - 4);
    for (int i = 0; i < 4; ++i)
        s[s.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// A long-form section of `tableId` whose section length is `sectionLength`, CRC included.
std::vector<std::uint8_t> MakeSection(int tableId, int sectionLength, bool syntax = true)
{
    // The section length counts what follows the three bytes of table id and length, so a length
    // of 1021 makes 1024 bytes. What is not set below stays filler.
    std::vector<std::uint8_t> s(static_cast<std::size_t>(sectionLength) + 3, 0x5A);
    s[0] = static_cast<std::uint8_t>(tableId);
    // The length has twelve bits, so 4095 is the most that fits: its upper four go here, the lower
    // eight in the next byte. 1022 (0x3FE) with syntax gives 0xB3, 0xFE.
    s[1] = static_cast<std::uint8_t>((syntax ? 0x80 : 0x00) | 0x30 | ((sectionLength >> 8) & 0x0F));
    s[2] = static_cast<std::uint8_t>(sectionLength & 0xFF);
    // A section without the syntax indicator keeps filler where a CRC would stand, and one with a
    // length below four has no room for it.
    if (syntax && sectionLength >= 4)
        PutCrc(s);
    return s;
}

// The real sections a receiver meets, one of each table.
std::vector<TsSection> DemoSections()
{
    // The PAT must stay first in the list: the bit-flip test and the CheckTable cases take it with
    // front().
    const fs::path t474 = DemoStream("demo-t474.ts");
    const fs::path t522 = DemoStream("demo-t522.ts");
    return {
        FirstSection(t474, 0x00, 0x00),   // PAT
        FirstSection(t474, 0x101, 0x02),  // PMT
        FirstSection(t522, 0x01, 0x01),   // CAT
        FirstSection(t474, 0x10, 0x40),   // NIT actual
        FirstSection(t474, 0x11, 0x42),   // SDT actual
        FirstSection(t474, 0x12, 0x4E),   // EIT present/following
        FirstSection(t474, 0x12, 0x50),   // EIT schedule
        FirstSection(t474, 0x14, 0x73),   // TOT
    };
}

}  // namespace

// ---- CRC-32/MPEG-2 --------------------------------------------------------------------------------

TEST(MpegCrc32, GivesTheCheckValueAndTheInitialValueForNothing)
{
    const char* check = "123456789";
    // There is no final inversion, so the register comes out as it stands. That is also why an
    // empty input gives back the initial value, all ones, on the next line.
    EXPECT_EQ(CMpegCrc32::Calculate(reinterpret_cast<const std::uint8_t*>(check), 9), 0x0376E6E7u);
    EXPECT_EQ(CMpegCrc32::Calculate(reinterpret_cast<const std::uint8_t*>(check), 0), 0xFFFFFFFFu);
    // A null pointer counts as no data even when the length says five.
    EXPECT_EQ(CMpegCrc32::Calculate(nullptr, 5), 0xFFFFFFFFu);
}

TEST(MpegCrc32, AgreesWithTheCrcOfRealSectionsAndWithFfmpeg)
{
    for (const TsSection& section : DemoSections()) {
        SCOPED_TRACE("table id " + std::to_string(section.TableId()));
        const auto& s = section.bytes;
        // Keeps the size - 4 below from wrapping and makes sure that there is more than a header
        // to run the CRC over.
        ASSERT_GT(s.size(), 8u);
        EXPECT_EQ(CMpegCrc32::Calculate(s.data(), s.size() - 4), StoredCrc(s));
        EXPECT_EQ(CMpegCrc32::Calculate(s.data(), s.size() - 4), FfmpegCrc(s.data(), s.size() - 4));
        // Over the whole section, its CRC included, an intact section gives 0.
        EXPECT_EQ(CMpegCrc32::Calculate(s.data(), s.size()), 0u);
    }
    // Any single flipped bit shows.
    std::vector<std::uint8_t> pat = DemoSections().front().bytes;
    // Steps of seven sample the section and still reach each bit position of a byte in turn: bit 0
    // is byte 0 bit 0, 7 is byte 0 bit 7, 14 is byte 1 bit 6, 21 is byte 2 bit 5.
    for (std::size_t bit = 0; bit < pat.size() * 8; bit += 7) {
        std::vector<std::uint8_t> damaged = pat;
        // The flips can also land in the stored CRC itself, which has to spoil the zero result
        // just as damage to the contents does.
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_NE(CMpegCrc32::Calculate(damaged.data(), damaged.size()), 0u) << "bit " << bit;
    }
}

// ---- CheckTable -----------------------------------------------------------------------------------

TEST(SiCheckTable, RealSectionsPassWithTheirHeaderFields)
{
    for (const TsSection& section : DemoSections()) {
        SCOPED_TRACE("table id " + std::to_string(section.TableId()));
        const auto& s = section.bytes;
        // All four outputs start at -1, which no header field can give, so one that CheckTable
        // left unwritten shows up in the comparisons.
        int tableId = -1;
        int syntax = -1;
        int privateIndicator = -1;
        int sectionLength = -1;
        ASSERT_EQ(CPhilipsDVB_SI::CheckTable(s.data(), static_cast<int>(s.size()), &tableId, &syntax, &privateIndicator,
                                             &sectionLength),
                  0);
        EXPECT_EQ(tableId, s[0]);
        EXPECT_EQ(sectionLength, static_cast<int>(s.size()) - 3);
        // The TOT is the one table here without the section-syntax indicator.
        EXPECT_EQ(syntax, tableId == 0x73 ? 0 : 1);
        EXPECT_EQ(privateIndicator, (s[1] & 0x40) ? 1 : 0);
    }
}

// One call of CheckTable and what it must give. The length is held apart from the bytes so that a
// case can hand over less than the section claims; an empty section is passed as a null pointer.
struct CheckCase {
    const char* what;
    std::vector<std::uint8_t> section;
    int length;  // -1: the section's size
    int result;
    const char* line;  // nullptr: no line
};

TEST(SiCheckTable, ResultCodesAndLines)
{
    std::vector<std::uint8_t> pat = DemoSections().front().bytes;
    std::vector<std::uint8_t> badCrc = pat;
    // Byte 8 is the first behind the eight-byte header. Length and syntax indicator stay intact,
    // so the call gets past the length checks and fails on the CRC.
    badCrc[8] ^= 0x01;
    std::vector<std::uint8_t> padded = pat;
    // The section length must decide where the CRC ends, not the buffer length: run over these 40
    // extra bytes as well, the check would fail.
    padded.resize(pat.size() + 40, 0xFF);
    std::vector<std::uint8_t> tdt = FirstSection(DemoStream("demo-t474.ts"), 0x14, 0x70).bytes;

    // Results are 0 for a good section, 10 for a bad pointer or buffer, 12 for a length and 13 for
    // the CRC. The size limits include the three leading bytes: 1021 + 3 = 1024 passes and 1022 +
    // 3 = 1025 does not; for the EIT ids 4093 + 3 = 4096 passes and 4094 + 3 = 4097 does not.
    const std::vector<CheckCase> cases = {
        {"null section", {}, 10, 10, "CPhilipsDVB_SI::CheckTable(): Null-Pointer or bufferlength to small!"},
        {"two bytes", {0x00, 0xB0}, -1, 10, "CPhilipsDVB_SI::CheckTable(): Null-Pointer or bufferlength to small!"},
        // Three bytes claiming a syntax section of length 0: no room for a CRC, and nothing
        // before the buffer is read to look for one.
        {"syntax section without room for its CRC", {0x00, 0xB0, 0x00}, -1, 12,
         "CPhilipsDVB_SI::CheckTable(): Section length too short for its CRC!"},
        {"SDT of 1022", MakeSection(0x42, 1022), -1, 12, "CPhilipsDVB_SI::CheckTable(): length exeeds 1024"},
        {"SDT of 1021", MakeSection(0x42, 1021), -1, 0, nullptr},
        // 0x12 is the EIT's PID, not one of its table ids.
        {"table 0x12 of 2000", MakeSection(0x12, 2000), -1, 12, "CPhilipsDVB_SI::CheckTable(): length exeeds 1024"},
        {"EIT p/f of 2000", MakeSection(0x4E, 2000), -1, 0, nullptr},
        {"EIT schedule 0x6F of 4093", MakeSection(0x6F, 4093), -1, 0, nullptr},
        {"EIT schedule 0x50 of 4094", MakeSection(0x50, 4094), -1, 12,
         "CPhilipsDVB_SI::CheckTable(): Section length exeeds 4096 for EIT!"},
        {"table 0x70 of 4000", MakeSection(0x70, 4000, false), -1, 12, "CPhilipsDVB_SI::CheckTable(): length exeeds 1024"},
        {"PAT cut short", pat, static_cast<int>(pat.size()) - 1, 12,
         "CPhilipsDVB_SI::CheckTable(): Section length exeeds buffer length!"},
        {"PAT with a damaged byte", badCrc, -1, 13, "CPhilipsDVB_SI::CheckTable(): CRCError!"},
        {"PAT with padding behind it", padded, -1, 0, nullptr},
        {"TDT, no CRC to check", tdt, -1, 0, nullptr},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a line left by an earlier case would satisfy a later one, or break a case
        // that expects an empty log.
        platform::ClearDebugLines();
        const int length = c.length >= 0 ? c.length : static_cast<int>(c.section.size());
        // The section is handed over in a buffer of exactly `length` bytes.
        std::vector<std::uint8_t> buffer(c.section.begin(), c.section.begin() + std::min<long>(length, c.section.size()));
        // data() of an empty vector need not be null, so the null case is made explicitly.
        const std::uint8_t* data = c.section.empty() ? nullptr : buffer.data();
        int sectionLength = -1;
        // The first three outputs are null here, so each case also shows that a caller may leave
        // them out.
        EXPECT_EQ(CPhilipsDVB_SI::CheckTable(data, length, nullptr, nullptr, nullptr, &sectionLength), c.result);
        if (c.line) {
            EXPECT_TRUE(platform::DebugLogContains(c.line)) << pravix::testing::DebugLogText();
        } else {
            // A section that passes must log nothing at all, not merely lack a certain line.
            EXPECT_TRUE(platform::DebugLines().empty()) << pravix::testing::DebugLogText();
            // Joins the twelve-bit length again from the header: 0xB3, 0xFD gives 0x3FD, which is
            // 1021.
            EXPECT_EQ(sectionLength, ((c.section[1] & 0x0F) << 8) | c.section[2]);
        }
    }
}

// ---- CAT and TOT through a section-filter service ---------------------------------------------

namespace {

// A section-filter service that delivers one section on creation (or none), from its own
// thread, as a demultiplexer's would.
class DeliveringFilters final : public ISectionFilterService {
public:
    // The first `busyDeletes` calls of DeleteFilter answer busy. An empty section makes a service
    // that accepts filters and never delivers.
    explicit DeliveringFilters(std::vector<std::uint8_t> section, int busyDeletes = 0)
        : section_(std::move(section)), busyDeletes_(busyDeletes)
    {
    }
    ~DeliveringFilters() override
    {
        // The delivery threads read section_ through `this`, so they must have ended before the
        // members are destroyed.
        for (auto& t : threads_)
            t.Wait();
    }

    int CreateFilter(CPhilipsDVB_SI* owner, int* slot, DataCallback callback, int pid, int tableId, int mask) override
    {
        // Held until the filter is recorded and its thread stored. The delivery itself runs
        // without the lock, so a DeleteFilter call made during it waits at most for this function
        // to return.
        std::scoped_lock lock(lock_);
        created_.push_back({pid, tableId, mask});
        *slot = 3;
        if (!section_.empty()) {
            platform::Thread t;
            // The slot is written before this start because the callback may run before
            // CreateFilter returns. Owner and callback are captured by value, since the thread can
            // outlive the call's parameters.
            t.Start([=, this] {
                (owner->*callback)(3, section_.data(), static_cast<int>(section_.size()));
                return DWORD{0};
            });
            threads_.push_back(std::move(t));
        }
        return 0;
    }

    int DeleteFilter(int slot) override
    {
        std::scoped_lock lock(lock_);
        // The call is recorded before it is judged, so the count includes it: with busyDeletes 0
        // the first call gives 1 <= 0, false, and succeeds; with 2 the first two are busy and the
        // third succeeds.
        deletes_.push_back(slot);
        return deletes_.size() <= static_cast<std::size_t>(busyDeletes_) ? kSectionFilterBusy : 0;
    }

    struct Created {
        int pid, tableId, mask;
    };
    // Gives a copy made under the lock, so a test can look through it while requests are still
    // running on other threads.
    std::vector<Created> Creates()
    {
        std::scoped_lock lock(lock_);
        return created_;
    }
    std::size_t DeleteCount()
    {
        std::scoped_lock lock(lock_);
        return deletes_.size();
    }

private:
    // Guards created_, deletes_ and the adding to threads_. section_ and busyDeletes_ do not
    // change after construction, so the delivery threads read section_ without it.
    std::mutex lock_;
    std::vector<std::uint8_t> section_;
    int busyDeletes_;
    std::vector<Created> created_;
    std::vector<int> deletes_;
    std::vector<platform::Thread> threads_;
};

// Polls, because requests finish on their own threads. SI_STATE_PENDING is also where a failed or
// stopped request ends up, so tests that wait for it look for a log line or a filter deletion as
// well.
bool WaitForState(CPhilipsDVB_SI& si, int type, int state, int timeoutMs = 10000)
{
    return pravix::testing::WaitUntil([&] { return si.GetTableState(type) == state; }, timeoutMs);
}

// Counts lines, not occurrences: a line that holds the fragment twice counts once.
int CountLines(const std::string& fragment)
{
    int n = 0;
    for (const auto& line : platform::DebugLines())
        n += line.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace

TEST(SiSectionRequests, TheCatOfTheScrambledMuxGivesItsCaSystemAndEmmPid)
{
    const fs::path t522 = DemoStream("demo-t522.ts");
    const Json sidecar = Sidecar(t522);
    // Declared before the SI object and so destroyed after it, since the SI object is given only a
    // pointer to the service.
    DeliveringFilters filters(FirstSection(t522, 0x01, 0x01).bytes);
    // These requests need no tuner: the section comes from the filter service, so the facade
    // pointer can be null.
    CPhilipsDVB_SI si(nullptr);
    si.SetSectionFilterService(&filters);
    // A return of 0 says only that the request was started. What became of it shows later in the
    // table state and the log.
    ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 10000), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_CAT, SI_STATE_DONE));
    const SICatTable cat = si.GetCatTable();
    ASSERT_EQ(cat.count, 1);
    EXPECT_EQ(cat.entries[0].caSystemId, sidecar["caSystemId"].get<int>());
    EXPECT_EQ(cat.entries[0].caPid, sidecar["pids"]["emm"].get<int>());
    ASSERT_EQ(filters.Creates().size(), 1u);
    EXPECT_EQ(filters.Creates()[0].pid, 0x0001);
    EXPECT_EQ(filters.Creates()[0].tableId, 0x01);
    EXPECT_EQ(filters.Creates()[0].mask, 0xFF);
    // Can be read without waiting, as the filter is deleted before the state becomes done. Exactly
    // one deletion means the slot was given back, and not twice.
    EXPECT_EQ(filters.DeleteCount(), 1u);
}

TEST(SiSectionRequests, TheTotGivesUtcTimeAndTheLocalTimeOffset)
{
    const fs::path t474 = DemoStream("demo-t474.ts");
    const Json sidecar = Sidecar(t474);
    const TsSection section = FirstSection(t474, 0x14, 0x73);
    DeliveringFilters filters(section.bytes);
    CPhilipsDVB_SI si(nullptr);
    si.SetSectionFilterService(&filters);
    ASSERT_EQ(si.AquireTable(SI_REQ_TOT, 30000), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_TOT, SI_STATE_DONE));
    const SITotTable tot = si.GetTotTable();

    // The TOT tells the time of its place in the loop, from the mux's base time.
    using namespace std::chrono;
    const sys_seconds base{seconds{sidecar["baseTimeUnix"].get<long long>()}};
    // The fields go into the calendar types unchanged, which holds the table to a full year,
    // months and days counted from 1, and UTC.
    const sys_seconds told = sys_days{year{tot.year} / month{static_cast<unsigned>(tot.month)} / day{static_cast<unsigned>(tot.day)}} +
                             hours{tot.hour} + minutes{tot.minute} + seconds{tot.second};
    EXPECT_GE(told, base);
    // The loop's end is left out, since that moment is already the start of the next round.
    EXPECT_LT(told, base + milliseconds{sidecar["loopDurationMs"].get<long long>()});

    // Germany: UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October
    // (changes at 01:00 UTC); the TOT names the next change after its own time.
    const auto lastSunday = [](int y, unsigned m) {
        return sys_seconds{sys_days{year{y} / month{m} / weekday_last{Sunday}}} + hours{1};
    };
    const int y = static_cast<int>(year_month_day{floor<days>(told)}.year());
    // These values fit a time before the March change: UTC+1 now, UTC+2 next, with the change in
    // March of the same year.
    int offset = 60;
    int next = 120;
    sys_seconds change = lastSunday(y, 3);
    // October is tested first because a time after it is also past March. In December the offset
    // stays 60 and the change moves to next March; in July the offset is 120, the next one 60 and
    // the change is in October.
    if (told >= lastSunday(y, 10)) {
        change = lastSunday(y + 1, 3);
    } else if (told >= lastSunday(y, 3)) {
        offset = 120;
        next = 60;
        change = lastSunday(y, 10);
    }
    const year_month_day changeDay{floor<days>(change)};
    EXPECT_STREQ(tot.countryCode, "DEU");
    EXPECT_EQ(tot.regionId, 0);
    // 0 means local time is ahead of UTC, so the offsets are compared as plain positive minutes.
    EXPECT_EQ(tot.polarity, 0);
    EXPECT_EQ(tot.offsetMinutes, offset);
    EXPECT_EQ(tot.nextOffsetMinutes, next);
    EXPECT_EQ(tot.changeYear, static_cast<int>(changeDay.year()));
    // A chrono month or day converts only to unsigned, hence the two casts.
    EXPECT_EQ(tot.changeMonth, static_cast<int>(static_cast<unsigned>(changeDay.month())));
    EXPECT_EQ(tot.changeDay, static_cast<int>(static_cast<unsigned>(changeDay.day())));
    EXPECT_EQ(tot.changeHour, 1);
    EXPECT_EQ(tot.changeMinute, 0);
    EXPECT_EQ(tot.changeSecond, 0);
    ASSERT_EQ(filters.Creates().size(), 1u);
    EXPECT_EQ(filters.Creates()[0].pid, 0x14);
    EXPECT_EQ(filters.Creates()[0].tableId, 0x73);
}

// `type` is the table asked for and `section` what arrives instead, so a case can deliver an
// intact section of another table.
struct BadSectionCase {
    const char* what;
    int type;
    std::vector<std::uint8_t> section;
    const char* line;  // nullptr: none expected
};

TEST(SiSectionRequests, ABadOrWrongSectionLeavesTheStatePendingAndKeepsTheOldResult)
{
    const fs::path t474 = DemoStream("demo-t474.ts");
    const fs::path t522 = DemoStream("demo-t522.ts");
    std::vector<std::uint8_t> tot = FirstSection(t474, 0x14, 0x73).bytes;
    std::vector<std::uint8_t> damagedTot = tot;
    // Byte 5 lies in the time field behind the three-byte header, so table id and length still
    // match and only the CRC tells. The TOT has no syntax indicator, and the line expected for it
    // comes from AquireTOT, not from CheckTable.
    damagedTot[5] ^= 0x10;
    std::vector<std::uint8_t> damagedCat = FirstSection(t522, 0x01, 0x01).bytes;
    // Behind the eight-byte header, so the section still looks like a CAT of the right length.
    damagedCat[9] ^= 0x01;
    const std::vector<BadSectionCase> cases = {
        {"TOT with a damaged time", SI_REQ_TOT, damagedTot, "CPhilipsDVB_SI::AquireTOT(): CRCError!"},
        {"TDT delivered for the TOT", SI_REQ_TOT, FirstSection(t474, 0x14, 0x70).bytes, nullptr},
        {"CAT with a damaged descriptor", SI_REQ_CAT, damagedCat, "CPhilipsDVB_SI::CheckTable(): CRCError!"},
        {"PAT delivered for the CAT", SI_REQ_CAT, FirstSection(t474, 0x00, 0x00).bytes, nullptr},
        {"three bytes", SI_REQ_CAT, {0x01, 0xB0, 0x00}, "CPhilipsDVB_SI::CheckTable(): Section length too short for its CRC!"},
    };
    for (const BadSectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearDebugLines();
        DeliveringFilters filters(c.section);
        CPhilipsDVB_SI si(nullptr);
        si.SetSectionFilterService(&filters);
        ASSERT_EQ(si.AquireTable(c.type, 30000), 0);
        // The filter is deleted before the state word is written.
        ASSERT_TRUE(pravix::testing::WaitUntil(
            [&] { return filters.DeleteCount() == 1 && si.GetTableState(c.type) == SI_STATE_PENDING; }));
        if (c.line) {
            EXPECT_TRUE(platform::DebugLogContains(c.line)) << pravix::testing::DebugLogText();
        }
        // The SI object is new in each case, so the old result is the empty one. Both tables are
        // checked, whichever was asked for, so a section stored in the wrong one would show too.
        EXPECT_EQ(si.GetTotTable().year, 0);
        EXPECT_EQ(si.GetCatTable().count, 0);
        EXPECT_EQ(filters.DeleteCount(), 1u);
    }
}

TEST(SiSectionRequests, ThePlaceholderServiceNeverDeliversSoTheRequestTimesOut)
{
    // No SetSectionFilterService call follows, which leaves the built-in placeholder in use.
    CPhilipsDVB_SI si(nullptr);
    ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 200), 0);
    ASSERT_EQ(si.AquireTable(SI_REQ_TOT, 300), 0);
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        return platform::DebugLogContains("CPhilipsDVB_SI::AquireCAT(): CAT Filter Timeout!") &&
               platform::DebugLogContains("CPhilipsDVB_SI::AquireTOT(): TOT Filter Timeout!");
    }));
    // The timeout line can appear before the state changes, so the state is waited for separately.
    ASSERT_TRUE(WaitForState(si, SI_REQ_CAT, SI_STATE_PENDING));
    ASSERT_TRUE(WaitForState(si, SI_REQ_TOT, SI_STATE_PENDING));
    // The placeholder took its filters back: requests keep finding slots.
    for (int round = 2; round <= kSiSectionSlots + 2; ++round) {
        // The rounds start at 2 because the CAT timeout above has already logged one line. With
        // that request, kSiSectionSlots + 2 CAT requests are made in all, more than there are
        // slots, so a slot lost at each timeout would end in a failed creation.
        ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 10), 0);
        ASSERT_TRUE(pravix::testing::WaitUntil([&] {
            // Both conditions are needed: the line shows that this round's request timed out, the
            // state that it is over. A request made earlier could find the filter still running.
            return CountLines("CPhilipsDVB_SI::AquireCAT(): CAT Filter Timeout!") == round &&
                   si.GetTableState(SI_REQ_CAT) == SI_STATE_PENDING;
        }));
    }
    EXPECT_FALSE(platform::DebugLogContains("Create Filter failed"));
}

TEST(SiSectionRequests, StopAllEndsAWaitingRequestAtOnce)
{
    CPhilipsDVB_SI si(nullptr);
    ASSERT_EQ(si.AquireTable(SI_REQ_TOT, 30000), 0);
    // The second request must come while the first is waiting, or it would not find it running.
    ASSERT_TRUE(WaitForState(si, SI_REQ_TOT, SI_STATE_RUNNING));
    // A second TOT request while the first waits finds it running and leaves, silently.
    ASSERT_EQ(si.AquireTable(SI_REQ_TOT, 30000), 0);
    si.StopAll();
    EXPECT_FALSE(platform::DebugLogContains("TOT Filter Timeout"));
    // Read without waiting: StopAll must return only once the request has ended and its state is
    // written.
    EXPECT_EQ(si.GetTableState(SI_REQ_TOT), SI_STATE_PENDING);
    // A CAT request while another waits says so.
    ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 30000), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_CAT, SI_STATE_RUNNING));
    ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 30000), 0);
    ASSERT_TRUE(pravix::testing::WaitUntil(
        [&] { return platform::DebugLogContains("CPhilipsDVB_SI::AquireCAT(): Filter already running!"); }));
    // Called only after the line was seen, since the second request logs it from its own thread
    // and stopping sooner could cut it off.
    si.StopAll();
    EXPECT_FALSE(platform::DebugLogContains("CAT Filter Timeout"));
}

namespace {

// Refuses each filter with a nonzero result and leaves the slot unwritten, so a request has
// nothing to wait for or delete.
class RefusingFilters final : public ISectionFilterService {
public:
    int CreateFilter(CPhilipsDVB_SI*, int*, DataCallback, int, int, int) override { return 1; }
    int DeleteFilter(int) override { return 0; }
};

}  // namespace

TEST(SiSectionRequests, AFilterThatCannotBeMadeOrDeletedIsReported)
{
    {
        RefusingFilters refusing;
        CPhilipsDVB_SI si(nullptr);
        si.SetSectionFilterService(&refusing);
        ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 30000), 0);
        ASSERT_EQ(si.AquireTable(SI_REQ_TOT, 30000), 0);
        ASSERT_TRUE(pravix::testing::WaitUntil([&] {
            return platform::DebugLogContains("CPhilipsDVB_SI::AquireCAT(): Create Filter failed!") &&
                   platform::DebugLogContains("CPhilipsDVB_SI::AquireTOT(): Create Filter failed!");
        }));
        // Ends both requests first, so the state read next is the final one and not that of a
        // thread still on its way out.
        si.StopAll();
        EXPECT_EQ(si.GetTableState(SI_REQ_CAT), SI_STATE_PENDING);
    }
    // A filter that stays busy is asked ten times, then given up with a line; the section it
    // delivered still counts.
    const fs::path t522 = DemoStream("demo-t522.ts");
    // 100 busy answers are far more than the ten attempts, so no deletion succeeds and the count
    // shows where the request gives up.
    DeliveringFilters busy(FirstSection(t522, 0x01, 0x01).bytes, 100);
    CPhilipsDVB_SI si(nullptr);
    si.SetSectionFilterService(&busy);
    ASSERT_EQ(si.AquireTable(SI_REQ_CAT, 10000), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_CAT, SI_STATE_DONE));
    // The state turns to done only after the attempts to delete, so the count is final here.
    EXPECT_EQ(busy.DeleteCount(), 10u);
    EXPECT_TRUE(platform::DebugLogContains("CPhilipsDVB_SI::AquireCAT(): Unable to Delete PID Filter for CAT!"));
}
