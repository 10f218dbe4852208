/*
 * Builds one loop of a transport stream in memory and writes it to disk with a JSON sidecar that
 * describes it. BuildMux resolves the description, encodes pictures and tones in parallel, gives
 * each frame a ready time and a deadline, adds the service information as repeating carousels and
 * hands the whole plan to Multiplex. Time stamps count 90 kHz ticks, while sending times count 27
 * MHz ticks from the first packet. WriteMux runs BuildMux and replaces both files. Errors travel
 * back as text in the result.
 */
#include "tools/mkmux/MuxWriter.h"

#include "tools/mkmux/DescriptionJson.h"
#include "tools/mkmux/EitTables.h"
#include "tools/mkmux/MediaEncoders.h"
#include "tools/mkmux/SiEncoding.h"
#include "tools/mkmux/SiTables.h"
#include "tools/mkmux/TeletextEncoder.h"
#include "tools/mkmux/TsMultiplexer.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <unistd.h>

namespace muxgen {

namespace {

// Audio and video are sent ahead of their decoding time by about this much...
constexpr std::int64_t kAvLead90 = kClock90kHz * 6 / 10;     // 0.6 s
// ...and each PES packet must be complete at least this long before it.
constexpr std::int64_t kAvMinLead90 = kClock90kHz * 3 / 10;  // 0.3 s
// Teletext decoders keep a small buffer, so its pages travel just ahead of their PTS.
constexpr std::int64_t kTeletextLead90 = kClock90kHz * 12 / 100;    // 0.12 s
// With the lead above this leaves a window of 0.1 s in which a teletext packet must be sent; audio
// and video have 0.3 s.
constexpr std::int64_t kTeletextMinLead90 = kClock90kHz * 2 / 100;  // 0.02 s
// Units due in the last part of the loop become ready a little early, so none spills past the end.
constexpr std::int64_t kTail27 = kClock27MHz / 10;  // 0.1 s

// These lengths match the ones that ResolveDescription tests the duration against, which is why
// the frame counts below divide without remainder.
constexpr int kMsPerVideoFrame = 40;
constexpr int kMsPerMp2Frame = 24;
constexpr int kMsPerAc3Frame = 32;
// Both results are exact, so audio time stamps do not drift against the 3600-tick pictures however
// long the loop is.
constexpr std::int64_t kMp2FrameTicks90 = kClock90kHz * kMp2FrameSamples / kAudioSampleRate;  // 2160
constexpr std::int64_t kAc3FrameTicks90 = kClock90kHz * kAc3FrameSamples / kAudioSampleRate;  // 2880
constexpr std::int64_t kBitsPerPacket = kTsPacketBytes * 8;

constexpr std::uint8_t kVideoStreamId = 0xE0;
constexpr std::uint8_t kFirstMpegAudioStreamId = 0xC0;
// Carries both AC-3 and teletext, which have no stream id of their own; the PID and the PMT tell
// them apart.
constexpr std::uint8_t kPrivateStream1 = 0xBD;

// Target repetition intervals of the tables, in milliseconds.
constexpr int kPatRepeatMs = 100;
constexpr int kPmtRepeatMs = 100;
constexpr int kCatRepeatMs = 500;
constexpr int kSdtRepeatMs = 1000;
constexpr int kNitRepeatMs = 2000;
constexpr int kEitPfRepeatMs = 1000;
constexpr int kEitScheduleRepeatMs = 10000;
constexpr int kTimeRepeatMs = 5000;
constexpr int kScheduleStartMs = 100;
constexpr std::int64_t kTicksPerMs = kClock27MHz / 1000;

// Rounds up for either sign of a; b must be positive. Integer division cuts towards zero, which
// for a negative a already is rounding up: 7 / 2 gives 4, and -7 / 2 gives -3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

std::once_flag g_appOnce;

// Qt permits a single application object per process, so an existing one is used as it is. If that
// is a plain QCoreApplication it cannot be replaced, and the call fails.
bool EnsureGuiApplication(std::string& error)
{
    // Callers on other threads wait here until the object exists.
    std::call_once(g_appOnce, [] {
        if (QCoreApplication::instance())
            return;
        // Lets pictures be drawn on a machine without a display, while a platform chosen in the
        // environment is respected.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv for its whole life, so they must not
        // be locals of this call.
        static int argc = 1;
        static char name[] = "mkmux";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives as long as the process
    });
    // Tested outside the once block, so that later calls report the failure too.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        error = "drawing the pictures needs a QGuiApplication, but the program has a plain QCoreApplication";
        return false;
    }
    return true;
}

// Timing of one elementary stream in the loop, all in 90 kHz ticks.
struct StreamTiming {
    std::int64_t stc0 = 0;  // time of the first packet
    std::int64_t lead = 0;
    std::int64_t minLead = 0;
    // Loop length in 27 MHz ticks, unlike the fields above.
    std::int64_t loop27 = 0;
};

// Places a unit on the sending clock by its decoding time. With the audio and video leads, a unit
// to be decoded 2.0 s after the first packet is ready at 1.4 s and must be complete by 1.7 s.
PesUnit MakeUnit(std::vector<std::uint8_t> bytes, std::int64_t dts90, const StreamTiming& t, bool randomAccess)
{
    PesUnit u;
    u.bytes = std::move(bytes);
    const std::int64_t rel27 = (dts90 - t.stc0) * kPcrPerPts;
    u.order = rel27;
    // Nothing can leave before the first packet, and late units are pulled forward to 0.1 s before
    // the end. The order and the deadline stay as they were.
    u.ready27 = std::clamp<std::int64_t>(rel27 - t.lead * kPcrPerPts, 0, t.loop27 - kTail27);
    u.deadline27 = rel27 - t.minLead * kPcrPerPts;
    u.randomAccess = randomAccess;
    return u;
}

// Frames k0 .. k0 + count - 1 of a periodic stream starting at `anchor90`, chosen so that
// every frame's ready time falls inside the loop; frame k carries content k mod count.
template <typename Content>
std::vector<PesUnit> PeriodicUnits(std::int64_t anchor90, std::int64_t frameTicks90, int count, const StreamTiming& t,
                                   Content&& content)
{
    // The first frame that can have its full lead without being sent before the file begins. If
    // the anchor lies 3600 ticks after stc0 + lead, MP2 frames of 2160 ticks start at k0 =
    // CeilDiv(-3600, 2160) = -1.
    const std::int64_t k0 = CeilDiv(t.stc0 + t.lead - anchor90, frameTicks90);
    std::vector<PesUnit> units;
    units.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = k0; k < k0 + count; ++k) {
        // The remainder of a negative k is negative in C++, hence the second step: with 1000
        // frames, k = -1 takes frame 999. The loop's last content thus plays just before its
        // first, as it does when the file repeats.
        const auto index = static_cast<std::size_t>(((k % count) + count) % count);
        const std::int64_t pts = anchor90 + k * frameTicks90;
        units.push_back(MakeUnit(content(index, pts), pts, t, false));
    }
    return units;
}

