// The simulated boards of the capture server's tests and a preview running on one of them,
// started through ICapture as the analog capture wrapper starts it.
#pragma once

#include "tests/capture/CaptureTestKit.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

namespace capture_test {

struct Board {
    const char* profile;
    const char* device;
    const char* audio;  // as the main program passes it
    const char* debugSwitch;
    const char* videoType;
    LONG width, height;
    const char* crossbarName;  // as it is added to the graph
    const char* audioSource;   // the filter and pin that feed "Infinite Tee Audio" (713x graph)
};

// The 713x card of the demo profile, the ULi USB box, the 7130 card and the mini USB box
// with its MPEG encoder.
extern const Board kDemo;
extern const Board kUsbBox;
extern const Board k7130;
extern const Board kMiniBox;

void PrintTo(const Board& b, std::ostream* os);
// The board's graph is the hardware-MPEG one.
bool IsWis(const Board& b);

// Tunes the analog front end to "Norvalix Bars" (on every profile).
void TuneToBars();
// A recording profile of 640x480.
_mpegvideoencoder Profile(int mpegType, int frameRateCode, int bitRate);
// The MPEG-2 profile at 25 pictures a second with stereo sound, as the wrapper sends it
// before StartCapture.
void Cl25Profile(ICapture* c);

// A preview running on a board (built only, when `run` is false); stopped with the object.
class OnBoard {
public:
    explicit OnBoard(const Board& board, DWORD codec = 1, bool run = true);
    ~OnBoard();
    // Waits until the video window receives more pictures.
    bool FramesFlow(std::uint64_t more = 5);
    std::set<std::string> Edges() { return Connections(graph); }
    bool Has(const std::string& edge) { return Edges().count(edge) != 0; }
    // The connection into the preview's renderer, or "" when there is none.
    std::string PreviewRenderer();

    const Board& board_;
    VideoWindows windows;
    ComPtr<ICapture> capture;
    ComPtr<IGraphBuilder> graph;
    HRESULT startResult = E_UNEXPECTED;
};

}  // namespace capture_test
