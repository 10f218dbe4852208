/*
 * Translates between preview sizes, their table indices and TV standard codes by lookup in
 * constant tables, with no state kept between calls. The USB TV box and the cards number their
 * sizes differently, so an index means something only together with the board flag it was made
 * with. Input outside a table gets a fallback instead of an error.
 */
#include "app/analog/AnalogVideoSizes.h"

#include <array>
#include <iterator>

namespace {

constexpr VideoSize kFallbackSize{320, 240};

constexpr std::array<VideoSize, 11> kUsbTvBoxSizes = {{
    {320, 240}, {640, 480}, {720, 480}, {352, 288}, {640, 576}, {720, 576},
    {480, 480}, {480, 576}, {352, 240}, {320, 240}, {320, 240},
}};
// The USB TV box's sizes that GetVideoSizeIndex recognises (its indices 0 to 8).
constexpr std::size_t kUsbTvBoxRecognised = 9;

constexpr std::array<VideoSize, 11> kCardSizes = {{
    {320, 240}, {640, 240}, {640, 480}, {720, 480}, {352, 288}, {640, 288},
    {640, 576}, {720, 576}, {480, 480}, {480, 576}, {352, 240},
}};

// Standard codes below this are the 525-line standards.
constexpr int kFirst625LineCode = 4;
// These four indices are 640x480 and 640x576 in the two tables above, so they must follow if a
// table is reordered.
constexpr int kCard480LineIndex = 2;
constexpr int kCard576LineIndex = 6;
constexpr int kUsb480LineIndex = 1;
constexpr int kUsb576LineIndex = 4;
// The same picture in the other line family lies this many places on.
constexpr int kCardLineFamilyStep = 4;
// In this table 640x480 at index 1 pairs with 640x576 at 4; in the card table the same pair is 2
// and 6.
constexpr int kUsbLineFamilyStep = 3;
constexpr int k625FieldHeight = 288;
constexpr int k625FrameHeight = 576;

// AnalogVideoStandard bits.
constexpr std::int32_t kNtscM = 0x1;
constexpr std::int32_t kNtscMJ = 0x2;
constexpr std::int32_t kNtsc433 = 0x4;
constexpr std::int32_t kPalB = 0x10;
constexpr std::int32_t kPalD = 0x20;
constexpr std::int32_t kPalH = 0x80;
constexpr std::int32_t kPalI = 0x100;
constexpr std::int32_t kPalM = 0x200;
constexpr std::int32_t kPalN = 0x400;
constexpr std::int32_t kPal60 = 0x800;
constexpr std::int32_t kSecamB = 0x1000;
constexpr std::int32_t kSecamD = 0x2000;
constexpr std::int32_t kSecamG = 0x4000;
constexpr std::int32_t kSecamH = 0x8000;
constexpr std::int32_t kSecamK = 0x10000;
constexpr std::int32_t kSecamK1 = 0x20000;
constexpr std::int32_t kSecamL = 0x40000;
constexpr std::int32_t kSecamL1 = 0x80000;
constexpr std::int32_t kPalNCombo = 0x100000;

// The format of each standard code; index = code (0 and codes past the end give 0).
constexpr std::array<std::int32_t, 20> kFormatOfCode = {
    0,       kNtscM,  kNtscMJ, kNtsc433, kPalB,   kPalD,   kPalH,    kPalH,   kPalI,   kPalM,
    kPalN,   kPal60,  kSecamB, kSecamD,  kSecamG, kSecamH, kSecamK,  kSecamK1, kSecamL, kSecamL1,
};
constexpr int kPalNCode = 10;
constexpr int kPalNComboCountryRow = 8;

constexpr int kSecamDCode = 13;
constexpr int kPalDCode = 5;
constexpr std::uint32_t kChannelMarkBits = 0x3;
constexpr std::uint32_t kPalDChannelMark = 0x1;

}  // namespace

VideoSize PreviewSizeOfIndex(int index, bool usbTvBox)
{
    const auto& table = usbTvBox ? kUsbTvBoxSizes : kCardSizes;
    if (index < 0 || std::size_t(index) >= table.size())
        return kFallbackSize;
    return table[std::size_t(index)];
}

int PreviewSizeIndexOf(int width, int height, bool usbTvBox, int standardCode)
{
    const VideoSize wanted{width, height};
    const bool lines525 = standardCode < kFirst625LineCode;
    if (usbTvBox) {
        // Stops before entries 9 and 10, which repeat 320x240; that size is found at index 0.
        for (std::size_t i = 0; i < kUsbTvBoxRecognised; ++i)
            if (kUsbTvBoxSizes[i] == wanted)
                return int(i);
        return lines525 ? kUsb480LineIndex : kUsb576LineIndex;
    }
    for (std::size_t i = 0; i < kCardSizes.size(); ++i)
        if (kCardSizes[i] == wanted)
            return int(i);
    return lines525 ? kCard480LineIndex : kCard576LineIndex;
}

int PreviewSizeIndexForLines(int index, bool usbTvBox, bool lines625)
{
    const int step = usbTvBox ? kUsbLineFamilyStep : kCardLineFamilyStep;
    const int last = usbTvBox ? int(kUsbTvBoxRecognised) - 1 : int(kCardSizes.size()) - 1;
    // On a card, index 2 (640x480) moves to 6 (640x576) for 625 lines. Index 8 would move to 12,
    // past the last index 10, and stays 8.
    const int moved = lines625 ? index + step : index - step;
    if (index < 0 || index > last || moved < 0 || moved > last)
        return index;
    auto is625 = [usbTvBox](int i) {
        const int height = PreviewSizeOfIndex(i, usbTvBox).height;
        return height == k625FieldHeight || height == k625FrameHeight;
    };
    // Without this test, a card's index 4 (352x288) asked for 625 lines would wander on to 8,
    // which is 480x480.
    if (is625(index) == lines625)
        return index;  // already a picture of that line count
    // The place reached may belong to the wrong family: on a card, index 9 (480x576) asked for 525
    // lines reaches 5, which is 640x288, so 9 is kept.
    return is625(moved) == lines625 ? moved : index;
}

bool Is625LineStandardCode(int standardCode)
{
    return standardCode >= kFirst625LineCode;
}

std::int32_t StandardCodeToTvFormat(int standardCode, int countryRow)
{
    // Must come before the table lookup, which gives code 10 plain PAL-N (0x400) in whatever row.
    if (standardCode == kPalNCode && countryRow == kPalNComboCountryRow)
        return kPalNCombo;
    if (standardCode < 0 || std::size_t(standardCode) >= kFormatOfCode.size())
        return 0;
    return kFormatOfCode[std::size_t(standardCode)];
}

int ChannelStandardCode(int countryStandardCode, std::uint32_t tableFrequency)
{
    // Both conditions count: code 13 with a frequency ending in binary 01 becomes 5, while code 13
    // ending in 00 and other codes with the mark pass unchanged.
    if ((tableFrequency & kChannelMarkBits) == kPalDChannelMark && countryStandardCode == kSecamDCode)
        return kPalDCode;
    return countryStandardCode;
}

bool Is525LineTvFormat(std::int32_t tvFormat)
{
    // The mask is 0xA07, so 0, the answer for an unknown code, counts as not 525-line.
    return (tvFormat & (kNtscM | kNtscMJ | kNtsc433 | kPalM | kPal60)) != 0;
}
