// Helpers of the FM tests: the COM apartment with the installed components registered, a board
// profile with the program's capability flags as board identification would set them, and
// readers of what a recording holds (ffprobe, the WAV header, the tone in PCM samples).
#pragma once

#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fmtest {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// COM on this thread and the installed servers registered (the outside components, Trellim).
class ComScope {
public:
    ComScope();
    ~ComScope();
};

// Loads the profile and sets the flags board identification gives it: the USB TV box has no
// chip access; `noChipAccess` forces the filter path on any board (as WoW64 does).
void UseBoard(const std::string& profile, bool noChipAccess = false, const std::function<void(Json&)>& edit = {});

struct Probe {
    bool ok = false;
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
    double duration = 0;
    std::string error;
};
Probe ProbeFile(const fs::path& file);

std::vector<std::uint8_t> ReadFile(const fs::path& file);
std::uint32_t Dword(const std::vector<std::uint8_t>& bytes, std::size_t at);

struct WaveHeader {
    bool ok = false;
    std::uint32_t headerBytes = 0;  // where the audio starts
    std::uint32_t dataBytes = 0;
    std::uint32_t riffBytes = 0;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
};
WaveHeader ReadWaveHeader(const std::vector<std::uint8_t>& file);

// Dialogs: runs `body` once the dialog is shown, inside its modal loop.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& body);
// Lets the UI thread handle what is waiting (sent and posted messages, timers).
void Drain();
void Press(CWnd& dialog, int id);

// FM stations of a profile: {name, frequency, strength, stereo, tone}.
Json Stations(const std::vector<std::pair<std::string, unsigned>>& stations);

// The frequency of the tone in one channel of interleaved 16-bit PCM, from its zero crossings.
double ToneHz(const std::vector<std::uint8_t>& pcm, int channels, int channel, int sampleRate);

}  // namespace fmtest
