// Helpers of the digital-TV engine's tests: board profiles (installed ones, edited ones),
// the program's installer step, a window that shows DVB video and records what the engine
// posts to the main window, building through the facade, tuning rows for the demo
// transponders, the setter log, and pictures.
#pragma once

#include "app/dvb/BdaPlatform_p.h"  // first: the BDA headers' own DVB system enumeration

#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "platform/ui/Window.h"
#include "tests/harness/Testing.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dvbtest {

using Json = nlohmann::json;

// The profile <installed data>/machine/<name>.json.
Json ProfileJson(const std::string& name);
// Makes `profile` the machine's profile (transport streams relative to the installed
// profiles); fails the test when it is rejected.
void UseProfileJson(const Json& profile);
void UseProfile(const std::string& name, const std::function<void(Json&)>& edit = {});
// The demo board with a second PCI card carrying another DVB-T tuner and receiver.
Json TwoTunerProfile(const std::string& secondTunerName = "Norvalix 7133 BDA DVBT Tuner");

// COM on this thread and the installer step in the case's home (registers the outside
// components), as the program's start does; the program's globals at their start values,
// empty setter and message-box logs.
void PrepareProgram();

struct PostedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A visible top-level window for video that records the engine's notices, WM_CLOSE and the
// time-shift size message; it becomes g_hMainWnd.
class TestWindow final : public CWnd {
public:
    TestWindow();
    ~TestWindow() override;
    std::vector<PostedMessage> Messages();
    bool Received(UINT message, LPARAM lParam);
    QImage Grab();

protected:
    void OnClose() override;

private:
    std::mutex lock_;
    std::vector<PostedMessage> messages_;
};

// Init + the facade's own polling until the build result or the built flag shows; the
// build result (-1 when neither showed in time).
int Build(CPhilipsDVB& dvb, DVBSystemType system, int timeoutMs = 60000);

// Tuning rows as the channel lists hold them.
TuningParams TerrestrialRow(int frequencyKHz, int bandwidth = 8);
TuningParams SatelliteRow(int frequencyKHz, int polarisation, int position);
TuningParams CableRow(int frequencyKHz, int symbolRate = 6900000, int modulation = BDA_MOD_64QAM);

// The PIDs of a service of a generated transport stream (its sidecar <ts>.json).
struct ServicePids {
    int video = 0;
    int audio = 0;
    int ac3 = 0;
};
ServicePids Pids(const std::string& streamRelativeToMachineDir, const std::string& serviceName);

// The setter log entries after the last one that starts with `marker` (all when absent),
// keeping those that start with `prefix`.
std::vector<std::string> SetterEntriesAfter(const std::string& marker, const std::string& prefix);

// The picture the graph's windowless renderer shows (null without one).
QImage RendererImage(CBDAFilterGraph* graph);
bool HasPicture(const QImage& image);
// Waits until the renderer shows a picture that is not black.
bool WaitForPicture(CBDAFilterGraph* graph, int timeoutMs = 20000);

// The filters of a graph by name.
std::vector<std::string> FilterNames(CBDAFilterGraph* graph);
ComPtr<IBaseFilter> FilterNamed(CBDAFilterGraph* graph, const std::string& name);
ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name);

}  // namespace dvbtest
