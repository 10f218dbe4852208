// TV sound on the direct-chip path: the register fields, the sound formats against what the
// signal carries, the sound standard bytes and the restart, the video lock and its bits.
#include "tuner/ChipTvAudio.h"

#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"

#include "platform/core/Text.h"

namespace {

using namespace tunertest;
using Lines = std::vector<std::string>;
using machine::AnalogMode;
using machine::AnalogTvStandard;

// The tests rely on what is received at each of these: the first takes mono but refuses stereo,
// the second takes stereo but refuses channel A, and the third takes channels A and B.
constexpr std::uint32_t kMonoChannelHz = 615'250'000;
constexpr std::uint32_t kStereoChannelHz = 175'250'000;
constexpr std::uint32_t kDualChannelHz = 503'250'000;

// Builds a device and an initialised audio object over a simulated chip whose registers start at
// known values. Tests with a table of cases call SetUp again inside the loop, which puts both the
// registers and the selected format back to the start.
class ChipTvAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seeds have bits set outside the fields under test, so a write that damages its
        // neighbours shows up. 0x474 starts at 0x1F so that there are five set bits for the
        // restart to clear.
        UseProfile("demo", [](Json& p) {
            p["chip"]["registers"]["0x464"] = "0xABCDEF00";
            p["chip"]["registers"]["0x454"] = "0x00123400";
            p["chip"]["registers"]["0x474"] = "0x0000001F";
            p["chip"]["registers"]["0x114"] = "0x00000000";
            p["chip"]["registers"]["0x10C"] = "0x00500000";
        });
        device = std::make_unique<CKSDeviceAccess>();
        ASSERT_TRUE(device->IsOpen());
        audio = std::make_unique<CChipTvAudio>(device.get());
        ASSERT_EQ(audio->Init(), 1);
        Analog()->SetStandard(AnalogTvStandard::B);
        // Several tests compare the complete log, so the register traffic of Init must not be in
        // it.
        Chip()->ClearLog();
    }
    void Receive(std::uint32_t hz) { Analog()->SetTuning(AnalogMode::Tv, hz); }
    // Looks at the register behind the driver's back. It adds no log line, so it can be called
    // before a log comparison.
    DWORD Reg(DWORD offset) { return Chip()->PeekRegister(offset); }

    // The audio object keeps a raw pointer to the device. Members are destroyed in reverse order,
    // so declaring the device first lets it outlive the audio object.
    std::unique_ptr<CKSDeviceAccess> device;
    std::unique_ptr<CChipTvAudio> audio;
};

TEST_F(ChipTvAudioTest, InitOnce)
{
    EXPECT_EQ(audio->Init(), 0);
    // A second object on the same device shows that the register map belongs to each object: the
    // fixture's Init does not help this one, which refuses even mono and still reports mono.
    CChipTvAudio fresh(device.get());
    EXPECT_EQ(fresh.SetAudioFormat(FORMAT_MONO), 0) << "no register map before Init";
    EXPECT_EQ(fresh.GetAudioFormat(), FORMAT_MONO);
}

TEST_F(ChipTvAudioTest, FormatsAgainstWhatTheSignalCarries)
{
    // Mono sets bit 0 of 0x464, while channels A and B put 2 and 3 in the field that starts at bit
    // 5, giving 0x40 and 0x60. Accepted stereo leaves the low byte at 00, the same as a refusal,
    // so the result and the current format have to be checked as well as the register.
    struct Case {
        const char* what;
        std::uint32_t hz;
        int format;
        int result;
        DWORD reg464;  // after the call, from 0xABCDEF00
        int current;   // the format afterwards, from mono
    } cases[] = {
        {"mono anywhere", kMonoChannelHz, FORMAT_MONO, 1, 0xABCDEF01, FORMAT_MONO},
        {"stereo on mono", kMonoChannelHz, FORMAT_STEREO, 0, 0xABCDEF00, FORMAT_MONO},
        {"stereo on stereo", kStereoChannelHz, FORMAT_STEREO, 1, 0xABCDEF00, FORMAT_STEREO},
        {"A on stereo", kStereoChannelHz, FORMAT_CHANNEL_A, 0, 0xABCDEF00, FORMAT_MONO},
        {"A on dual", kDualChannelHz, FORMAT_CHANNEL_A, 1, 0xABCDEF40, FORMAT_CHANNEL_A},
        {"B on dual", kDualChannelHz, FORMAT_CHANNEL_B, 1, 0xABCDEF60, FORMAT_CHANNEL_B},
        {"C on dual", kDualChannelHz, FORMAT_CHANNEL_C, 0, 0xABCDEF00, FORMAT_MONO},
        {"undefined", kDualChannelHz, FORMAT_UNDEFINED, 0, 0xABCDEF00, FORMAT_MONO},
        {"two at once", kDualChannelHz, FORMAT_STEREO | FORMAT_CHANNEL_A, 0, 0xABCDEF00, FORMAT_MONO},
    };
    for (const auto& c : cases) {
        SetUp();
        Receive(c.hz);
        EXPECT_EQ(audio->SetAudioFormat(c.format), c.result) << c.what;
        EXPECT_EQ(Reg(0x464), c.reg464) << c.what;
        EXPECT_EQ(audio->GetAudioFormat(), c.current) << c.what;
        // The register comparison cannot notice a write of the value already there, so the log is
        // searched for any write to 0x464.
        if (!c.result) {
            for (const auto& line : LogLines())
                EXPECT_NE(line.substr(0, 5), "W 464") << c.what << ": a refused format writes nothing";
        }
    }
}

