// The simulated capture chip behind the capture driver's I/O controls: which requests it
// refuses, the GPIO lines with their strobe and radio switch, the I2C bus (start, byte,
// fetch, stop, repeated start, pointer, acknowledge), the tuner and demodulator and what
// they make the analog reception receive, the audio and status registers, faults and the log.
#include "platform/machine/CaptureChip.h"

#include "tests/harness/Testing.h"

#include <cstring>

namespace {

using namespace machine;

// These are 8-bit bus addresses with the direction in bit 0: as written they start a write, and
// with | 1 they start a read.
constexpr BYTE kEeprom = 0xA0;
constexpr BYTE kTuner = 0xC2;
constexpr BYTE kDemod = 0x96;
constexpr BYTE kGate = 0x84;

I2cDeviceSpec Device(BYTE address, I2cDeviceKind kind, const char* model = "")
{
    I2cDeviceSpec d;
    d.address = address;
    d.kind = kind;
    d.model = model;
    return d;
}

// The tuner model is a parameter because the two models place their divider select in different
// bits. The other parts are the same for all tests, and a test that needs more changes the
// returned record before it builds a Board.
CaptureChipSpec Spec(const char* tunerModel = "TDA8275A")
{
    CaptureChipSpec c;
    c.device = "card";
    c.vendorId = 0x1131;
    c.deviceId = 0x7134;
    I2cDeviceSpec eeprom = Device(kEeprom, I2cDeviceKind::Eeprom);
    // Address and value pairs. 0x41 and 0x42 hold different values so that a moving read pointer
    // shows, and 0x43 and 0x44 hold the bus addresses of the tuner and demodulator.
    eeprom.bytes = {{0x41, 0x01}, {0x42, 0x10}, {0x43, kTuner}, {0x44, kDemod}};
    c.i2c = {eeprom, Device(kTuner, I2cDeviceKind::Tuner, tunerModel), Device(kDemod, I2cDeviceKind::Demodulator, "TDA8290")};
    return c;
}

// E25 with dual sound is index 0 and E5 with stereo is index 1. The second record starts as a copy
// of the first, so both are PAL-BG.
std::vector<AnalogChannelSpec> Channels()
{
    AnalogChannelSpec c;
    c.name = "E25";
    c.frequencyHz = 503'250'000;
    c.standard = "PAL-BG";
    c.soundModes = {"dual"};
    c.strength = 70;
    AnalogChannelSpec s = c;
    s.name = "E5";
    s.frequencyHz = 175'250'000;
    s.soundModes = {"stereo"};
    s.strength = 85;
    return {c, s};
}

std::vector<FmStationSpec> Stations()
{
    FmStationSpec s;
    s.name = "FM";
    s.frequencyHz = 98'000'000;
    s.strength = 80;
    s.stereo = true;
    return {s};
}

// Drives the chip with raw records, as the capture driver's callers do.
class Board {
public:
    explicit Board(CaptureChipSpec spec = Spec())
        : analog(std::make_shared<AnalogFrontEnd>(Channels(), Stations())), chip(spec, analog)
    {
    }