// The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes on
// each platform.
std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint8_t> b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Repeats per loop so that the interval is at most the target and the pattern repeats exactly.
std::int64_t Period27(std::int64_t loop27, int targetMs)
{
    const std::int64_t target27 = std::int64_t{targetMs} * kTicksPerMs;
    // Rounded up, so the table comes more often than asked rather than less. A loop of 24 s with a
    // target of 10 s gives three rounds of 8 s. A loop shorter than the target still gets one.
    const std::int64_t n = std::max<std::int64_t>(1, CeilDiv(loop27, target27));
    return loop27 / n;
}

// For tables that do not change during the loop: the time is ignored and each emission gets a copy
// of the stored sections.
Carousel Fixed(std::uint16_t pid, std::int64_t first27, std::int64_t period27, SectionList sections)
{
    return {pid, first27, period27, [s = std::move(sections)](std::int64_t) { return s; }};
}

// The errors are declared first so that they outlive the futures: a future's destructor
// waits for its job, which may still write its error.
struct EncodeJobs {
    // Each job holds a reference to its own string, so these vectors get their final size before
    // the job starts and must not be resized while it runs.
    std::vector<std::string> videoErrors;
    std::vector<std::vector<std::string>> audioErrors;
    std::vector<std::future<std::optional<EncodedStream>>> video;               // per service (invalid: none)
    std::vector<std::vector<std::future<std::optional<EncodedStream>>>> audio;  // per service and track
};

