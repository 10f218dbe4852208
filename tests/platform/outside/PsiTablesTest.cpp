// The PSI parser's program tables: section checks, PAT/PMT/SDT collection with its
// switches and ready flags, stream classification, names, and concurrent readers.
#include "SectionBuilder.h"
#include "TestParser.h"

#include "platform/outside/psi/DvbText.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

using namespace outside_test;
using platform::outside::psi::SiCollector;

namespace {

// Starts at -1, so a getter that succeeds without writing is not mistaken for one that reports 0.
LONG Get(HRESULT (IPsiTableInfo::*fn)(LONG*), IPsiTableInfo* t)
{
    LONG v = -1;
    (t->*fn)(&v);
    return v;
}

// The buffer is longer than the interface asks for and filled with 'X'. A text that was not
// written or not terminated shows up as trailing X's, and an expected empty string proves that the
// parser wrote the terminator.
std::string Name(IPsiTableInfo* t, LONG j, bool provider = false)
{
    char buf[platform::outside::kServiceNameBytes + 8];
    std::memset(buf, 'X', sizeof buf);
    if (provider)
        t->GetProviderName(j, buf);
    else
        t->GetServiceName(j, buf);
    return buf;
}

// A small stream: two programs, one with video, MPEG audio, AC-3 and teletext.
void FeedBasicStream(TestParser& p, std::uint16_t tsid = 0x0401)
{
    p.Feed(Pat(tsid, 1, {{0, 0x10}, {0x101, 0x100}, {0x102, 0x110}}));
    p.Feed(Pmt(0x101, 0, 0x200,
               {{0x02, 0x200, {}},
                {0x03, 0x281, Descriptor(0x0A, Ascii("deu\0"))},
                {0x06, 0x282, Descriptor(0x6A, {0x00})},
                {0x06, 0x301, Descriptor(0x56, {'d', 'e', 'u', 0x09, 0x00})}}));
    p.Feed(Pmt(0x102, 0, 0x291, {{0x04, 0x291, {}}}));
    p.Feed(Sdt(tsid, 0x22F1, 3,
               {{0x101, Ascii("Pravix Demo"), Ascii("Demo One")}, {0x102, Ascii("Radio Co"), Ascii("Demo Radio"), true, 0x02}}));
}

}  // namespace

// The digits 1 to 9 are the usual check input for CRC variants. The MPEG-2 form works from the top
// bit and has no final inversion, so the better known CRC-32 of zip files would give 0xCBF43926
// here.
TEST(PsiSections, CrcIsTheMpeg2Checksum)
{
    const std::string check = "123456789";
    EXPECT_EQ(platform::outside::psi::Crc32Mpeg2(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0x0376E6E7u);
}

// Feeds sections that each break one rule, then a good one to the same parser, which shows that
// the refusals left it usable.
TEST(PsiSections, RefusesDamagedSections)
{
    TestParser p;
    const Bytes good = Pat(1, 0, {{1, 0x100}});

    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    // The length field still promises the full section, but three bytes are missing at the end.
    Bytes truncated(good.begin(), good.end() - 3);
    // The length field says 3. A long section needs at least 9 bytes after it: 5 for the rest of
    // the header and 4 for the CRC.
    Bytes tooShortForCrc = {0x00, 0xB0, 0x03, 0x00, 0x01, 0xC1};

    struct Case {
        const char* what;
        Bytes bytes;
        SiCollector::FeedResult expected;
    } cases[] = {
        {"bad CRC", badCrc, SiCollector::FeedResult::Refused},
        {"truncated", truncated, SiCollector::FeedResult::Refused},
        {"length below header and CRC", tooShortForCrc, SiCollector::FeedResult::Refused},
        {"empty", {}, SiCollector::FeedResult::Refused},
        {"unknown table", LongSection(0x7E, 1, 0, 0, 0, {1, 2, 3}), SiCollector::FeedResult::Ignored},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.Feed(c.bytes), c.expected) << c.what;
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, p.Tables()), 0) << "no damaged section may make the PAT ready";
    // Only the flipped bit counts as a CRC error. The truncated, short and empty sections are
    // refused without adding to this counter, and the unknown table has a good CRC.
    EXPECT_EQ(p.collector.Counters().crcErrors, 1u);

    // Padding after a good section (sections pins may deliver whole buffers) is fine.
    Bytes padded = good;
    // The section's own length field marks its end, so the 20 bytes behind it must not enter the
    // CRC.
    padded.insert(padded.end(), 20, 0xFF);
    EXPECT_EQ(p.Feed(padded), SiCollector::FeedResult::PatChanged);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, p.Tables()), 1);
}

