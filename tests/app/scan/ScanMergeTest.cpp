// How the services of a scanned transponder become records of the scan dialog's working array.
#include "app/scan/ScanMerge.h"
#include "platform/core/Text.h"
#include "tests/harness/Testing.h"

#include <numeric>

namespace {

constexpr std::int32_t kFrequency = 522000;

// The helper leaves symbolRate alone, so a test that checks it has to set it itself. Passing
// another frequency gives tuning for a different channel with all other parameters equal.
TuningParams Terrestrial(std::int32_t frequencyKHz = kFrequency)
{
    TuningParams t;
    t.frequencyKHz = frequencyKHz;
    t.fecRate = 2;
    t.modulation = 3;
    t.polarisationOrMode = 2;
    t.inversionOrGuard = 4;
    t.positionOrBandwidth = 8;
    return t;
}

ScannedService Service(std::int32_t sid, std::int32_t video, std::int32_t audio, std::string name = "")
{
    ScannedService s;
    // An empty name is replaced by one made from the id, so 1234 becomes "Service 1234". A test
    // that needs a service without a name must clear the field after this call.
    s.name = name.empty() ? "Service " + std::to_string(sid) : std::move(name);
    s.serviceId = sid;
    s.videoPid = video;
    s.audioPid = audio;
    // The teletext PID follows from the video PID, so 0x100 gives 0x103, while a radio service
    // with video 0 gets no teletext PID either.
    s.teletextPid = video ? video + 3 : 0;
    s.dataPid = 0;
    return s;
}

ScannedTransponder Transponder(std::vector<ScannedService> services, std::string provider = "Pravix Demo")
{
    ScannedTransponder t;
    t.providerName = std::move(provider);
    t.transportStreamId = 0x1002;
    t.services = std::move(services);
    return t;
}

std::vector<std::int32_t> AudioPids(const DVBChannelRecord& r)
{
    // lastAudioIndex is the index of the last PID, not a count, hence the + 1: an index of 0
    // yields one PID. The index must lie within the array, so this helper is not for records with
    // a damaged index.
    return std::vector<std::int32_t>(r.audioPids, r.audioPids + r.lastAudioIndex + 1);
}

TEST(ScanMerge, AFreshRecordCarriesTheTransponderTheTuningAndTheService)
{
    TuningParams tuning = Terrestrial();
    tuning.symbolRate = 6900000;
    ScannedService s = Service(1234, 0x100, 0x101);
    s.freeCaMode = 1;
    s.ac3Pid = 0x104;
    s.dataPid = 0x105;
    // The service is passed twice: once in the transponder's list and once as the one to build
    // from. Other tests pass an empty list with the same call, so the record's service values come
    // from the second argument, and the transponder supplies the provider name and stream id.
    const DVBChannelRecord r = BuildScannedRecord(Transponder({s}), s, tuning);
    EXPECT_EQ(r.ProviderName(), "Pravix Demo");
    EXPECT_EQ(r.ServiceName(), "Service 1234");
    EXPECT_EQ(r.transportStreamId, 0x1002);
    EXPECT_EQ(r.serviceId, 1234);
    EXPECT_EQ(r.freeCaMode, 1);
    EXPECT_EQ(r.videoPid, 0x100);
    EXPECT_EQ(AudioPids(r), (std::vector<std::int32_t>{0x101}));
    EXPECT_EQ(r.audioIndex, 0);
    EXPECT_EQ(r.checked, 1);
    EXPECT_EQ(r.teletextPid, 0x103);
    EXPECT_EQ(r.ac3Pid, 0x104);
    EXPECT_EQ(r.dataPid, 0x105);
    // Having an AC-3 PID does not select it: a fresh record starts on the ordinary audio list at
    // index 0.
    EXPECT_EQ(r.ac3Selected, 0);
    EXPECT_EQ(r.frequencyKHz, kFrequency);
    EXPECT_EQ(r.frequencyMultiplier, 1000);
    EXPECT_EQ(r.symbolRate, 6900000);
    EXPECT_EQ(r.fecRate, 2);
    EXPECT_EQ(r.modulation, 3);
    // Both triples carry the tuning's words.
    EXPECT_EQ(r.satPolarisation, 2);
    EXPECT_EQ(r.satInversion, 4);
    EXPECT_EQ(r.satPosition, 8);
    EXPECT_EQ(r.polarisationOrMode, 2);
    EXPECT_EQ(r.inversionOrGuard, 4);
    EXPECT_EQ(r.positionOrBandwidth, 8);
}

TEST(ScanMerge, NamesAreFilledInAndKeptAsWindows1252UpToTheirFields)
{
    // The name is cleared after construction because Service() would otherwise fill in a default
    // and the fallback of BuildScannedRecord would never run.
    const ScannedService unnamed = [] {
        ScannedService s = Service(1234, 0x100, 0x101);
        s.name.clear();
        return s;
    }();
    EXPECT_EQ(BuildScannedRecord(Transponder({unnamed}), unnamed, Terrestrial()).ServiceName(), "No Name Service [1234]");

    // The fields hold 49 Windows-1252 bytes: 49 characters of any Latin-1 letter, whatever
    // their length in UTF-8; longer names are cut to 49 characters.
    std::string accented40;
    // Twenty rounds of two letters make 40 characters but 80 bytes of UTF-8, so a limit counted in
    // UTF-8 bytes would cut this name although it fits. The longer string adds 12 letters, of
    // which 9 fit before the limit of 49.
    for (int i = 0; i < 20; ++i)
        accented40 += "éÆ";
    std::string accented52 = accented40 + "àÀàÀàÀàÀàÀàÀ";
    struct Case {
        std::string given;
        std::string kept;
    };
    // The last case covers characters outside Latin-1: the euro sign exists in Windows-1252 and
    // survives, while the check mark has no code there and becomes a question mark.
    for (const Case& c : {Case{accented40, accented40}, Case{accented52, accented40 + "àÀàÀàÀàÀà"},
                          Case{std::string(51, 'p'), std::string(49, 'p')}, Case{"Ð€ ✓", "Ð€ ?"}}) {
        SCOPED_TRACE(c.given);
        ScannedService s = Service(1, 0x100, 0x101, c.given);
        const DVBChannelRecord r = BuildScannedRecord(Transponder({s}, c.given), s, Terrestrial());
        EXPECT_EQ(r.ServiceName(), c.kept);
        EXPECT_EQ(r.ProviderName(), c.kept);
        EXPECT_EQ(std::string(r.serviceName), platform::text::Utf8ToCp1252(c.kept)) << "one byte per character";
        // Index 49 is the byte after the longest possible name and must stay the terminator.
        EXPECT_EQ(r.providerName[49], '\0');
    }
}

TEST(ScanMerge, ServicesFoundAgainAreUpdatedInPlaceOrLeftAsTheUserLeftThem)
{
    // The length of audioAfter is also the expected number of records. namesAfter shows whether a
    // record was rebuilt: a kept record retains the user's name, a replaced one takes the scanned
    // name.
    struct Case {
        const char* what;
        std::vector<DVBChannelRecord> before;
        ScannedTransponder found;
        TuningParams tuning;
        int appended;
        int replaced;
        std::vector<std::vector<std::int32_t>> audioAfter;  // per working record
        std::vector<std::string> namesAfter;
    };
    // Builds a record as an earlier scan would, then overlays what the user or earlier merges left
    // in it. The audio list must not be empty, since its first entry feeds the service.
    auto existing = [](std::int32_t sid, std::int32_t video, std::vector<std::int32_t> audio, std::string name,
                       std::int32_t frequency = kFrequency) {
        DVBChannelRecord r = BuildScannedRecord(Transponder({}), Service(sid, video, audio[0]), Terrestrial(frequency));
        std::copy(audio.begin(), audio.end(), r.audioPids);
        r.lastAudioIndex = std::int32_t(audio.size()) - 1;
        r.audioIndex = std::int32_t(audio.size()) - 1;
        r.checked = 0;
        r.SetServiceName(name);
        return r;
    };
    // Found services are merged one after another into the same array, so a later one can match a
    // record appended just before it. That is why two streams of a new service count as one
    // appended and one replaced. With two matching records holding 0x101 and 0x102, the service
    // with 0x101 changes only the second record, to {0x101, 0x102}, and the one with 0x102 then
    // changes only the first, to {0x102, 0x101}, which makes two replacements.
    const Case cases[] = {
        {"new service appended", {existing(1, 0x100, {0x101}, "One")}, Transponder({Service(2, 0x200, 0x201)}),
         Terrestrial(), 1, 0, {{0x101}, {0x201}}, {"One", "Service 2"}},
        {"known audio PID: unchanged", {existing(1, 0x100, {0x101}, "Renamed")},
         Transponder({Service(1, 0x100, 0x101)}), Terrestrial(), 0, 0, {{0x101}}, {"Renamed"}},
        {"new audio PID: replaced in place, new PID first", {existing(1, 0x100, {0x101}, "Renamed"), existing(2, 0x200, {0x201}, "Two")},
         Transponder({Service(1, 0x100, 0x111)}), Terrestrial(), 0, 1, {{0x111, 0x101}, {0x201}}, {"Service 1", "Two"}},
        {"two audio streams of one service fold into one record, the later stream first", {},
         Transponder({Service(1, 0x100, 0x101), Service(1, 0x100, 0x102)}), Terrestrial(), 1, 1, {{0x102, 0x101}},
         {"Service 1"}},
        {"three audio streams fold in the order the rows come", {existing(2, 0x200, {0x201}, "Two")},
         Transponder({Service(1, 0x100, 0x101), Service(1, 0x100, 0x102), Service(1, 0x100, 0x103)}), Terrestrial(), 1,
         2, {{0x201}, {0x103, 0x102, 0x101}}, {"Two", "Service 1"}},
        {"rescanning a folded two-audio service changes nothing", {existing(1, 0x100, {0x102, 0x101}, "A")},
         Transponder({Service(1, 0x100, 0x101), Service(1, 0x100, 0x102)}), Terrestrial(), 0, 0, {{0x102, 0x101}},
         {"A"}},
        {"every matching record is updated, not only the first",
         {existing(1, 0x100, {0x101}, "A"), existing(1, 0x100, {0x102}, "B")},
         Transponder({Service(1, 0x100, 0x101), Service(1, 0x100, 0x102)}), Terrestrial(), 0, 2,
         {{0x102, 0x101}, {0x101, 0x102}}, {"Service 1", "Service 1"}},
        {"same service id and video PID on another frequency: a second record",
         {existing(1, 0x100, {0x101}, "One", 474000)}, Transponder({Service(1, 0x100, 0x101)}), Terrestrial(), 1, 0,
         {{0x101}, {0x101}}, {"One", "Service 1"}},
        {"a radio service (no video) is matched by service id", {existing(7, 0, {0x701}, "Radio")},
         Transponder({Service(7, 0, 0x702)}), Terrestrial(), 0, 1, {{0x702, 0x701}}, {"Service 7"}},
        {"nothing found changes nothing", {existing(1, 0x100, {0x101}, "One")}, Transponder({}), Terrestrial(), 0, 0,
         {{0x101}}, {"One"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The merge edits its array in place, so each case works on a copy.
        std::vector<DVBChannelRecord> working = c.before;
        const ScanMergeResult result = MergeScannedServices(working, c.found, c.tuning);
        EXPECT_EQ(result.appended, c.appended);
        EXPECT_EQ(result.replaced, c.replaced);
        // A fatal check, because the loop below uses the record index on both expectation lists.
        ASSERT_EQ(working.size(), c.audioAfter.size());
        for (std::size_t i = 0; i < working.size(); ++i) {
            EXPECT_EQ(AudioPids(working[i]), c.audioAfter[i]) << "record " << i;
            EXPECT_EQ(working[i].ServiceName(), c.namesAfter[i]) << "record " << i;
        }
    }
}

TEST(ScanMerge, AReplacedRecordTakesTheFreshValuesOfTheScan)
{
    DVBChannelRecord old = BuildScannedRecord(Transponder({}), Service(1, 0x100, 0x101), Terrestrial());
    // These values differ from those of a fresh record, so the checks below can tell a rebuilt
    // record from a kept one.
    old.checked = 0;
    old.ac3Selected = 1;
    old.audioIndex = 0;
    std::vector<DVBChannelRecord> working{old};
    // The audio PID has to be new to the record: with 0x101 it would count as known and nothing
    // would be replaced.
    MergeScannedServices(working, Transponder({Service(1, 0x100, 0x121, "Fresh")}), Terrestrial());
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0].checked, 1);
    EXPECT_EQ(working[0].ac3Selected, 0);
    EXPECT_EQ(working[0].audioIndex, 0);
    // Index 0 now means the new PID, because the old 0x101 has moved behind it.
    EXPECT_EQ(working[0].CurrentAudioPid(), 0x121);
    EXPECT_EQ(working[0].ServiceName(), "Fresh");
}

TEST(ScanMerge, TheAudioListNeverGrowsPastTwoHundredPids)
{
    DVBChannelRecord full = BuildScannedRecord(Transponder({}), Service(1, 0x100, 0), Terrestrial());
    // Fills every slot with consecutive PIDs from 1000, so a value reveals the slot it came from.
    // Neither 42 nor 7, used below, is among them.
    std::iota(full.audioPids, full.audioPids + kMaxAudioPids, 1000);
    full.lastAudioIndex = kMaxAudioPids - 1;
    std::vector<DVBChannelRecord> working{full};
    MergeScannedServices(working, Transponder({Service(1, 0x100, 42)}), Terrestrial());
    ASSERT_EQ(working.size(), 1u);
    EXPECT_EQ(working[0].lastAudioIndex, kMaxAudioPids - 1);
    EXPECT_EQ(working[0].audioPids[0], 42);
    EXPECT_EQ(working[0].audioPids[1], 1000);
    // The new PID takes slot 0 and the others move up by one, so with 200 slots the last holds
    // 1198 and 1199 is dropped.
    EXPECT_EQ(working[0].audioPids[kMaxAudioPids - 1], 1000 + kMaxAudioPids - 2) << "the oldest PID fell off the end";

    // A record from a damaged file whose last index lies beyond the list is bounded as well.
    DVBChannelRecord damaged = full;
    damaged.lastAudioIndex = 1'000'000;
    // The PID in the very last slot must still be found, so the bound may not cut the list short.
    EXPECT_TRUE(KnowsAudioPid(damaged, 1000 + kMaxAudioPids - 1));
    EXPECT_FALSE(KnowsAudioPid(damaged, 7));
    // Calls the joining step directly with the damaged record as the old one: the fresh PID plus a
    // full old list must again end at the last slot.
    const DVBChannelRecord merged = WithPreviousAudioPids(BuildScannedRecord(Transponder({}), Service(1, 0x100, 7), Terrestrial()), damaged);
    EXPECT_EQ(merged.lastAudioIndex, kMaxAudioPids - 1);
    DVBChannelRecord negative = full;
    // A negative last index is treated as 0: the first PID still counts as known, the second does
    // not.
    negative.lastAudioIndex = -3;
    EXPECT_TRUE(KnowsAudioPid(negative, 1000));
    EXPECT_FALSE(KnowsAudioPid(negative, 1001));
}

}  // namespace