// Takes the resolved description, so the PIDs, tones and events listed are those really used, not
// the zeros of the input.
nlohmann::json Sidecar(const MuxDescription& d, std::int64_t packetCount, const MuxStats& stats, std::int64_t loop27)
{
    using nlohmann::json;
    json services = json::array();
    for (const auto& s : d.services) {
        json audio = json::array();
        // A scrambled service carries random bytes instead of an encoded tone, so its tone is
        // given as 0.
        for (const auto& a : s.audio)
            audio.push_back({{"pid", a.pid},
                             {"codec", AudioCodecName(a.codec)},
                             {"streamType", AudioStreamType(a.codec)},
                             {"language", a.language},
                             {"bitrateKbps", a.bitrateKbps},
                             {"toneHz", s.scrambled ? 0.0 : a.toneHz}});
        json pages = json::array();
        if (s.teletext)
            for (const auto& p : s.teletext->pages)
                pages.push_back(TeletextPageToJson(p));
        json events = json::array();
        for (const auto& e : s.events) {
            json ej = EventToJson(e);
            ej["startUnix"] = e.startUtc;
            events.push_back(ej);
        }
        const AudioTrack* ac3 = FirstTrack(s, AudioCodec::Ac3);
        // Parts that a service lacks stay in the object as 0 or an empty string, so a reader finds
        // the same keys for each service.
        services.push_back({{"serviceId", s.serviceId},
                            {"name", s.name},
                            {"provider", s.provider},
                            {"type", ServiceTypeName(s.type)},
                            {"serviceType", static_cast<int>(s.type)},
                            {"scrambled", s.scrambled},
                            {"pmtPid", s.pmtPid},
                            {"pcrPid", s.pcrPid},
                            {"videoPid", s.videoPid},
                            {"videoCodec", s.videoPid ? "mpeg2video" : ""},
                            {"videoFrames", s.videoPid ? d.durationMs / kMsPerVideoFrame : 0},
                            {"audio", audio},
                            {"ac3Pid", ac3 ? ac3->pid : 0},
                            {"teletextPid", s.teletext ? s.teletext->pid : 0},
                            {"teletextLanguage", s.teletext ? s.teletext->language : ""},
                            {"teletextPages", pages},
                            {"ecmPid", s.ecmPid},
                            {"events", events}});
    }
    const std::int64_t base = d.baseTimeUtc.value_or(0);
    // The CAT's PID is given as 0 without an EMM PID, matching AddCarousels, which then sends no
    // CAT.
    return {{"generator", "mkmux"},
            {"bitrate", d.bitrate},
            {"packetSize", kTsPacketBytes},
            {"packetCount", packetCount},
            {"loopDurationMs", d.durationMs},
            {"loopDuration27MHz", loop27},
            {"loopDuration90kHz", loop27 / kPcrPerPts},
            {"firstPcr27MHz", kFirstPcr27},
            {"baseTimeUtc", FormatUtc(base)},
            {"baseTimeUnix", base},
            {"scheduleOriginUtc", FormatUtc(ScheduleOriginUtc(d))},
            {"transportStreamId", d.transportStreamId},
            {"originalNetworkId", d.originalNetworkId},
            {"networkId", d.networkId},
            {"networkName", d.networkName},
            {"delivery", DeliveryToJson(d.delivery)},
            {"caSystemId", d.caSystemId},
            {"pids",
             {{"pat", kPatPid},
              {"cat", d.emmPid ? kCatPid : 0},
              {"nit", kNitPid},
              {"sdt", kSdtPid},
              {"eit", kEitPid},
              {"tdt", kTdtPid},
              {"emm", d.emmPid}}},
            {"nullPackets", stats.nullPackets},
            {"maxPcrGapMs", static_cast<double>(stats.maxPcrGap27) / kTicksPerMs},
            {"services", services}};
}

