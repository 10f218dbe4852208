// Helpers of the capture server's tests: the servers registered as the installer does, a
// board profile loaded, a main window with its video window, the Capture object made by
// its class id, the capture graph found in the running object table, the graph's topology
// written out, and recordings read with ffprobe.
#pragma once

#include "capture/NXCapture.h"

#include "platform/dshow/GraphInterfaces.h"
#include "platform/ui/Window.h"

#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace capture_test {

namespace fs = std::filesystem;

struct ComThread {
    ComThread();
    ~ComThread();
};

// Runs the installer step (registers NXMisc, NXCapture and the outside filters) and loads
// the board profile `profile` (a name of the installed profiles or a path).
void InstallAndUseProfile(const std::string& profile);
// Loads the installed profile `profile` changed by `change` (paths in it stay relative to
// the installed profiles).
void UseModifiedProfile(const std::string& profile, const std::function<void(nlohmann::json&)>& change);
// Sets the codec set (the registry value "Codec").
void SetCodecSet(DWORD codec);
// Sets a debug switch of the capture graphs ("713xCapDebug", "WisCapDebug"): the graphs
// register themselves in the running object table.
void SetDebugSwitch(const char* name, DWORD value = 1);

// A top-level window with a child video window, as the main window has.
class VideoWindows {
public:
    VideoWindows();
    ~VideoWindows();
    HWND Main() const;
    HWND Video() const;
    // Frames the renderer has handed to the video window.
    std::uint64_t FramesPresented() const;

private:
    std::unique_ptr<CWnd> main_;
    std::unique_ptr<CWnd> video_;
};

// The Capture object by its class id.
ComPtr<ICapture> NewCapture();

// The capture graph registered in the running object table (the newest one), or null.
ComPtr<IGraphBuilder> RegisteredGraph();
// "name" of every filter of the graph, in the order they were added.
std::vector<std::string> FilterNames(IGraphBuilder* graph);
// Every connection as "filter[out n] -> filter[in m]" (n, m count the pins of that
// direction), sorted.
std::set<std::string> Connections(IGraphBuilder* graph);
bool HasFilter(IGraphBuilder* graph, const std::string& name);
// Waits (bounded) until the graph has sent `code`; the first parameter in `param1`.
bool WaitForGraphEvent(IGraphBuilder* graph, LONG code, LONG_PTR* param1 = nullptr, int timeoutMs = 30000);

// A recording as ffprobe reads it.
struct Probe {
    bool ok = false;
    std::string format;  // format_name
    double duration = 0;
    struct Stream {
        std::string type;
        std::string codec;
        int width = 0;
        int height = 0;
        std::string frameRate;  // r_frame_rate, "25/1"
        int sampleRate = 0;
        int channels = 0;
    };
    std::vector<Stream> streams;
    const Stream* First(const std::string& type) const;
};
Probe ProbeFile(const fs::path& file);

// Runs the UI thread's loop until `done`, at most `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs the loop until the file has grown past `bytes`.
bool WaitForFileSize(const fs::path& file, std::uintmax_t bytes, int timeoutMs = 30000);

}  // namespace capture_test
