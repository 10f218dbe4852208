/*
 * Gives the SI tests two sides to compare: what a transport stream carries and the rows the engine
 * makes of it. One path cuts a file into 188-byte packets and joins their payloads into sections,
 * PID by PID, while the copy functions change packets in place and write a new stream for the
 * engine to play. Another turns ffprobe's output or a JSON sidecar into an ExpectedService, which
 * ExpectRows holds against the engine's entries. The engine helpers build on each other: the
 * profile is chosen first, then a TunedEngine is made and tuned, and a scan is started and waited
 * for.
 */
#include "tests/app/dvb/SiTestKit.h"

#include "platform/core/Text.h"

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace sitest {

namespace {

constexpr std::size_t kPacketBytes = 188;
constexpr std::uint8_t kSyncByte = 0x47;
constexpr int kNullPid = 0x1FFF;
// The table id and the two bytes holding the 12-bit length. That length counts only what follows
// these three bytes, so they are added to get a section's full size.
constexpr std::size_t kSectionHeaderBytes = 3;
constexpr std::uint8_t kStuffing = 0xFF;

// A file that cannot be opened gives an empty vector without an error; CopyWithoutPatEntry then
// reports it as a missing PAT.
std::vector<std::uint8_t> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Throws when the text is not valid JSON, which includes the empty text left by a file that cannot
// be opened.
Json ReadJson(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The PID is 13 bits wide: the low five bits of byte 1, then byte 2. Bytes 0x43 0x01 give 0x03 <<
// 8 | 0x01 = 0x301; the 0x40 masked away is the unit start flag.
int PidOf(const std::uint8_t* packet)
{
    return ((packet[1] & 0x1F) << 8) | packet[2];
}

// Sections of one PID, put together from the packets' payloads.
class SectionAssembler {
public:
    void Payload(bool unitStart, const std::uint8_t* data, std::size_t size, int pid, std::vector<TsSection>& out)
    {
        if (unitStart) {
            if (size == 0)
                return;
            // The first byte of a unit start says how many bytes still belong to the section
            // before. It is clamped to the payload, so a pointer of 200 in 184 bytes becomes 183
            // and the copies below stay inside the data.
            const std::size_t pointer = std::min<std::size_t>(data[0], size - 1);
            // The tail must be added and drained before pending_ is replaced, or a section that
            // ends in this packet would be lost. Without sync there is no beginning for the tail
            // to complete.
            if (synced_) {
                pending_.insert(pending_.end(), data + 1, data + 1 + pointer);
                Drain(pid, out);
            }
            // Replacing instead of appending drops a section that never got all its bytes, so a
            // gap in the stream cannot shift the sections after it.
            pending_.assign(data + 1 + pointer, data + size);
            synced_ = true;
            Drain(pid, out);
        } else if (synced_) {
            // Reached only once a unit start was seen; until then the bytes come from the middle
            // of an unknown section and are ignored.
            pending_.insert(pending_.end(), data, data + size);
            Drain(pid, out);
        }
    }

private:
    void Drain(int pid, std::vector<TsSection>& out)
    {
        // Loops because one payload can hold several short sections. What is left incomplete stays
        // in pending_ for the next packet of the PID.
        while (synced_ && pending_.size() >= kSectionHeaderBytes) {
            // 0xFF where a table id should be means that the rest of the payload is filler. Sync
            // is given up, so later bytes are ignored until the next unit start.
            if (pending_[0] == kStuffing) {
                pending_.clear();
                synced_ = false;
                return;
            }
            // Length bytes 0xB0 0x11 give 0x011 = 17, so the section is 3 + 17 = 20 bytes long.
            const std::size_t total = kSectionHeaderBytes + (((pending_[1] & 0x0F) << 8) | pending_[2]);
            if (pending_.size() < total)
                return;
            out.push_back({pid, std::vector<std::uint8_t>(pending_.begin(), pending_.begin() + static_cast<long>(total))});
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(total));
        }
    }

    bool synced_ = false;
    std::vector<std::uint8_t> pending_;
};

std::string Text(const Json& object, const char* key)
{
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

// Base 16 also accepts the 0x prefix, so "0x301" gives 769. A stream without an id makes stoul
// throw, because Text returns an empty string for it.
int PidOfProbe(const Json& stream)
{
    return static_cast<int>(std::stoul(Text(stream, "id"), nullptr, 16));
}

}  // namespace

fs::path DemoStream(const std::string& name)
{
    return pravix::testing::DataDir() / "machine" / "demo" / name;
}

// The suffix is added to the whole name and replaces nothing: demo-t474.ts has its sidecar in
// demo-t474.ts.json.
Json Sidecar(const fs::path& stream)
{
    return ReadJson(fs::path(stream.string() + ".json"));
}

namespace {

// Hands each complete section on `pids` to `take` until it returns false.
void ForEachSection(const fs::path& stream, const std::set<int>& pids, const std::function<bool(TsSection&)>& take)
{
    std::ifstream in(stream, std::ios::binary);
    // Packets of different PIDs are interleaved in the file, so each PID needs its own
    // half-finished section and sync state.
    std::map<int, SectionAssembler> assemblers;
    std::vector<TsSection> sections;
    std::uint8_t p[kPacketBytes];
    while (in.read(reinterpret_cast<char*>(p), kPacketBytes)) {
        const int pid = PidOf(p);
        if (p[0] != kSyncByte || !pids.count(pid))
            continue;
        const bool unitStart = (p[1] & 0x40) != 0;
        const int adaptation = (p[3] >> 4) & 0x3;
        std::size_t start = 4;
        // An adaptation field is its length byte plus that many bytes: with p[4] = 7 the payload
        // starts at 4 + 1 + 7 = 12 and has 176 bytes.
        if (adaptation & 0x2)
            start += 1 + p[4];
        // Skips packets without a payload, and those whose adaptation field claims the whole
        // packet; otherwise the size passed on would be zero or wrap around.
        if (!(adaptation & 0x1) || start >= kPacketBytes)
            continue;
        assemblers[pid].Payload(unitStart, p + start, kPacketBytes - start, pid, sections);
        for (TsSection& section : sections)
            if (!take(section))
                return;
        // The assemblers only append to this list, so without the clear the next packet would hand
        // the same sections out again.
        sections.clear();
    }
}

}  // namespace

std::vector<TsSection> ReadSections(const fs::path& stream, const std::set<int>& pids)
{
    std::vector<TsSection> sections;
    ForEachSection(stream, pids, [&](TsSection& s) {
        sections.push_back(std::move(s));
        return true;
    });
    return sections;
}

// Stops reading the file at the first match. When there is none, the failure is recorded and an
// empty section returned, whose TableId() is -1; a found section has at least its three header
// bytes, so empty bytes can only mean not found.
TsSection FirstSection(const fs::path& stream, int pid, int tableId)
{
    TsSection found;
    ForEachSection(stream, {pid}, [&](TsSection& s) {
        if (s.TableId() != tableId)
            return true;
        found = std::move(s);
        return false;
    });
    if (found.bytes.empty())
        ADD_FAILURE() << "no section with table id " << tableId << " on PID " << pid << " in " << stream;
    return found;
}

void CopyWithoutPid(const fs::path& in, const fs::path& out, int pid)
{
    std::vector<std::uint8_t> bytes = ReadFile(in);
    std::uint8_t null[kPacketBytes];
    std::fill(std::begin(null), std::end(null), kStuffing);
    null[0] = kSyncByte;
    null[1] = kNullPid >> 8;
    null[2] = kNullPid & 0xFF;
    null[3] = 0x10;  // payload only
    // Overwrites in place, so packet count and positions do not change. A partial packet at the
    // end of the file is copied as it is.
    for (std::size_t at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes)
        if (PidOf(bytes.data() + at) == pid)
            std::copy(std::begin(null), std::end(null), bytes.begin() + static_cast<long>(at));
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << out;
}

void CopyWithoutPatEntry(const fs::path& in, const fs::path& out, int programNumber)
{
    // The three header bytes plus five fixed ones (stream id, version, section number, last
    // section number) come before the first program entry.
    constexpr std::size_t kPatLoopStart = 8;
    constexpr std::size_t kPatEntryBytes = 4;
    constexpr std::size_t kCrcBytes = 4;
    std::vector<std::uint8_t> bytes = ReadFile(in);
    int changed = 0;
    for (std::size_t at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes) {
        std::uint8_t* p = bytes.data() + at;
        // The PATs of the muxes here are one section in one packet, with no adaptation field.
        if (PidOf(p) != 0 || !(p[1] & 0x40) || ((p[3] >> 4) & 0x3) != 0x1)
            continue;
        // Skips the four header bytes, the pointer byte and whatever the pointer jumps over.
        std::uint8_t* s = p + 5 + p[4];
        const std::size_t total = kSectionHeaderBytes + (((s[1] & 0x0F) << 8) | s[2]);
        std::vector<std::uint8_t> section(s, s + kPatLoopStart);
        // The entries end where the CRC begins. Two programs make 8 + 2 * 4 + 4 = 20 bytes, so e
        // takes the values 8 and 12.
        for (std::size_t e = kPatLoopStart; e + kPatEntryBytes <= total - kCrcBytes; e += kPatEntryBytes)
            if (((s[e] << 8) | s[e + 1]) != programNumber)
                section.insert(section.end(), s + e, s + e + kPatEntryBytes);
        section.resize(section.size() + kCrcBytes);
        // The length has to shrink with the entries: dropping one of two programs leaves 8 + 4 + 4
        // = 16 bytes and a length of 13. It must be written before the CRC is calculated, since
        // the CRC covers it.
        const std::size_t length = section.size() - kSectionHeaderBytes;
        section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | (length >> 8));
        section[2] = static_cast<std::uint8_t>(length & 0xFF);
        // FFmpeg's table gives the register byte-swapped, as its MPEG-TS writer knows.
        const std::uint32_t crc =
            av_bswap32(av_crc(av_crc_get_table(AV_CRC_32_IEEE), UINT32_MAX, section.data(), section.size() - kCrcBytes));
        // The CRC goes out with its highest byte first.
        for (std::size_t i = 0; i < kCrcBytes; ++i)
            section[section.size() - kCrcBytes + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        // The new section can be shorter than the old one, so the rest of the packet is filled
        // first; old bytes left behind it would be read as another section.
        std::fill(s, p + kPacketBytes, kStuffing);
        std::copy(section.begin(), section.end(), s);
        ++changed;
    }
    ASSERT_GT(changed, 0) << "no PAT in " << in;
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << out;
}

void RunFfmpeg(const std::vector<std::string>& args, const fs::path& out)
{
    std::vector<std::string> all = {"-y", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(out.string());
    const auto result = pravix::testing::RunTool("ffmpeg", all, 120000);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

Json ProbePrograms(const fs::path& file)
{
    const auto result = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_programs", "-of", "json", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Without exceptions, output that is not JSON gives a discarded value, and the failed exit
    // code above stays the reported cause.
    return Json::parse(result.out, nullptr, false);
}

ExpectedService ExpectedFromProbe(const Json& program, int maxStreams)
{
    ExpectedService e;
    e.serviceId = program["program_num"].get<int>();
    // A program without an SDT has no tags: reading a missing key of a const object is undefined.
    if (program.contains("tags"))
        e.name = Text(program["tags"], "service_name");
    const Json& streams = program["streams"];
    const int count = std::min<int>(static_cast<int>(streams.size()), maxStreams);
    // Zero stands for "not set yet", so the first PID of a kind is kept and later ones are
    // ignored.
    auto firstOnly = [](int& field, int pid) {
        if (field == 0)
            field = pid;
    };
    std::vector<int> audio;
    for (int i = 0; i < count; ++i) {
        const Json& s = streams[static_cast<std::size_t>(i)];
        const std::string codec = Text(s, "codec_name");
        const int pid = PidOfProbe(s);
        if (codec == "mpeg2video" || codec == "mpeg1video")
            firstOnly(e.videoPid, pid);
        else if (codec == "mp1" || codec == "mp2" || codec == "mp3")
            audio.push_back(pid);
        else if (codec == "ac3" || codec == "eac3")
            firstOnly(e.ac3Pid, pid);
        else if (codec == "dvb_teletext")
            firstOnly(e.teletextPid, pid);
        else
            firstOnly(e.dataPid, pid);
    }
    // Audio streams 0x101 and 0x102, in that order, are expected as rows 0x102 and 0x101.
    e.audioPids.assign(audio.rbegin(), audio.rend());
    return e;
}

// Sets no data PID, so ExpectRows then wants 0 there. Only mp2 tracks count as audio rows; the
// AC-3 PID has a key of its own.
ExpectedService ExpectedFromSidecar(const Json& service)
{
    ExpectedService e;
    e.serviceId = service["serviceId"].get<int>();
    e.name = service["name"].get<std::string>();
    e.videoPid = service["videoPid"].get<int>();
    e.teletextPid = service["teletextPid"].get<int>();
    e.ac3Pid = service["ac3Pid"].get<int>();
    e.freeCaMode = service["scrambled"].get<bool>() ? 1 : 0;
    std::vector<int> audio;
    for (const auto& track : service["audio"])
        if (track["codec"] == "mp2")
            audio.push_back(track["pid"].get<int>());
    e.audioPids.assign(audio.rbegin(), audio.rend());
    return e;
}

std::vector<SIServiceEntry> RowsOf(const std::vector<SIServiceEntry>& entries, int serviceId)
{
    std::vector<SIServiceEntry> rows;
    for (const auto& entry : entries)
        if (entry.serviceId == serviceId)
            rows.push_back(entry);
    return rows;
}

void ExpectRows(const std::vector<SIServiceEntry>& entries, const ExpectedService& expected)
{
    SCOPED_TRACE("service " + std::to_string(expected.serviceId) + " " + expected.name);
    const std::vector<SIServiceEntry> rows = RowsOf(entries, expected.serviceId);
    // A service without audio still has one row, with an audio PID of 0.
    const std::size_t wanted = std::max<std::size_t>(1, expected.audioPids.size());
    // Has to be fatal, because the loops below index audioPids by row number.
    ASSERT_EQ(rows.size(), wanted);
    // The rows of one service follow each other.
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [&](const SIServiceEntry& e) { return e.serviceId == expected.serviceId; });
    // Counts on from the first match. Every matching entry lies at or behind it, so this many
    // steps cannot run past the end of entries, while a foreign row in between shows up as a wrong
    // id.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(first[static_cast<long>(i)].serviceId, expected.serviceId);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SIServiceEntry& row = rows[i];
        EXPECT_EQ(platform::text::FieldToUtf8(row.name, sizeof row.name), expected.name);
        EXPECT_EQ(row.videoPid, expected.videoPid);
        EXPECT_EQ(row.audioPid, expected.audioPids.empty() ? 0 : expected.audioPids[i]);
        EXPECT_EQ(row.teletextPid, expected.teletextPid);
        EXPECT_EQ(row.ac3Pid, expected.ac3Pid);
        EXPECT_EQ(row.dataPid, expected.dataPid);
        EXPECT_EQ(row.freeCaMode, expected.freeCaMode);
    }
}

// ---- The engine ---------------------------------------------------------------------------------

TunedEngine::TunedEngine()
{
    // The window comes first because the facade is given its handle, and the destructor releases
    // the two in the opposite order.
    window_ = std::make_unique<dvbtest::TestWindow>();
    dvb_ = std::make_unique<CPhilipsDVB>(window_->m_hWnd);
    EXPECT_EQ(dvbtest::Build(*dvb_, DVB_Terrestrial), 0);
    EXPECT_TRUE(SUCCEEDED(dvb_->RunGraph(true)));
}

TunedEngine::~TunedEngine()
{
    dvb_.reset();
    window_.reset();
}

bool TunedEngine::Tune(int frequencyKHz)
{
    const TuningParams row = dvbtest::TerrestrialRow(frequencyKHz);
    if (dvb_->SetChannel(&row, 0, 0) != 0)
        return false;
    return pravix::testing::WaitUntil([&] { return dvb_->IsSignalLocked(); }, 10000);
}

void UseDemoBoardWith(const fs::path& stream)
{
    dvbtest::UseProfile("demo", [&](Json& profile) { profile["frontEnds"][0]["transponders"][0]["ts"] = stream.string(); });
}

int WaitForPrograms(CPhilipsDVB_SI& si, int timeoutMs)
{
    // The result of the wait is not used: the state is read again below, so after a timeout the
    // caller gets whatever state holds then.
    pravix::testing::WaitUntil(
        [&] {
            const int state = si.GetTableState(SI_REQ_PROGRAMS);
            return state == SI_STATE_DONE || state == SI_STATE_FAILED;
        },
        timeoutMs);
    return si.GetTableState(SI_REQ_PROGRAMS);
}

int ScanAndWait(CPhilipsDVB_SI& si, int timeoutMs)
{
    si.StartScan();
    return WaitForPrograms(si, timeoutMs);
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    // With an error code, a directory that cannot be opened gives an empty list and no exception.
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread can end between the listing and this read; it then has no name to give and is
        // left out.
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

// Compares whole names. Linux keeps at most 15 characters of a thread's name, so a longer one is
// never found.
bool ThreadAlive(const std::string& name)
{
    const auto names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace sitest