// Writes a temporary file and renames it over the target, so that a reader sees either the old
// content or the complete new one. Returns an empty string on success.
std::string WriteAtomically(const std::filesystem::path& path, const char* data, std::size_t size)
{
    std::error_code ec;
    // A failure here is not reported by itself; it shows when the temporary file cannot be opened.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    // The temporary file lies beside the target because a rename only works within one file
    // system. The process id keeps two running programs from writing to the same one.
    tmp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return "cannot write " + tmp.string();
        out.write(data, static_cast<std::streamsize>(size));
        // Pushes buffered data out, so that a full disk shows in the test below and not when the
        // stream is destroyed. The enclosing block closes the file before the rename.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return "writing " + path.string() + " failed (disk full?)";
        }
    }
    // Clears ec on success, so a code left over from creating the directories is not mistaken for
    // a failed rename.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return "cannot replace " + path.string() + ": " + ec.message();
    }
    return {};
}

// Service information, each table on its carousel. The first emissions come early in the
// file (PAT first, then PMTs, SDT, NIT, EIT p/f, the time tables, then the schedule spread
// over its period), so a file shorter than an interval still carries every table once.
std::string AddCarousels(const MuxDescription& d, std::int64_t loop27, std::vector<Carousel>& car)
{
    // The phases differ so that the first emissions do not all fall due at the same moment.
    constexpr std::int64_t kCatPhaseMs = 1;
    constexpr std::int64_t kPmtPhaseStepMs = 2;
    constexpr std::int64_t kSdtPhaseMs = 10;
    constexpr std::int64_t kNitPhaseMs = 15;
    constexpr std::int64_t kEitPfPhaseMs = 20;
    constexpr std::int64_t kEitPfPhaseStepMs = 3;
    constexpr std::int64_t kTimePhaseMs = 50;
    const std::int64_t base = d.baseTimeUtc.value_or(0);

    car.push_back(Fixed(kPatPid, 0, Period27(loop27, kPatRepeatMs), {BuildPat(d)}));
    if (d.emmPid)
        car.push_back(Fixed(kCatPid, kCatPhaseMs * kTicksPerMs, Period27(loop27, kCatRepeatMs), {BuildCat(d)}));
    // The first service's PMT starts at 2 ms, the second's at 4 ms and so on.
    for (std::size_t i = 0; i < d.services.size(); ++i)
        car.push_back(Fixed(d.services[i].pmtPid, kPmtPhaseStepMs * kTicksPerMs * static_cast<std::int64_t>(i + 1),
                            Period27(loop27, kPmtRepeatMs), {BuildPmt(d, d.services[i])}));
    // An empty list is how the builders signal that the services do not fit into one section.
    SectionList sdt = BuildSdt(d), nit = BuildNit(d);
    if (sdt.empty() || nit.empty())
        return "too many services for one SDT or NIT section";
    car.push_back(Fixed(kSdtPid, kSdtPhaseMs * kTicksPerMs, Period27(loop27, kSdtRepeatMs), std::move(sdt)));
    car.push_back(Fixed(kNitPid, kNitPhaseMs * kTicksPerMs, Period27(loop27, kNitRepeatMs), std::move(nit)));
    for (std::size_t i = 0; i < d.services.size(); ++i)
        car.push_back(Fixed(kEitPid, (kEitPfPhaseMs + kEitPfPhaseStepMs * static_cast<std::int64_t>(i)) * kTicksPerMs,
                            Period27(loop27, kEitPfRepeatMs), BuildEitPresentFollowing(d, d.services[i], base)));
    const std::int64_t timePeriod = Period27(loop27, kTimeRepeatMs);
    const std::int64_t timeStart = kTimePhaseMs * kTicksPerMs;
    // The time is worked out for each emission: the base plus the whole seconds elapsed in the
    // loop.
    car.push_back({kTdtPid, timeStart, timePeriod,
                   [base](std::int64_t t27) { return SectionList{BuildTdt(base + t27 / kClock27MHz)}; }});
    // Shares the PID with the TDT and runs half a period behind it. The description is captured by
    // reference, so it must outlive the carousels; in BuildMux it does, since Multiplex runs
    // before the function returns.
    car.push_back({kTdtPid, timeStart + timePeriod / 2, timePeriod,
                   [base, &d](std::int64_t t27) { return SectionList{BuildTot(d, base + t27 / kClock27MHz)}; }});
    SectionList schedule;
    for (const auto& s : d.services) {
        std::string error;
        auto sections = BuildEitSchedule(d, s, error);
        if (!error.empty())
            return error;
        for (auto& sec : sections)
            schedule.push_back(std::move(sec));
    }
    if (!schedule.empty()) {
        // Spread over most of the period, so the last section leaves well before the loop ends.
        const std::int64_t period = Period27(loop27, kEitScheduleRepeatMs);
        // Every section becomes a carousel of its own, with a common period and a staggered start.
        // In a loop of 24 s the period is 8 s and the span 7.11 s, so 100 sections leave 71.1 ms
        // apart, the first at 0.1 s and the last at about 7.14 s.
        const std::int64_t start = kScheduleStartMs * kTicksPerMs;
        const std::int64_t span = (period - start) * 9 / 10;
        const auto count = static_cast<std::int64_t>(schedule.size());
        for (std::int64_t j = 0; j < count; ++j)
            car.push_back(Fixed(kEitPid, start + span * j / count, period, {std::move(schedule[static_cast<std::size_t>(j)])}));
    }
    return {};
}

}  // namespace