TEST_F(ChipTvAudioTest, TheSelectedSoundReachesTheReception)
{
    Receive(kDualChannelHz);
    ASSERT_EQ(audio->SetAudioFormat(FORMAT_CHANNEL_B), 1);
    EXPECT_EQ(Analog()->Reading().soundPlaying, machine::AnalogSound::ChannelB);
    // There is no reset between the two calls, so this also shows that going back to mono undoes
    // channel B.
    ASSERT_EQ(audio->SetAudioFormat(FORMAT_MONO), 1);
    EXPECT_EQ(Analog()->Reading().soundPlaying, machine::AnalogSound::Mono);
}

TEST_F(ChipTvAudioTest, SupportFollowsTheCarriedBits)
{
    // At 300 MHz, where the video lock test finds no lock, mono still counts as supported. On the
    // dual channel, channel C and the value 0x80 are refused although A and B are carried.
    struct Case {
        std::uint32_t hz;
        int format;
        int supported;
    } cases[] = {{kMonoChannelHz, FORMAT_MONO, 1},     {kMonoChannelHz, FORMAT_STEREO, 0},  {kStereoChannelHz, FORMAT_STEREO, 1},
                 {kStereoChannelHz, FORMAT_CHANNEL_A, 0}, {kDualChannelHz, FORMAT_CHANNEL_A, 1}, {kDualChannelHz, FORMAT_CHANNEL_B, 1},
                 {kDualChannelHz, FORMAT_CHANNEL_C, 0}, {kDualChannelHz, 0x80, 0},            {300'000'000, FORMAT_MONO, 1}};
    for (const auto& c : cases) {
        Receive(c.hz);
        EXPECT_EQ(audio->IsSupportAudioFormat(c.format), c.supported) << c.hz << "/" << c.format;
    }
}

TEST_F(ChipTvAudioTest, StandardBytesAreStrobedAndTheRestartRepeatsThem)
{
    // The strobed byte is the plain one with bit 7 set, for example 0x20 | 0x80 = 0xA0. It is
    // written first and the plain byte second, so bit 7 goes up and then down, while the upper 24
    // bits of 0x454 keep their seed 0x001234.
    struct Case {
        int standard;
        DWORD strobed;
        DWORD plain;
    } cases[] = {{TVSTD_I, 0xA0, 0x20},  {TVSTD_MN, 0xCC, 0x4C}, {TVSTD_B, 0xCC, 0x4C}, {TVSTD_GH, 0xCC, 0x4C},
                 {TVSTD_DK, 0xCC, 0x4C}, {TVSTD_L, 0x90, 0x10},  {TVSTD_L1, 0x90, 0x10}};
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(audio->SetStandard(c.standard), 1) << c.standard;
        const Lines expected = {"R 454=00123400", "R 454=00123400", platform::text::Format("W 454=001234%02X", c.strobed),
                                platform::text::Format("R 454=001234%02X", c.strobed),
                                platform::text::Format("W 454=001234%02X", c.plain)};
        EXPECT_EQ(LogLines(), expected) << c.standard;
        // A later restart writes the same two bytes, then clears the restart bits from bit 0 up.
        Chip()->ClearLog();
        audio->RestartAudio();
        Lines log = LogLines();
        // Five lines for the standard bytes and five read and write pairs for the restart bits
        // make 15. The assertion also protects the indexing and the iterator arithmetic below.
        ASSERT_EQ(log.size(), 15u);
        EXPECT_EQ(log[2], platform::text::Format("W 454=001234%02X", c.strobed)) << c.standard;
        EXPECT_EQ(log[4], platform::text::Format("W 454=001234%02X", c.plain)) << c.standard;
        // Each bit is cleared by its own read and write, so the value steps through 1F, 1E, 1C,
        // 18, 10 and 00. Clearing them all in one write would end at the same value but fail here.
        EXPECT_EQ(Lines(log.begin() + 5, log.end()),
                  (Lines{"R 474=0000001F", "W 474=0000001E", "R 474=0000001E", "W 474=0000001C", "R 474=0000001C",
                         "W 474=00000018", "R 474=00000018", "W 474=00000010", "R 474=00000010", "W 474=00000000"}));
    }
}

