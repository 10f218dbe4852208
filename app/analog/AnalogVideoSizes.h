// The preview sizes of the analog capture, by board and size index, and the TV format of a
// tuner standard code: the tables CAnalogCapture chooses from.
#pragma once

#include <cstdint>

struct VideoSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// Index 0 to 10 of the USB TV box's table or of the other boards' (every other index gives
// 320x240). On the USB TV box, index 3 is 352x288 and index 8 is 352x240, as the display page
// offers them and GetVideoSizeIndex reads them back.
VideoSize PreviewSizeOfIndex(int index, bool usbTvBox);

// The index of an exact pair in the board's table (cards 0 to 10, the USB TV box 0 to 8);
// any other pair gives the index of the standard's usual picture: 640x480 for a standard code
// below 4 (the 525-line ones), else 640x576 (card 2 or 6, USB TV box 1 or 4).
int PreviewSizeIndexOf(int width, int height, bool usbTvBox, int standardCode);

// The preview size index after a change of TV standard to 625 lines (`lines625`) or to 525:
// the index of the same picture in the other line family, 4 places on (or back) on a card, 3
// on the USB TV box. An index that has no such partner inside the table stays as it is.
int PreviewSizeIndexForLines(int index, bool usbTvBox, bool lines625);

// The DirectShow AnalogVideoStandard bit of a tuner standard code (the country table's
// codes: 1 NTSC-M ... 19 SECAM-L1); code 10 is PAL-N, or PAL-N combination in country row 8. Any
// other code gives 0.
std::int32_t StandardCodeToTvFormat(int standardCode, int countryRow);

// The standard code of channels broadcast in PAL D where the country's own standard is SECAM
// D, as the channel table marks them (the frequency's two lowest bits 01).
int ChannelStandardCode(int countryStandardCode, std::uint32_t tableFrequency);

// Whether a tuner standard code (the country table's 1 NTSC-M ... 19 SECAM-L1) is one of the
// 625-line standards: the codes from 4 (PAL B) up.
bool Is625LineStandardCode(int standardCode);

// Whether a capture TV format bit is one of the 525-line formats.
bool Is525LineTvFormat(std::int32_t tvFormat);
