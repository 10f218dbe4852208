/*
 * Runs the program-stream reader and its scan functions over arbitrary bytes, once as a finished
 * file and once as a file that is still growing. StepSource stands between the bytes and the
 * reader and decides how much of them is visible. Both bodies take their parameter from the first
 * byte and treat a failed Probe as a valid refusal. The source only views the input, so the
 * caller's buffer has to outlive it.
 */
#include "tests/fuzz/ProgramStreamFuzzBody.h"

#include "platform/outside/media/ProgramStreamReader.h"
#include "platform/outside/media/PsScan.h"

#include <algorithm>
#include <cstring>
#include <span>

extern "C" {
#include <libavutil/log.h>
}

namespace pravix::fuzz {

namespace {

using namespace platform::outside::media;

// Bounds the work for one input; ReadAll treats reaching the limit as success.
constexpr std::size_t kMaxPackets = 20000;
constexpr std::size_t kPacketsAfterSeek = 200;
// Twice the 33-bit range that ScanKeepsPromises allows for a single time stamp.
constexpr std::int64_t kTimestampLimit = std::int64_t(1) << 34;
constexpr std::size_t kGrowthUnit = 256;

// The file as far as it has been written; each wait lets it grow by one step.
class StepSource final : public ByteSource {
public:
    // A step of at least 1 guarantees that Grow makes progress, even for an empty file. shown_ is
    // computed from step_, so step_ must stay declared before it.
    StepSource(std::span<const std::uint8_t> bytes, std::size_t step, bool growing)
        : bytes_(bytes), step_(std::max<std::size_t>(1, step)), shown_(growing ? std::min(bytes.size(), step_) : bytes.size())
    {
    }
    std::int64_t Read(std::int64_t position, std::uint8_t* buffer, std::int64_t count) override
    {
        if (position < 0 || count < 0)
            return -1;
        // At the visible end the answer is 0, not an error; the same position can yield bytes
        // after Grow.
        if (static_cast<std::size_t>(position) >= shown_)
            return 0;
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(shown_) - position));
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position, n);
        readPast_ = readPast_ || static_cast<std::size_t>(position) + n > shown_;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t Available(bool* growing) override
    {
        if (growing)
            *growing = shown_ < bytes_.size();
        return static_cast<std::int64_t>(shown_);
    }
    // Grows at once instead of sleeping, so following a file costs no real waiting time. Once
    // everything is visible, further calls change nothing.
    void WaitForMore(std::int64_t, std::chrono::milliseconds) override { Grow(); }
    void Wake() override {}
    void Grow() { shown_ = std::min(bytes_.size(), shown_ + step_); }
    bool Whole() const { return shown_ == bytes_.size(); }
    bool ReadPast() const { return readPast_; }
    StreamReadFn Reader()
    {
        // The function captures this, so it must not be used after the source is gone.
        return [this](std::int64_t position, std::uint8_t* buffer, std::int64_t count) { return Read(position, buffer, count); };
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t step_;
    std::size_t shown_;
    bool readPast_ = false;
};

// `position` is the file offset of the first byte in `bytes`, and reported offsets must count from
// it. For 10 bytes at position 3, stamps must lie in 3..12 and the returned end in 3..13.
bool ScanKeepsPromises(std::span<const std::uint8_t> bytes, std::int64_t position)
{
    bool ok = true;
    const std::int64_t end = ScanTimestamps(bytes, position, [&](const PesTimestamp& t) {
        ok = ok && t.position >= position && t.position < position + static_cast<std::int64_t>(bytes.size()) && t.pts90 >= 0 &&
             t.pts90 < (std::int64_t(1) << 33) && IsTimedStreamId(t.streamId);
    });
    return ok && end >= position && end <= position + static_cast<std::int64_t>(bytes.size());
}

// Reads every access unit the reader hands out; false when one is larger than the file.
bool ReadAll(ProgramStreamReader& reader, std::size_t fileBytes, std::size_t limit)
{
    ProgramStreamReader::Packet packet;
    for (std::size_t n = 0; n < limit; ++n) {
        // Any result other than a packet ends the reading without being a failure, since damaged
        // input may stop early.
        if (reader.Next(packet) != ProgramStreamReader::Result::Packet)
            return true;
        if (packet.data.size() > fileBytes || (packet.data.size() > 0 && !packet.data.data()))
            return false;
    }
    return true;
}

// Needed only for its initialiser, which silences libavutil's log during start-up, before the
// bodies run.
const bool kQuiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
}();

}  // namespace

bool FuzzProgramStreamSplitter(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return true;
    const std::uint8_t seekFraction = data[0];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    // The second scan starts three bytes in, so it meets the data at another alignment and with a
    // non-zero base offset.
    if (!ScanKeepsPromises(file, 0) || (file.size() > 3 && !ScanKeepsPromises(file.subspan(3), 3)))
        return false;

    StepSource source(file, file.size(), false);
    if (const auto times = FindStreamTimes(source.Reader(), static_cast<std::int64_t>(file.size()))) {
        if (times->firstPts90 < 0 || times->firstPts90 >= kTimestampLimit || times->lastPts90 < 0 || times->lastPts90 >= kTimestampLimit)
            return false;
    }
    ProgramStreamReader reader(source);
    if (!reader.Probe(std::chrono::milliseconds(0)))
        return true;
    const PsProgram& program = reader.Program();
    if (!program.video && !program.audio)
        return false;
    if (!ReadAll(reader, file.size(), kMaxPackets))
        return false;
    const REFERENCE_TIME duration = reader.Duration();
    if (duration < 0)
        return false;
    // 0 seeks to the start and 255 to the full duration. With a duration of 10000000, a byte of
    // 128 gives 5019607.
    const auto at = reader.Seek(duration * seekFraction / 255);
    if (at && (*at < 0 || *at > duration))
        return false;
    return ReadAll(reader, file.size(), kPacketsAfterSeek) && !source.ReadPast();
}

bool FuzzTimeShiftReading(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return true;
    // The step runs from 256 to 65536 bytes; a first byte of 1 gives 512, so a file of 1300 bytes
    // is seen at 512, 1024 and 1300.
    const std::size_t step = (std::size_t(data[0]) + 1) * kGrowthUnit;
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    // What the time-shift source reports as the file grows.
    StepSource scanned(file, step, true);
    for (;;) {
        bool growing = false;
        const std::int64_t length = scanned.Available(&growing);
        if (AvailableSeconds(scanned.Reader(), length) < 0)
            return false;
        const bool complete = EndsWithProgramEndCode(scanned.Reader(), length);
        // A program end code is the four bytes 00 00 01 B9. Testing the length first keeps the
        // index from going below zero.
        if (complete && (length < 4 || file[static_cast<std::size_t>(length) - 1] != 0xB9))
            return false;
        // Tested after the checks, so the finished file is examined as well.
        if (scanned.Whole())
            break;
        scanned.Grow();
    }

    // A splitter's reader following it from the start to its end.
    StepSource followed(file, step, true);
    // This reader needs a source of its own, because the loop above has already grown `scanned` to
    // its full size.
    ProgramStreamReader reader(followed);
    if (!reader.Probe(std::chrono::milliseconds(0)))
        return true;
    return ReadAll(reader, file.size(), kMaxPackets) && !followed.ReadPast();
}

}  // namespace pravix::fuzz