TEST_F(ChipTvAudioTest, BeforeAnyStandardTheRestartUsesTheInitialBytesAndAnUnknownStandardKeepsTheLast)
{
    audio->RestartAudio();
    // The initial pair follows the same pattern: 0xFC is 0x7C with bit 7 set.
    EXPECT_EQ(LogLines()[2], "W 454=001234FC");
    EXPECT_EQ(LogLines()[4], "W 454=0012347C");
    audio->SetStandard(TVSTD_I);
    Chip()->ClearLog();
    // The call reports success although it has no bytes of its own for this standard. The strobed
    // byte written is still 0xA0, left from TVSTD_I.
    EXPECT_EQ(audio->SetStandard(TVSTD_EXP), 1);
    EXPECT_EQ(LogLines()[2], "W 454=001234A0");
}

// A field write whose read failed writes nothing: the register's other bits are not known.
TEST_F(ChipTvAudioTest, AFailedReadIsNotFollowedByAWrite)
{
    Receive(kDualChannelHz);
    // A field of three bits starting at bit 5. Writing 3 would have given 0xABCDEF60, so the
    // unchanged value below shows that nothing was written.
    const CRegisterField field(0x464, 0, device.get(), 5, 3);
    // The count starts at the next request, so 1 fails the very next one. The log then holds just
    // the X line of the failed request.
    Chip()->FailRequest(1);
    EXPECT_FALSE(field.Write(3));
    EXPECT_EQ(Reg(0x464), 0xABCDEF00u);
    EXPECT_EQ(LogLines(), (Lines{"X 232D08"}));

    // The same for the standard bytes: nothing at all when the first read fails.
    Chip()->ClearLog();
    Chip()->FailRequest(1);
    EXPECT_EQ(audio->SetStandard(TVSTD_I), 0);
    EXPECT_EQ(LogLines(), (Lines{"X 232D08"}));
    EXPECT_EQ(Reg(0x454), 0x00123400u);

    // And for a format: the read of 0x464 before the write fails.
    Chip()->ClearLog();
    Chip()->FailRequest(2);
    audio->SetAudioFormat(FORMAT_CHANNEL_A);
    // The low byte is masked out, so this checks just the 24 bits that do not belong to the sound
    // format.
    EXPECT_EQ(Reg(0x464) & 0xFFFFFF00, 0xABCDEF00u) << "the other bits survive";
}

TEST_F(ChipTvAudioTest, FieldsReadAndWriteTheirBitsOnly)
{
    // The full width is an edge case for the mask, because shifting a 32-bit value by 32 is
    // undefined in C++ and the mask cannot come from a plain shift.
    const CRegisterField wide(0x454, 0, device.get(), 0, 32);
    EXPECT_EQ(wide.Mask(), 0xFFFFFFFFu);
    EXPECT_TRUE(wide.Write(0x89ABCDEF));
    EXPECT_EQ(wide.Read(), 0x89ABCDEFu);
    // Bits 8 to 11 of 0x89ABCDEF are 0xD. Writing 0xF3 keeps the 3 and drops the F, which would
    // otherwise spill into bits 12 to 15 and change the C.
    const CRegisterField middle(0x454, 0, device.get(), 8, 4);
    EXPECT_EQ(middle.Read(), 0xDu);
    EXPECT_TRUE(middle.Write(0xF3));  // only the low four bits fit
    EXPECT_EQ(Reg(0x454), 0x89ABC3EFu);
    // The two offsets are added, 0x400 + 0x54 = 0x454, so this reads the register that the fields
    // above have just written.
    const CChipRegister whole(0x400, 0x54, device.get());
    DWORD v = 0;
    EXPECT_TRUE(whole.Read(&v));
    EXPECT_EQ(v, 0x89ABC3EFu);
}

TEST_F(ChipTvAudioTest, VideoLockAndTheStandardBits)
{
    CVideoLockMonitor monitor(device.get());
    EXPECT_EQ(monitor.Start(), 1);
    EXPECT_EQ(monitor.Start(), 0);
    Receive(300'000'000);
    EXPECT_EQ(Reg(0x11C), 0x00400000u);
    EXPECT_EQ(monitor.IsLocked(), 0);
    Receive(kStereoChannelHz);
    EXPECT_EQ(monitor.IsLocked(), 1);
    // The station is still being received, so the 0 comes from the failed read alone.
    Chip()->FailRequest(1);
    EXPECT_EQ(monitor.IsLocked(), 0) << "an unreadable register is no lock";

    // The expected 0x10C for code 4 equals its seed, so the change in that register is shown by
    // code 1024 below. That second call must also remove the 4 left in 0x114.
    monitor.SetupForStandardCode(4);
    EXPECT_EQ(Reg(0x114), 0x4u);
    EXPECT_EQ(Reg(0x10C), 0x00500000u);
    monitor.SetupForStandardCode(1024);
    EXPECT_EQ(Reg(0x114), 0x0u);
    EXPECT_EQ(Reg(0x10C), 0x00200000u);
}

}  // namespace