// Goes through the interface in the order a stream fills it: nothing ready, then the PAT alone,
// then all tables. Indexes past the end are tried as well.
TEST(PsiTables, CollectsPatPmtAndSdtThroughTheTableInterface)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);

    // The same PAT comes again within FeedBasicStream below, and that repeat must not disturb the
    // collection.
    p.Feed(Pat(0x0401, 1, {{0, 0x10}, {0x101, 0x100}, {0x102, 0x110}}));
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 1);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 0) << "no PMT yet";
    EXPECT_EQ(Get(&IPsiTableInfo::GetTransportStreamId, t), 0x0401);
    EXPECT_EQ(Get(&IPsiTableInfo::GetProgramCount, t), 3);

    FeedBasicStream(p);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 1);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);

    // PAT rows in PAT order, the network entry included with program number 0.
    const LONG expectedNumbers[] = {0, 0x101, 0x102};
    const LONG expectedPids[] = {0x10, 0x100, 0x110};
    for (LONG i = 0; i < 3; ++i) {
        LONG number = -1, pid = -1;
        EXPECT_EQ(t->GetProgramNumber(i, &number), S_OK);
        EXPECT_EQ(t->GetPmtPid(i, &pid), S_OK);
        EXPECT_EQ(number, expectedNumbers[i]);
        EXPECT_EQ(pid, expectedPids[i]);
    }
    LONG number = -1;
    // There are three rows, so index 3 is the first invalid one. The call fails and also
    // overwrites the -1 with 0, so a caller that ignores the result does not keep an old value.
    EXPECT_EQ(t->GetProgramNumber(3, &number), E_INVALIDARG);
    EXPECT_EQ(number, 0);

    WORD count = 0;
    EXPECT_EQ(t->GetStreamCount(0x101, &count), S_OK);
    EXPECT_EQ(count, 4);
    // Pairs of reported type and PID, in PMT order. The third arrives as 0x06 and is reported as
    // 0x99 because of its AC-3 descriptor.
    const std::pair<LONG, LONG> streams[] = {{0x02, 0x200}, {0x03, 0x281}, {0x99, 0x282}, {0x06, 0x301}};
    for (LONG n = 0; n < 4; ++n) {
        LONG type = -1, pid = -1;
        t->GetStreamType(0x101, n, &type);
        t->GetStreamPid(0x101, n, &pid);
        EXPECT_EQ(type, streams[n].first) << "stream " << n;
        EXPECT_EQ(pid, streams[n].second) << "stream " << n;
    }
    LONG pcr = 0;
    t->GetPcrPid(0x102, &pcr);
    EXPECT_EQ(pcr, 0x291);
    EXPECT_EQ(t->GetStreamCount(0x999, &count), E_INVALIDARG);

    EXPECT_EQ(Get(&IPsiTableInfo::GetServiceCount, t), 2);
    EXPECT_EQ(Get(&IPsiTableInfo::GetOriginalNetworkId, t), 0x22F1);
    EXPECT_EQ(Name(t, 0), "Demo One");
    EXPECT_EQ(Name(t, 1), "Demo Radio");
    EXPECT_EQ(Name(t, 1, true), "Radio Co");
    LONG sid = 0, type = 0;
    // Preset to a value that is neither 0 nor 1, so the checks below show that the getter wrote
    // it.
    BYTE ca = 9;
    t->GetServiceId(1, &sid);
    t->GetServiceType(1, &type);
    t->GetFreeCaMode(1, &ca);
    EXPECT_EQ(sid, 0x102);
    EXPECT_EQ(type, 0x02);
    EXPECT_EQ(ca, 1);
    t->GetFreeCaMode(0, &ca);
    EXPECT_EQ(ca, 0);
    EXPECT_EQ(Name(t, 2), "") << "past the end gives an empty text";
}