    // A register record has the unit at byte 0, the offset at 4 and the value at 8. Clearing the
    // record selects unit 0. The answer comes back in the same buffer.
    DWORD Read(DWORD offset)
    {
        BYTE r[kChipRegisterRecordBytes] = {};
        Put(r, 4, offset);
        EXPECT_TRUE(Call(kIoctlChipRegisterRead, r, sizeof r));
        return Get(r, 8);
    }
    void Write(DWORD offset, DWORD value)
    {
        BYTE r[kChipRegisterRecordBytes] = {};
        Put(r, 4, offset);
        Put(r, 8, value);
        EXPECT_TRUE(Call(kIoctlChipRegisterWrite, r, sizeof r));
    }
    // An I2C record has the address at byte 4, the byte to send at 28, the step at 40 and the
    // status at 44. The expectation covers only whether the request was accepted; a missing
    // acknowledge is still an accepted request and shows in the returned status.
    DWORD Step(DWORD step, BYTE address = 0, BYTE data = 0)
    {
        BYTE r[kChipI2cRecordBytes] = {};
        r[4] = address;
        r[28] = data;
        Put(r, 40, step);
        EXPECT_TRUE(Call(kIoctlChipI2cStep, r, sizeof r));
        return Get(r, 44);
    }
    // The received byte is at 29, next to the sent one at 28. The byte counts only if the returned
    // status is kI2cByteReceived.
    DWORD Fetch(BYTE* out)
    {
        BYTE r[kChipI2cRecordBytes] = {};
        EXPECT_TRUE(Call(kIoctlChipI2cFetch, r, sizeof r));
        *out = r[29];
        return Get(r, 44);
    }
    // A whole write transfer; true when every step completed.
    bool WriteI2c(BYTE address, std::vector<BYTE> bytes)
    {
        bool ok = Step(kI2cStepStart, address) == kI2cStartAcknowledged;
        // Once a step has failed, the && skips the remaining bytes, so nothing more is sent to a
        // device that did not answer.
        for (BYTE b : bytes)
            ok = ok && Step(kI2cStepByte, 0, b) == kI2cByteAcknowledged;
        // Step stands on the left of && so that the stop is sent even after a failure. Otherwise
        // the bus would stay taken and the next start would answer as a repeated one.
        return Step(kI2cStepStop) == kI2cStopped && ok;
    }
    std::optional<BYTE> ReadI2c(BYTE address, BYTE sub)
    {
        // The sub-address is written first, then a repeated start turns the bus round without a
        // stop, and an empty byte step clocks one byte in. The first status that is not the
        // expected one ends the chain.
        if (Step(kI2cStepStart, address) != kI2cStartAcknowledged || Step(kI2cStepByte, 0, sub) != kI2cByteAcknowledged ||
            Step(kI2cStepStart, address | 1) != kI2cRepeatedStartAcknowledged || Step(kI2cStepByte) != kI2cByteReceived) {
            // Frees the bus after a failed attempt, so the next transfer begins with a plain
            // start.
            Step(kI2cStepStop);
            return std::nullopt;
        }
        BYTE b = 0;
        // The fetch has to come before the stop, because it is only valid within a read transfer.
        const DWORD status = Fetch(&b);
        Step(kI2cStepStop);
        return status == kI2cByteReceived ? std::optional<BYTE>(b) : std::nullopt;
    }
    void OpenGate() { ASSERT_TRUE(WriteI2c(kDemod, {0x21, 0xC0})); }
    void CloseGate() { ASSERT_TRUE(WriteI2c(kDemod, {0x21, 0x00})); }

    // Passes one buffer as both input and output, so the record the caller filled in also receives
    // the answer.
    bool Call(DWORD code, BYTE* record, DWORD size)
    {
        DWORD returned = 0;
        DWORD error = 0;
        return chip.IoControl(code, record, size, record, size, &returned, &error);
    }
    // Copies through memcpy because the record is a plain byte array without a guaranteed DWORD
    // alignment.
    static void Put(BYTE* p, std::size_t at, DWORD v) { std::memcpy(p + at, &v, 4); }
    static DWORD Get(const BYTE* p, std::size_t at)
    {
        DWORD v;
        std::memcpy(&v, p + at, 4);
        return v;
    }