// Appends to the full name instead of replacing the extension: demo.ts gets demo.ts.json.
std::filesystem::path SidecarPath(const std::filesystem::path& tsPath)
{
    std::filesystem::path p = tsPath;
    p += ".json";
    return p;
}

MuxResult BuildMux(const MuxDescription& description, std::vector<std::uint8_t>& ts)
{
    MuxResult r;
    r.resolved = description;
    // Refers to the copy inside the result, so the filled-in defaults reach the caller, while the
    // description passed in stays untouched.
    MuxDescription& d = r.resolved;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (r.error = ResolveDescription(d, now); !r.error.empty())
        return r;
    // Scrambled video is random bytes and radio has no picture, so a mux of only these needs no
    // GUI application. The object has to exist before the encoding threads start to draw.
    const bool needsPictures = std::any_of(d.services.begin(), d.services.end(),
                                           [](const Service& s) { return s.videoPid && !s.scrambled; });
    if (needsPictures && !EnsureGuiApplication(r.error))
        return r;

    const std::int64_t base = *d.baseTimeUtc;
    const int videoFrames = d.durationMs / kMsPerVideoFrame;
    const std::int64_t loop27 = std::int64_t{d.durationMs} * kTicksPerMs;
    // Exact, because ResolveDescription accepts only whole packets: 1504000 bit/s for 24000 ms
    // gives 24000 packets.
    r.packetCount = static_cast<std::int64_t>(std::uint64_t{d.bitrate} * static_cast<std::uint64_t>(d.durationMs) /
                                              (kBitsPerPacket * 1000));

    // Encode every picture and sound side by side.
    EncodeJobs jobs;
    jobs.video.resize(d.services.size());
    jobs.videoErrors.resize(d.services.size());
    jobs.audio.resize(d.services.size());
    jobs.audioErrors.resize(d.services.size());
    for (std::size_t i = 0; i < d.services.size(); ++i) {
        const Service& s = d.services[i];
        // Leaves the video future invalid and the list of audio futures empty. The second loop
        // tests s.scrambled before it touches either.
        if (s.scrambled)
            continue;
        if (s.videoPid) {
            VideoParams vp{s.name, s.colour.value_or(0), videoFrames, s.videoBitrateKbps};
            // The parameters are copied into the job; only the error string is shared, and it may
            // be read once get() has returned.
            jobs.video[i] = std::async(std::launch::async, [vp, &err = jobs.videoErrors[i]] { return EncodeVideo(vp, err); });
        }
        // Must come before the jobs of this service start, as they keep references to the
        // elements.
        jobs.audioErrors[i].resize(s.audio.size());
        for (std::size_t k = 0; k < s.audio.size(); ++k) {
            const AudioTrack& a = s.audio[k];
            const int frames = d.durationMs / (a.codec == AudioCodec::Mp2 ? kMsPerMp2Frame : kMsPerAc3Frame);
            AudioParams ap{a.codec, a.toneHz, a.bitrateKbps, frames};
            jobs.audio[i].push_back(
                std::async(std::launch::async, [ap, &err = jobs.audioErrors[i][k]] { return EncodeAudio(ap, err); }));
        }
    }

    MuxPlan plan;
    plan.bitrate = d.bitrate;
    plan.packetCount = r.packetCount;
    plan.firstPcr27 = kFirstPcr27;
    const std::int64_t stc0 = kFirstPcr27 / kPcrPerPts;
    const StreamTiming av{stc0, kAvLead90, kAvMinLead90, loop27};
    const StreamTiming ttx{stc0, kTeletextLead90, kTeletextMinLead90, loop27};
    // The first decoded picture is ready at the very start of the file.
    const std::int64_t firstDts = stc0 + kAvLead90;

    for (std::size_t i = 0; i < d.services.size(); ++i) {
        const Service& s = d.services[i];
        // Seeded with the service id, so repeated builds give a scrambled service the same
        // payload.
        std::mt19937 rng(s.serviceId);
        // Audio and teletext are lined up with the first picture shown. Without encoded video, for
        // radio or a scrambled service, this stays the first decoding time.
        std::int64_t firstPicturePts = firstDts;
        if (s.videoPid) {
            PesStream vs{s.videoPid, s.scrambled, {}};
            if (s.scrambled) {
                // 2000 kbit/s at 25 pictures a second makes 10000 bytes each.
                const auto bytesPerFrame = static_cast<std::size_t>(s.videoBitrateKbps) * 1000 / 8 / (1000 / kMsPerVideoFrame);
                for (int n = 0; n < videoFrames; ++n)
                    vs.units.push_back(MakeUnit(RandomBytes(rng, bytesPerFrame), firstDts + std::int64_t{n} * kVideoFrameTicks90k, av, false));
            } else {
                // Waits for the encoder to finish. Returning early on an error is possible while
                // other jobs run, since destroying their futures waits for them.
                auto video = jobs.video[i].get();
                if (!video) {
                    r.error = s.name + ": " + jobs.videoErrors[i];
                    return r;
                }
                // With reordered pictures the first decoding time lies before frame 0. Subtracting
                // it puts the first decoded picture at firstDts; if it is -1, the picture with pts
                // 0 is shown 3600 ticks later.
                const std::int64_t d0 = video->units.front().dts;
                firstPicturePts = firstDts - d0 * kVideoFrameTicks90k;
                for (auto& u : video->units) {
                    const std::int64_t dts = firstDts + (u.dts - d0) * kVideoFrameTicks90k;
                    const std::int64_t pts = firstDts + (u.pts - d0) * kVideoFrameTicks90k;
                    // The flag is true only for pictures whose display and decoding times differ.
                    // Audio and teletext pass false, as theirs are equal.
                    vs.units.push_back(MakeUnit(BuildPesPacket(kVideoStreamId, pts, dts, pts != dts, u.data), dts, av, u.keyFrame));
                }
            }
            plan.streams.push_back(std::move(vs));
        }
        std::uint8_t nextMpegAudioId = kFirstMpegAudioStreamId;
        for (std::size_t k = 0; k < s.audio.size(); ++k) {
            const AudioTrack& a = s.audio[k];
            const bool mp2 = a.codec == AudioCodec::Mp2;
            const std::int64_t frameTicks = mp2 ? kMp2FrameTicks90 : kAc3FrameTicks90;
            const int frames = d.durationMs / (mp2 ? kMsPerMp2Frame : kMsPerAc3Frame);
            // MPEG audio tracks count up from 0xC0, beginning anew in each service; AC-3 tracks
            // share one id and do not advance the count.
            const std::uint8_t streamId = mp2 ? nextMpegAudioId++ : kPrivateStream1;
            PesStream as{a.pid, s.scrambled, {}};
            if (s.scrambled) {
                // Frame sizes of the real codec: 144 * bitrate / 48000 (MP2), bitrate * 32 ms (AC-3).
                const auto bytes = static_cast<std::size_t>(a.bitrateKbps) * (mp2 ? 3 : 4);
                // At 192 kbit/s a unit has 576 bytes for MP2 and 768 for AC-3, the size of an
                // encoded frame without a PES header.
                as.units = PeriodicUnits(firstPicturePts, frameTicks, frames, av,
                                         [&](std::size_t, std::int64_t) { return RandomBytes(rng, bytes); });
            } else {
                auto audio = jobs.audio[i][k].get();
                if (!audio) {
                    r.error = s.name + ": " + jobs.audioErrors[i][k];
                    return r;
                }
                // The index selects the encoded frame and pts its place in time. They differ when
                // the first frame sent is not frame 0, so the content must not be taken in simple
                // order.
                as.units = PeriodicUnits(firstPicturePts, frameTicks, frames, av, [&](std::size_t index, std::int64_t pts) {
                    return BuildPesPacket(streamId, pts, pts, false, audio->units[index].data);
                });
            }
            plan.streams.push_back(std::move(as));
        }
        if (s.teletext) {
            const int periods = d.durationMs / kMsPerVideoFrame;
            std::string error;
            const TeletextPayloads payloads = BuildTeletextPayloads(s, periods, base, error);
            if (!error.empty()) {
                r.error = error;
                return r;
            }
            PesStream ttxStream{s.teletext->pid, s.scrambled, {}};
            // Uses the shorter teletext leads but the same anchor as the audio, which ties the
            // pages to the picture.
            ttxStream.units = PeriodicUnits(firstPicturePts, kVideoFrameTicks90k, periods, ttx, [&](std::size_t index, std::int64_t pts) {
                return BuildPesPacket(kPrivateStream1, pts, pts, false, payloads.pes[index], kTeletextPesHeaderDataLength);
            });
            plan.streams.push_back(std::move(ttxStream));
        }
        if (std::find(plan.pcrPids.begin(), plan.pcrPids.end(), s.pcrPid) == plan.pcrPids.end())
            plan.pcrPids.push_back(s.pcrPid);
    }

    // The carousels hold a reference to d, so they are built from the resolved description, not
    // from the parameter.
    if (r.error = AddCarousels(d, loop27, plan.carousels); !r.error.empty())
        return r;

    MuxStats stats;
    if (r.error = Multiplex(plan, ts, &stats); !r.error.empty())
        return r;
    // Comes after Multiplex because it reports the null packets and the largest PCR gap that were
    // counted there.
    r.sidecar = Sidecar(d, r.packetCount, stats, loop27);
    r.ok = true;
    return r;
}

MuxResult WriteMux(const MuxDescription& description, const std::filesystem::path& tsPath)
{
    std::vector<std::uint8_t> ts;
    MuxResult r = BuildMux(description, ts);
    if (!r.ok)
        return r;
    // Only the name, without directories, so the two files can be moved together.
    r.sidecar["file"] = tsPath.filename().string();
    // The stream is written before its sidecar. If this fails, an earlier sidecar stays untouched;
    // if the sidecar fails, the new stream is already in place and the result still reports an
    // error.
    if (auto e = WriteAtomically(tsPath, reinterpret_cast<const char*>(ts.data()), ts.size()); !e.empty()) {
        r.ok = false;
        r.error = e;
        return r;
    }
    const std::string text = r.sidecar.dump(2) + "\n";
    if (auto e = WriteAtomically(SidecarPath(tsPath), text.data(), text.size()); !e.empty()) {
        r.ok = false;
        r.error = e;
    }
    return r;
}

}  // namespace muxgen