// Runs through restart, collection with switches off, and switching on again. The same sections
// with the same versions are fed each time, so the parser must not skip them as already known
// after a restart.
TEST(PsiTables, StartPatCollectionForgetsEverythingAndSwitchesStopCollection)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    FeedBasicStream(p);
    ASSERT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);

    t->StartPatCollection();
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::GetServiceCount, t), 0);

    // With PMT and SDT collection off only the PAT comes back.
    t->EnablePmtCollection(0);
    // With the switch off, an SDT on the stream leaves no trace: the ready flag stays 0 even
    // though FeedBasicStream sends a complete one.
    t->EnableSdtCollection(0);
    FeedBasicStream(p);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 1);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);

    // Switching on resumes; what repeats on the stream completes the tables.
    t->EnablePmtCollection(1);
    t->EnableSdtCollection(1);
    FeedBasicStream(p);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 1);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);
    // Switching on again keeps what was collected.
    t->EnableSdtCollection(1);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);
    EXPECT_EQ(Get(&IPsiTableInfo::GetServiceCount, t), 2);
}

// The last two arguments of Pat and Sdt are the section number and the last section number, so "0,
// 1" is the first of two sections.
TEST(PsiTables, MultiSectionTablesAreReadyOnlyWhenComplete)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    p.Feed(Pat(7, 0, {{1, 0x100}}, 0, 1));
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 0);
    p.Feed(Pat(7, 0, {{2, 0x200}}, 1, 1));
    EXPECT_EQ(Get(&IPsiTableInfo::IsPatReady, t), 1);
    // Each section carried one program; both count, so the sections are joined and do not replace
    // each other.
    EXPECT_EQ(Get(&IPsiTableInfo::GetProgramCount, t), 2);

    p.Feed(Sdt(7, 1, 0, {{1, Ascii("P"), Ascii("One")}}, 1, 1));
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);
    // A new version mid-way restarts the assembly: the old part does not count.
    p.Feed(Sdt(7, 1, 1, {{2, Ascii("P"), Ascii("Two")}}, 0, 1));
    // If section 1 of the old version still counted, the table would be complete at this point and
    // hold "Two" and "One".
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);
    p.Feed(Sdt(7, 1, 1, {{3, Ascii("P"), Ascii("Three")}}, 1, 1));
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);
    EXPECT_EQ(Name(t, 0), "Two");
    EXPECT_EQ(Name(t, 1), "Three");

    // While a newer version assembles, readers keep the complete older one.
    p.Feed(Sdt(7, 1, 2, {{4, Ascii("P"), Ascii("Four")}}, 0, 1));
    // Version 2 has only one of its two sections, so the two services of version 1 stay visible
    // and "Four" does not appear yet.
    EXPECT_EQ(Get(&IPsiTableInfo::GetServiceCount, t), 2);
    EXPECT_EQ(Name(t, 0), "Two");
}

// The PAT decides which stream is current. A foreign SDT is ignored, while a PAT with a new ID
// drops the PMTs and the SDT of the old stream at once.
TEST(PsiTables, AnotherTransportStreamReplacesTheTables)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    FeedBasicStream(p, 0x0401);
    // An SDT of another stream is not taken while the PAT names this one.
    p.Feed(Sdt(0x0999, 1, 0, {{9, Ascii("X"), Ascii("Elsewhere")}}));
    EXPECT_EQ(Name(t, 0), "Demo One");

    p.Feed(Pat(0x0402, 0, {{0x201, 0x120}}));
    EXPECT_EQ(Get(&IPsiTableInfo::GetTransportStreamId, t), 0x0402);
    EXPECT_EQ(Get(&IPsiTableInfo::IsPmtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::GetServiceCount, t), 0);
    WORD count = 0;
    EXPECT_EQ(t->GetStreamCount(0x101, &count), E_INVALIDARG) << "the old program's PMT is gone";
}