    // Must stay declared before chip: members are constructed in declaration order, and the chip's
    // constructor is given this pointer.
    std::shared_ptr<AnalogFrontEnd> analog;
    CaptureChip chip;
};

// ---- Requests -----------------------------------------------------------------------------

TEST(CaptureChipRequests, MalformedRequestsAreRefusedAndTouchNothing)
{
    // Each row breaks one rule and leaves the rest valid, so the refusal can only come from that
    // rule. An unknown code answers 1, a bad record for a known code answers 87.
    struct Case {
        const char* what;
        DWORD code;
        DWORD inSize;
        DWORD outSize;
        DWORD unit;
        DWORD offsetOrStep;
        bool nullIn;
        DWORD error;
    } cases[] = {
        {"unknown code", 0x232D0C, 20, 20, 0, 0x1B0, false, 1},
        {"short register record", kIoctlChipRegisterWrite, 16, 20, 0, 0x1B0, false, 87},
        {"long register record", kIoctlChipRegisterWrite, 24, 24, 0, 0x1B0, false, 87},
        {"output shorter than input", kIoctlChipRegisterRead, 20, 8, 0, 0x1B0, false, 87},
        {"I2C record of register size", kIoctlChipI2cStep, 20, 20, 0, kI2cStepStop, false, 87},
        {"no input", kIoctlChipRegisterRead, 20, 20, 0, 0x1B0, true, 87},
        {"second unit", kIoctlChipRegisterWrite, 20, 20, 1, 0x1B0, false, 87},
        {"offset off the boundary", kIoctlChipRegisterWrite, 20, 20, 0, 0x1B2, false, 87},
        {"offset past the register space", kIoctlChipRegisterWrite, 20, 20, 0, 0x1000, false, 87},
        {"unknown step", kIoctlChipI2cStep, 48, 48, 0, 4, false, 87},
        {"step 0", kIoctlChipI2cStep, 48, 48, 0, 0, false, 87},
    };
    for (const auto& c : cases) {
        // A new board for each row keeps the log at exactly one entry and register 0x1B0 at its
        // initial 0.
        Board b;
        // The buffer is larger than the largest size passed, 48 bytes, and filled with a pattern,
        // so a stray write shows in the comparison with the copy.
        std::vector<BYTE> record(64, 0xEE);
        Board::Put(record.data(), 0, c.unit);
        Board::Put(record.data(), c.code == kIoctlChipI2cStep ? 40 : 4, c.offsetOrStep);
        // The value a wrongly accepted register write would leave in 0x1B0, where the peek below
        // would find it.
        Board::Put(record.data(), 8, 0x12345678);
        const std::vector<BYTE> before = record;
        // Starts at a value other than 0, so the check for 0 proves that a refused request sets
        // the count.
        DWORD returned = 99;
        DWORD error = 0;
        EXPECT_FALSE(b.chip.IoControl(c.code, c.nullIn ? nullptr : record.data(), c.inSize, record.data(), c.outSize,
                                      &returned, &error))
            << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
        EXPECT_EQ(record, before) << c.what << ": the output buffer was written";
        EXPECT_EQ(b.chip.PeekRegister(0x1B0), 0u) << c.what;
        ASSERT_EQ(b.chip.Log().size(), 1u);
        EXPECT_EQ(b.chip.Log()[0].kind, ChipBusEvent::Kind::Refused);
    }
}

TEST(CaptureChipRequests, InputAndOutputMayBeOneBufferOrTwo)
{
    Board b;
    BYTE in[20] = {};
    Board::Put(in, 4, 0x454);
    Board::Put(in, 8, 0xABCDEF);
    BYTE out[20];
    std::memset(out, 0x55, sizeof out);
    DWORD returned = 0;
    // A write also returns its whole record: 20 bytes with the value at 8. The error pointer may
    // be null, at least when the request succeeds.
    ASSERT_TRUE(b.chip.IoControl(kIoctlChipRegisterWrite, in, 20, out, 20, &returned, nullptr));
    EXPECT_EQ(returned, 20u);
    EXPECT_EQ(Board::Get(out, 8), 0xABCDEFu);
    EXPECT_EQ(b.Read(0x454), 0xABCDEFu);
}

// ---- GPIO -----------------------------------------------------------------------------------

TEST(CaptureChipGpio, LevelsAreLatchedByTheStrobesRisingEdge)
{
    CaptureChipSpec spec = Spec();
    spec.gpioInputLevels = 0x00000300;
    Board b(spec);
    b.Write(kRegGpioMode, 0x0000000F);  // lines 0-3 outputs
    b.Write(kRegGpioLevels, 0xFFFFFFFF);
    EXPECT_EQ(b.Read(kRegGpioLevels), 0x00000300u) << "nothing latched yet: the power-on levels";
    b.Write(kRegGpioMode, 0x0000000F | kGpioStrobe);
    EXPECT_EQ(b.Read(kRegGpioLevels), 0x0000030Fu) << "outputs as written, inputs as the board drives them";
    b.Write(kRegGpioLevels, 0);
    EXPECT_EQ(b.Read(kRegGpioLevels), 0x0000030Fu) << "held until the next rising edge";
    b.Write(kRegGpioMode, 0x0000000F | kGpioStrobe);
    EXPECT_EQ(b.Read(kRegGpioLevels), 0x0000030Fu) << "a high strobe written again is no edge";
    // The strobe has to go low first, since only the change from 0 to 1 latches. The zeros written
    // earlier then take effect on the outputs, leaving just the input lines.
    b.Write(kRegGpioMode, 0x0000000F);
    b.Write(kRegGpioMode, 0x0000000F | kGpioStrobe);
    EXPECT_EQ(b.Read(kRegGpioLevels), 0x00000300u);
    EXPECT_EQ(b.Read(kRegGpioMode), 0x8000000Fu);
}

// ---- I2C bus ----------------------------------------------------------------------------------

TEST(CaptureChipI2c, StepsAnswerWithTheirStatuses)
{
    Board b;
    // A stop with no transfer open is accepted and answers that the bus is idle.
    EXPECT_EQ(b.Step(kI2cStepStop), kI2cBusIdle);
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0x41), kI2cProtocolError) << "a byte without a start";
    BYTE v = 0;
    EXPECT_EQ(b.Fetch(&v), kI2cProtocolError) << "a fetch without a start";
    EXPECT_EQ(b.Step(kI2cStepStart, 0x50), kI2cNoAcknowledge) << "nothing answers at 0x50";
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0), kI2cProtocolError) << "no device selected";
    // The start that nobody acknowledged still took the bus, so this answers kI2cStopped and not
    // kI2cBusIdle.
    EXPECT_EQ(b.Step(kI2cStepStop), kI2cStopped);
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom), kI2cStartAcknowledged);
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0x41), kI2cByteAcknowledged);
    EXPECT_EQ(b.Fetch(&v), kI2cProtocolError) << "a fetch in a write transfer";
    // A repeated start keeps the pointer set by the write, so the read begins at 0x41.
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom | 1), kI2cRepeatedStartAcknowledged);
    EXPECT_EQ(b.Fetch(&v), kI2cProtocolError) << "a fetch before the byte was clocked in";
    EXPECT_EQ(b.Step(kI2cStepByte), kI2cByteReceived);
    EXPECT_EQ(b.Fetch(&v), kI2cByteReceived);
    EXPECT_EQ(v, 0x01);
    EXPECT_EQ(b.Fetch(&v), kI2cProtocolError) << "each clocked-in byte is fetched once";
    EXPECT_EQ(b.Step(kI2cStepByte), kI2cByteReceived);
    EXPECT_EQ(b.Fetch(&v), kI2cByteReceived);
    EXPECT_EQ(v, 0x10) << "the pointer moved on";
    EXPECT_EQ(b.Step(kI2cStepStop), kI2cStopped);
}

