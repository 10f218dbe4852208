// The hardware state of a simulated analog capture board that every filter instance of the
// device shares, as the registers of the real chip would hold it: the crossbar's routes,
// the video decoder's TV format and picture controls, and the input lines of a sound card.
// The tuning itself is the machine's analog reception (machine::AnalogFrontEnd).
//
// Thread-safe. A new board profile starts every board afresh.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/machine/AnalogContent.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace ks {

struct ProcAmpRange {
    LONG min;
    LONG max;
    LONG step;
    LONG defaultValue;
};
// Brightness, contrast, hue, saturation and sharpness (VideoProcAmpProperty 0 to 4).
inline constexpr int kProcAmpProperties = 5;
inline constexpr std::array<ProcAmpRange, kProcAmpProperties> kProcAmpRanges = {{
    {0, 255, 1, 128},   // brightness: 128 leaves the black level alone
    {0, 127, 1, 64},    // contrast: 64 is unity gain
    {-128, 127, 1, 0},  // hue: 128 steps for 180 degrees
    {0, 127, 1, 64},    // saturation: 64 is unity
    {0, 15, 1, 0},      // sharpness: 0 is no peaking
}};

struct ProcAmpSettings {
    std::array<LONG, kProcAmpProperties> values{128, 64, 0, 64, 0};
    bool IsDefault() const;
};

// The TV formats the boards' video decoders take.
inline constexpr LONG kDecoderTvFormats =
    AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_NTSC_433 | AnalogVideo_PAL_B | AnalogVideo_PAL_D |
    AnalogVideo_PAL_G | AnalogVideo_PAL_H | AnalogVideo_PAL_I | AnalogVideo_PAL_M | AnalogVideo_PAL_N | AnalogVideo_PAL_60 |
    AnalogVideo_SECAM_B | AnalogVideo_SECAM_D | AnalogVideo_SECAM_G | AnalogVideo_SECAM_H | AnalogVideo_SECAM_K |
    AnalogVideo_SECAM_K1 | AnalogVideo_SECAM_L | AnalogVideo_SECAM_L1 | AnalogVideo_PAL_N_COMBO;

// 525 or 625.
int LinesOfTvFormat(LONG format);

class AnalogBoard {
public:
    static std::shared_ptr<AnalogBoard> Of(const std::string& deviceInstanceId);
    // The board whose sound a sound card's line input carries: the profile's first device
    // with a crossbar; null when there is none.
    static std::shared_ptr<AnalogBoard> LineSourceBoard();

    // Crossbar routes (input index per output; -1: none) and where the audio decoder's
    // sound comes from.
    LONG Route(LONG output) const;
    void SetRoute(LONG output, LONG input, machine::AnalogAudioSource audio);
    machine::AnalogAudioSource AudioSource() const;

    LONG TvFormat() const;
    void SetTvFormat(LONG format);
    ProcAmpSettings ProcAmp() const;
    void SetProcAmp(LONG property, LONG value);

    // Sound card input lines (recording enabled or not); all off at first.
    bool LineEnabled(int line) const;
    void SetLineEnabled(int line, bool enabled);

    explicit AnalogBoard(LONG initialTvFormat);

private:
    static constexpr int kMaxRoutes = 2;
    static constexpr int kMaxLines = 8;
    mutable std::mutex lock_;
    std::array<LONG, kMaxRoutes> routes_;
    machine::AnalogAudioSource audio_ = machine::AnalogAudioSource::Tuner;
    LONG tvFormat_;
    ProcAmpSettings procAmp_;
    std::array<bool, kMaxLines> lines_{};
};

}  // namespace ks