// Most types pass unchanged. Type 0x06 says only "private data", so the descriptor tags decide:
// 0x6A or 0x7A gives 0x99, teletext tags 0x56 and 0x46 keep 0x06, and the rest becomes 0x90. Type
// 0x81 is reported as 0x99 without any descriptor.
TEST(PsiTables, ClassifiesElementaryStreamsAsReceiversDo)
{
    using platform::outside::psi::ClassifyStreamType;
    // The tags are listed in descriptor order. The AC-3 case puts the language tag 0x0A first, so
    // the search must not stop at the first descriptor.
    struct Case {
        const char* what;
        std::uint8_t streamType;
        std::vector<std::uint8_t> tags;
        std::uint8_t reported;
    } cases[] = {
        {"MPEG-2 video", 0x02, {}, 0x02},
        {"MPEG-1 video", 0x01, {}, 0x01},
        {"MPEG-1 audio", 0x03, {0x0A}, 0x03},
        {"MPEG-2 audio", 0x04, {}, 0x04},
        {"AC-3 in a private stream", 0x06, {0x0A, 0x6A}, 0x99},
        {"enhanced AC-3 in a private stream", 0x06, {0x7A}, 0x99},
        {"AC-3 as stream type 0x81", 0x81, {}, 0x99},
        {"EBU teletext", 0x06, {0x56}, 0x06},
        {"VBI teletext", 0x06, {0x46}, 0x06},
        {"DVB subtitles", 0x06, {0x59}, 0x90},
        {"private data without descriptors", 0x06, {}, 0x90},
        {"private data with a data descriptor", 0x06, {0x66}, 0x90},
        {"private sections", 0x05, {}, 0x05},
        {"H.264 video (a data stream to this receiver)", 0x1B, {}, 0x1B},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyStreamType(c.streamType, c.tags), c.reported) << c.what;
}

TEST(PsiTables, ServiceNamesAreWindows1252CutToTheCallersBuffer)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    // The leading bytes 0x10 0x00 0x01 select ISO 8859-1 and are not part of the name. The letters
    // 0xE9 and 0xFC have the same codes in Windows-1252.
    Bytes latin1 = {0x10, 0x00, 0x01, 'C', 'a', 'f', 0xE9, ' ', 'M', 0xFC, 'n', 'c', 'h', 'e', 'n'};
    // 0x15 selects UTF-8. The two bytes 0xCE 0xA9 are one character, so they must become one
    // question mark, not two.
    Bytes greekUtf8 = {0x15, 0xCE, 0xA9, 'm', 'e', 'g', 'a'};
    std::string longName(70, 'N');
    p.Feed(Pat(1, 0, {{1, 0x100}}));
    p.Feed(Sdt(1, 1, 0, {{1, Ascii(std::string(60, 'P')), latin1}, {2, Ascii("P"), greekUtf8}, {3, Ascii("P"), Ascii(longName)}}));
    EXPECT_EQ(Name(t, 0), "Caf\xE9 M\xFCnchen");
    EXPECT_EQ(Name(t, 1), "?mega") << "no Windows-1252 form for a capital omega";
    // 70 letters are cut to 52 and a terminator. The provider field is shorter: 60 letters are cut
    // to 49 and a terminator.
    EXPECT_EQ(Name(t, 2), std::string(52, 'N'));
    EXPECT_EQ(Name(t, 0, true), std::string(49, 'P'));
}

// One thread replaces the tables 300 times while four read them. Both transport streams carry the
// same services at the same indexes, so a reader whose calls fall on either side of a replacement
// still gets a matching ID and name; a mismatch means a torn table.
TEST(PsiTables, ConcurrentReadersSeeWholeTablesWhileSectionsArrive)
{
    TestParser p;
    IPsiTableInfo* t = p.Tables();
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::thread feeder([&] {
        for (int round = 0; round < 300; ++round) {
            // Odd rounds use 0x0401 and even ones 0x0402, so each PAT discards the tables of the
            // round before. The last round, 299, feeds a full stream with no restart after it,
            // which is why the SDT must be ready at the end.
            const auto tsid = static_cast<std::uint16_t>(round % 2 ? 0x0401 : 0x0402);
            if (round % 50 == 0)
                t->StartPatCollection();
            FeedBasicStream(p, tsid);
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                LONG n = 0;
                t->GetServiceCount(&n);
                for (LONG j = 0; j < n; ++j) {
                    char name[platform::outside::kServiceNameBytes];
                    LONG sid = 0;
                    // The service may be gone since the count was read, so a failing call is
                    // allowed and its values are not looked at.
                    if (SUCCEEDED(t->GetServiceId(j, &sid)) && SUCCEEDED(t->GetServiceName(j, name)))
                        if ((sid == 0x101 && std::string(name) != "Demo One") || (sid == 0x102 && std::string(name) != "Demo Radio"))
                            ++inconsistent;
                }
                WORD count = 0;
                // Program 0x101 may be missing between PAT and PMT, but when it is there it must
                // have all four streams.
                if (SUCCEEDED(t->GetStreamCount(0x101, &count)) && count != 4)
                    ++inconsistent;
            }
        });
    }
    // The feeder is joined first because it sets the stop flag that ends the readers' loops.
    feeder.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(Get(&IPsiTableInfo::IsSdtReady, t), 1);
}