TEST(CaptureChipI2c, WritesMoveThePointerAndAnAbandonedTransferEndsAtTheNextStart)
{
    Board b;
    // The first byte sets the pointer and each later one is stored and moves it on: 1 goes to
    // 0x10, 2 to 0x11 and 3 to 0x12.
    ASSERT_TRUE(b.WriteI2c(kEeprom, {0x10, 1, 2, 3}));
    EXPECT_EQ(b.chip.PeekI2c(kEeprom, 0x12), 3);
    // An attempt abandoned without a stop: the next start is a legal repeated start.
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom), kI2cStartAcknowledged);
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0x20), kI2cByteAcknowledged);
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom), kI2cRepeatedStartAcknowledged);
    // After the repeated start the first byte is a pointer again, not data. Had the abandoned
    // transfer gone on, 0x20 would have been stored at 0x20 and 0x77 at 0x21.
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0x20), kI2cByteAcknowledged);
    EXPECT_EQ(b.Step(kI2cStepByte, 0, 0x77), kI2cByteAcknowledged);
    EXPECT_EQ(b.Step(kI2cStepStop), kI2cStopped);
    EXPECT_EQ(b.chip.PeekI2c(kEeprom, 0x20), 0x77);
    EXPECT_EQ(b.ReadI2c(kEeprom, 0x11), 2);
}

TEST(CaptureChipI2c, TheTunerAnswersOnlyThroughAnOpenGate)
{
    Board b;
    EXPECT_EQ(b.Step(kI2cStepStart, kTuner), kI2cNoAcknowledge);
    // Ends the refused start; without it the next transfer would open with a repeated start, which
    // WriteI2c does not accept.
    b.Step(kI2cStepStop);
    b.OpenGate();
    EXPECT_TRUE(b.WriteI2c(kTuner, {0x30, 0x12}));
    EXPECT_EQ(b.chip.PeekI2c(kTuner, 3), 0x12) << "0x30 addresses register 3";
    EXPECT_TRUE(b.WriteI2c(kTuner, {0x00, 1, 2, 3, 4}));
    EXPECT_EQ(b.chip.PeekI2c(kTuner, 3), 4) << "a block from sub-address 0";
    b.CloseGate();
    EXPECT_EQ(b.Step(kI2cStepStart, kTuner), kI2cNoAcknowledge);
    b.Step(kI2cStepStop);
}

