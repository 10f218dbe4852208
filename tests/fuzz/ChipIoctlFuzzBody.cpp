/*
 * Sends a simulated capture chip a series of requests decoded from the input and judges each
 * answer. The first byte sets up the chip; after that each request takes a selector, two length
 * bytes, a layout byte and its input bytes, until the data or the request limit runs out. One chip
 * serves the whole series, so a request can meet state left by earlier ones. A refused request
 * must leave the output untouched and state an error, while an accepted one must have had the
 * right code, lengths and pointers.
 */
#include "tests/fuzz/ChipIoctlFuzzBody.h"

#include "platform/machine/CaptureChip.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace pravix::fuzz {

namespace {

using namespace machine;

constexpr DWORD kCodes[] = {kIoctlChipRegisterRead, kIoctlChipRegisterWrite, kIoctlChipI2cStep, kIoctlChipI2cFetch};
constexpr std::size_t kMaxBufferBytes = 64;
// Fills the output buffer before the call, so that a different byte after a refusal shows that
// something was written.
constexpr std::uint8_t kSentinel = 0xA5;
// Bounds the work one very long input can cause.
constexpr std::size_t kMaxRequests = 4096;

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Puts the first byte lowest: 78 56 34 12 in hex gives 0x12345678. If the input ends midway,
    // the missing high bytes are 0.
    DWORD Word()
    {
        DWORD v = 0;
        for (int i = 0; i < 4; ++i)
            v |= DWORD(Byte()) << (8 * i);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

I2cDeviceSpec Device(BYTE address, I2cDeviceKind kind, const char* model)
{
    I2cDeviceSpec d;
    d.address = address;
    d.kind = kind;
    d.model = model;
    return d;
}

// The setup byte is split by bits: bit 0 picks the tuner model, bits 1 to 5 give the failing
// request, bit 6 adds the refusal at address 0xC2 and bit 7 halves the EEPROM. For example 0x43
// gives a TDA8275, failRequest 1, the refusal and 256 bytes.
std::unique_ptr<CaptureChip> MakeChip(std::uint8_t setup, std::shared_ptr<AnalogFrontEnd> analog)
{
    CaptureChipSpec spec;
    spec.device = "card";
    spec.vendorId = 0x1131;
    spec.deviceId = 0x7134;
    spec.gpioInputLevels = 0x00F00F00;
    I2cDeviceSpec eeprom = Device(0xA0, I2cDeviceKind::Eeprom, "");
    eeprom.size = (setup & 0x80) ? 128 : 256;
    eeprom.bytes = {{0x41, 0x01}, {0x42, 0x10}, {0x43, 0xC2}, {0x44, 0x96}};
    spec.i2c = {eeprom, Device(0xC2, I2cDeviceKind::Tuner, (setup & 1) ? "TDA8275" : "TDA8275A"),
                Device(0x96, I2cDeviceKind::Demodulator, "TDA8290"), Device(0x84, I2cDeviceKind::Gate, ""),
                Device(0x40, I2cDeviceKind::PipChip, "")};
    spec.faults.failRequest = (setup >> 1) & 0x1F;
    if (setup & 0x40)
        spec.faults.nak.push_back({0xC2, 3});
    return std::make_unique<CaptureChip>(spec, std::move(analog));
}

std::vector<AnalogChannelSpec> Channels()
{
    AnalogChannelSpec c;
    c.frequencyHz = 175'250'000;
    c.standard = "PAL-BG";
    c.soundModes = {"stereo", "dual"};
    return {c};
}

// Gives 0 for an unknown code, which the caller reads as a request that must not succeed.
DWORD ExpectedBytes(DWORD code)
{
    return code == kIoctlChipRegisterRead || code == kIoctlChipRegisterWrite ? kChipRegisterRecordBytes
           : code == kIoctlChipI2cStep || code == kIoctlChipI2cFetch         ? kChipI2cRecordBytes
                                                                               : 0;
}

// Three quarters of the byte values give the expected length, so that many requests get past the
// length check. Others give 0 to 64: 0xC5 is 197, and 197 % 65 = 2. With no expected length each
// byte takes the second way.
DWORD Length(std::uint8_t b, DWORD expected)
{
    // Mostly the record's length, sometimes any other.
    return (b & 0xC0) != 0xC0 && expected ? expected : static_cast<DWORD>(b % (kMaxBufferBytes + 1));
}

}  // namespace

bool FuzzChipIoControl(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    auto analog = std::make_shared<AnalogFrontEnd>(Channels(), std::vector<FmStationSpec>{});
    // The front end stays shared with this function, because its reading is taken after the last
    // request.
    auto chip = MakeChip(in.Byte(), analog);
    for (std::size_t n = 0; n < kMaxRequests && !in.Empty(); ++n) {
        const std::uint8_t selector = in.Byte();
        // Selectors from 0xF0 up spend four more bytes on an arbitrary code, and lower ones choose
        // among the four known codes.
        const DWORD code = selector < 0xF0 ? kCodes[selector % std::size(kCodes)] : in.Word();
        const DWORD expected = ExpectedBytes(code);
        const DWORD inSize = Length(in.Byte(), expected);
        const DWORD outSize = Length(in.Byte(), expected);
        const std::uint8_t layout = in.Byte() % 8;  // 0: one shared buffer; 1: no input; 2: no output
        // Exactly sized buffers, so that a read or write past them is caught.
        std::unique_ptr<std::uint8_t[]> inBuffer(new std::uint8_t[std::max<DWORD>(inSize, 1)]);
        for (DWORD i = 0; i < inSize; ++i)
            inBuffer[i] = in.Byte();
        // One buffer can serve both ways only when the lengths agree. With layout 0 and different
        // lengths the request uses two buffers.
        const bool shared = layout == 0 && inSize == outSize;
        std::unique_ptr<std::uint8_t[]> outBuffer(new std::uint8_t[std::max<DWORD>(outSize, 1)]);
        std::memset(outBuffer.get(), kSentinel, std::max<DWORD>(outSize, 1));
        // Kept for the shared case, where the input buffer is also the output and a refusal must
        // leave it as it was.
        const std::vector<std::uint8_t> inputBefore(inBuffer.get(), inBuffer.get() + inSize);
        std::uint8_t* inPointer = layout == 1 ? nullptr : inBuffer.get();
        std::uint8_t* outPointer = layout == 2 ? nullptr : (shared ? inBuffer.get() : outBuffer.get());
        // Starts at a nonzero value, so a refused request passes only if the chip itself stores 0.
        // The error starts at 0 for the opposite reason.
        DWORD returned = 0xDEADBEEF;
        DWORD error = 0;
        const bool ok = chip->IoControl(code, inPointer, inSize, outPointer, outSize, &returned, &error);
        if (!ok) {
            if (returned != 0 || error == 0)
                return false;
            // With layout 2 the chip was given no output pointer, so there is nothing to compare.
            if (!shared && outPointer)
                for (DWORD i = 0; i < outSize; ++i)
                    if (outBuffer[i] != kSentinel)
                        return false;
            if (shared && !std::equal(inputBefore.begin(), inputBefore.end(), inBuffer.get()))
                return false;
            continue;
        }
        // An accepted request must meet all of these at once. A missing buffer is thus a reason to
        // refuse, even when code and lengths are right.
        if (expected == 0 || inSize != expected || outSize != expected || returned != expected || !inPointer || !outPointer)
            return false;
    }
    // The reception the requests left behind is readable.
    (void)analog->Reading();
    return true;
}

}  // namespace pravix::fuzz