TEST(CaptureChipI2c, AGateDeviceOpensTheTunerPathToo)
{
    CaptureChipSpec spec = Spec();
    spec.i2c.push_back(Device(kGate, I2cDeviceKind::Gate));
    Board b(spec);
    EXPECT_EQ(b.Step(kI2cStepStart, kTuner), kI2cNoAcknowledge);
    b.Step(kI2cStepStop);
    // Only the gate device is written here. The demodulator's own gate stays closed, so the
    // tuner's answer proves that either path is enough.
    ASSERT_TRUE(b.WriteI2c(kGate, {7, 2}));
    EXPECT_EQ(b.Step(kI2cStepStart, kTuner), kI2cStartAcknowledged);
    b.Step(kI2cStepStop);
}

TEST(CaptureChipI2c, InjectedFaults)
{
    CaptureChipSpec spec = Spec();
    // The next two starts at this address go unacknowledged, and the third is answered.
    spec.faults.nak.push_back({kEeprom, 2});
    // Counted from the first request the chip receives, which makes it the stop below.
    spec.faults.failRequest = 4;
    Board b(spec);
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom), kI2cNoAcknowledge);                  // request 1
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom | 1), kI2cNoAcknowledge);              // 2: reads count too
    EXPECT_EQ(b.Step(kI2cStepStart, kEeprom), kI2cRepeatedStartAcknowledged);      // 3
    BYTE r[48] = {};
    Board::Put(r, 40, kI2cStepStop);
    EXPECT_FALSE(b.Call(kIoctlChipI2cStep, r, 48)) << "request 4 fails";
    EXPECT_EQ(b.Step(kI2cStepStop), kI2cStopped) << "and changed nothing";
    b.chip.NakAddress(kDemod, 1);
    // Set while running, the number counts from here: the start that follows is the first and the
    // raw stop after it the second.
    b.chip.FailRequest(2);
    EXPECT_EQ(b.Step(kI2cStepStart, kDemod), kI2cNoAcknowledge);
    EXPECT_FALSE(b.Call(kIoctlChipI2cStep, r, 48));
    // The failed stop left the bus taken, so this start is a repeated one.
    EXPECT_EQ(b.Step(kI2cStepStart, kDemod), kI2cRepeatedStartAcknowledged);
    b.Step(kI2cStepStop);
    // Refused and failed requests count as well: five up to the first successful stop and four
    // after it.
    EXPECT_EQ(b.chip.RequestCount(), 9u);
}

TEST(CaptureChipI2c, TheLogReadsAsTransfers)
{
    Board b;
    // One register read shows up as two transfers, a write of the sub-address and a read of the
    // value, split at the repeated start.
    b.ReadI2c(kEeprom, 0x43);
    // Nothing answers at 0x50, so WriteI2c skips the data byte and sends just the stop.
    b.WriteI2c(0x50, {1});
    const auto t = I2cTransfersOf(b.chip.Log());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].address, kEeprom);
    EXPECT_FALSE(t[0].read);
    EXPECT_EQ(t[0].bytes, std::vector<BYTE>{0x43});
    EXPECT_FALSE(t[0].stopped) << "ended by the repeated start";
    EXPECT_TRUE(t[1].read);
    EXPECT_EQ(t[1].bytes, std::vector<BYTE>{kTuner});
    EXPECT_TRUE(t[1].stopped && t[1].complete && t[1].acknowledged);
    EXPECT_FALSE(t[2].acknowledged);
    EXPECT_FALSE(t[2].complete);
    b.chip.ClearLog();
    EXPECT_TRUE(b.chip.Log().empty());
}

// ---- Tuner, demodulator and reception ---------------------------------------------------------

// Programs the tuner as a driver does: block of registers 0 to 4, then the control byte.
void Program(Board& b, std::uint32_t n, BYTE band, BYTE control)
{
    // The tuner is reachable only while the gate is open. It is closed again at the end, so a test
    // that writes to the tuner afterwards has to open it first.
    b.OpenGate();
    // After sub-address 0, registers 0 and 1 take N, register 2 takes 0, register 3 the control
    // byte and register 4 the band byte. N is split after its lowest six bits, which sit shifted
    // left by two: 2040 gives 31 and 224.
    ASSERT_TRUE(b.WriteI2c(kTuner, {0x00, BYTE(n >> 6), BYTE((n << 2) & 0xFF), 0, control, band}));
    b.CloseGate();
}

TEST(CaptureChipTuning, OscillatorMinusTheStandardsIfIsTheVisionCarrier)
{
    Board b;
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x01, 0x82}));  // standard B, as a tune leaves it
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x01}));  // powered
    // TDA8275A: divider select in bits 5-7 of register 4; 0 is the 250 kHz step.
    Program(b, 2040, 0x00, 0x10);  // 510 MHz
    AnalogReading r = b.analog->Reading();
    EXPECT_EQ(r.mode, AnalogMode::Tv);
    EXPECT_EQ(r.standard, AnalogTvStandard::B);
    // 2040 steps of 250 kHz are 510 MHz, and standard B takes off 6.75 MHz, which gives 503.25
    // MHz.
    EXPECT_EQ(r.frequencyHz, 503'250'000u);
    EXPECT_EQ(r.channelIndex, 0);
    EXPECT_TRUE(r.pictureLocked);

    // Divider select 2 (62.5 kHz): 182 MHz is N 2912.
    Program(b, 2912, 2 << 5, 0x10);
    EXPECT_EQ(b.analog->Reading().frequencyHz, 175'250'000u);
    // The standard changes the IF: I puts the carrier at 174.25 MHz.
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x01, 0x08}));
    EXPECT_EQ(b.analog->Reading().frequencyHz, 174'250'000u);
    EXPECT_EQ(b.analog->Reading().standard, AnalogTvStandard::I);
}

TEST(CaptureChipTuning, TheTda8275TakesItsDividerSelectFromTheTopBits)
{
    Board b(Spec("TDA8275"));
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x01, 0x82}));  // powered, standard B (pointer moves on)
    Program(b, 1912, 0x00 | 3, 0x70);                     // 478 MHz at divider 0 (bits 0-2 band 3)
    EXPECT_EQ(b.analog->Reading().frequencyHz, 471'250'000u);
    // Each divider select halves the step, so 3 turns 250 kHz into 31.25 kHz, and 3312 steps are
    // 103.5 MHz. This model has the select in bits 6 and 7, where the TDA8275A has it in bits 5 to
    // 7.
    Program(b, 3312, 3 << 6, 0x70);  // 31.25 kHz step: 103.5 MHz
    EXPECT_EQ(b.analog->Reading().frequencyHz, 96'750'000u);
}

TEST(CaptureChipTuning, StandbyOfTunerOrDemodulatorReceivesNothing)
{
    Board b;
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x03, 0x82}));  // TV part in standby
    Program(b, 2040, 0, 0x10);
    EXPECT_EQ(b.analog->Reading().mode, AnalogMode::Standby);
    // Waking the demodulator is enough. The tuner kept the registers written while the TV part
    // slept, so reception starts without a new tune.
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x01}));
    EXPECT_EQ(b.analog->Reading().mode, AnalogMode::Tv);
    // Program closed the gate, so it is opened again for this direct write to the tuner.
    b.OpenGate();
    ASSERT_TRUE(b.WriteI2c(kTuner, {0x30, 0xD0}));  // TDA8275A standby: bits 6-7
    EXPECT_EQ(b.analog->Reading().mode, AnalogMode::Standby);
}

TEST(CaptureChipTuning, TheRadioSwitchTakesTheTunerToFm)
{
    Board b;
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x03, 0x82}));  // the TV part may sleep for radio
    Program(b, 3312, 3 << 5, 0x10);                       // 103.5 MHz
    const DWORD line21 = 1u << kGpioRadioSwitchLine;
    b.Write(kRegGpioMode, line21 | (1u << 22));
    // Level 0 on the radio line selects FM and level 1 leaves it. No strobe is given here, so the
    // switch follows the written level at once, unlike the level readback.
    b.Write(kRegGpioLevels, 0);
    AnalogReading r = b.analog->Reading();
    EXPECT_EQ(r.mode, AnalogMode::FmRadio);
    // In FM mode 5.5 MHz are taken off, whatever the TV standard: 103.5 MHz becomes 98 MHz, the
    // fixture's station.
    EXPECT_EQ(r.frequencyHz, 98'000'000u);
    EXPECT_EQ(r.stationIndex, 0);
    EXPECT_EQ(b.Read(kRegFmStatus) & kFmLockBit, kFmLockBit);
    // The level register runs backwards: it is highest without a field and drops by a fixed amount
    // for each percent, here 80 of them.
    EXPECT_EQ(b.Read(kRegFmLevel), kFmLevelNoField - 80 * kFmLevelPerPercent);
    b.Write(kRegGpioLevels, line21);
    EXPECT_NE(b.analog->Reading().mode, AnalogMode::FmRadio);
    EXPECT_EQ(b.Read(kRegFmStatus) & kFmLockBit, 0u);
    EXPECT_EQ(b.Read(kRegFmLevel), kFmLevelNoField);
}

TEST(CaptureChipTuning, DemodulatorReadbacksFollowTheReception)
{
    Board b;
    b.OpenGate();
    EXPECT_EQ(b.ReadI2c(kDemod, 0x1B).value() & 0x80, 0);
    // With nothing received the register reads 255. A failed read returns an empty optional, which
    // never equals a number, so it cannot pass here.
    EXPECT_EQ(b.ReadI2c(kDemod, 0x1D), 255);
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x00, 0x01, 0x82}));
    Program(b, 2912, 2 << 5, 0x10);  // E5, strength 85
    EXPECT_EQ(b.ReadI2c(kDemod, 0x1B).value() & 0x80, 0x80);
    // A quarter of the strength, rounded down: 85 gives 21.
    EXPECT_EQ(b.ReadI2c(kDemod, 0x1A), 85 / 4);
    // This register falls as the signal rises, by two for each percent: strength 85 takes off 170
    // and leaves 85.
    EXPECT_EQ(b.ReadI2c(kDemod, 0x1D), 255 - 170);
    EXPECT_EQ(b.Read(kRegVideoStatus) & kVideoNoLockBit, 0u);
    EXPECT_EQ(b.Read(kRegAudioStatus), kAudioStereoBit);
    Program(b, 2040, 0, 0x10);  // E25: dual sound
    EXPECT_EQ(b.Read(kRegAudioStatus), kAudioDualBit);
    ASSERT_TRUE(b.WriteI2c(kDemod, {0x01, 0x01}));  // M/N: no picture on a PAL channel
    EXPECT_EQ(b.Read(kRegVideoStatus) & kVideoNoLockBit, kVideoNoLockBit);
    // Without a lock the sound bits clear too, although the tuner has not been moved.
    EXPECT_EQ(b.Read(kRegAudioStatus), 0u);
}

TEST(CaptureChipTuning, TheSoundModeRegisterSelectsTheSound)
{
    Board b;
    struct Case {
        DWORD value;
        AnalogSound sound;
    } cases[] = {{0x01, AnalogSound::Mono}, {0x00, AnalogSound::Stereo}, {0x40, AnalogSound::ChannelA},
                 {0x60, AnalogSound::ChannelB}, {0x02, AnalogSound::ChannelC}, {0xA0, AnalogSound::Mono}};
    for (const auto& c : cases) {
        b.Write(kRegAudioModeSelect, c.value);
        // Checks the selection and not what plays, because no channel is tuned in this test and
        // there is no signal to play.
        EXPECT_EQ(b.analog->Reading().soundSelected, c.sound) << c.value;
        EXPECT_EQ(b.Read(kRegAudioModeSelect), c.value);
    }
}

TEST(CaptureChipTuning, EepromAndDemodulatorTransfersOfOtherKindsLeaveTheReceptionAlone)
{
    Board b;
    b.analog->SetStandard(AnalogTvStandard::B);
    // The reception is set past the chip, whose own tuner has not been programmed. If an unrelated
    // transfer made the chip pass on its state, this tuning would be lost.
    b.analog->SetTuning(AnalogMode::Tv, 175'250'000);  // set through the TV tuner filter
    const auto generation = b.analog->Generation();
    b.ReadI2c(kEeprom, 0x41);
    b.Write(0x454, 0x4C);
    // An equal generation shows that nothing changed in between, not even for a moment; the
    // frequency alone would miss a change that was undone.
    EXPECT_EQ(b.analog->Generation(), generation);
    EXPECT_EQ(b.analog->Reading().frequencyHz, 175'250'000u);
}

}  // namespace
