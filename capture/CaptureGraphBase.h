// What every DirectShow graph of the capture server shares: the filter graph and its
// capture graph builder, the capture devices found by friendly name, the device lists, the
// crossbar routes and the graph's state; and the server's trace output to the event log.
//
// The graphs are used from the apartment of the object that owns them: no locks, no threads.
#pragma once

#include "capture/CrossbarRouter.h"

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/CompressorInterfaces.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nxcapture {

// The server's trace lines, written to NXEventLog.log in the Windows folder through NXMisc's
// EventLog (made and opened at the first line after each release). A line is cut at 1023
// characters. A failing log is silent. Any thread.
void EventLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lets the process-wide log object go; the next line makes a new one. Any thread: a line being
// written meanwhile still goes to the object it started with.
void ReleaseEventLog();

// The device searches of FindDevice.
enum class DeviceRule {
    VideoCapture,         // name equal without regard to case; notes a 7130 card
    AudioCapture,         // as VideoCapture; "USB" takes the first name that begins with "USB"
    CollectAudioDevices,  // lists every device; matches none
    Compressor,           // name equal without regard to case
    CollectCompressors,   // lists every compressor and whether it has a configuration dialog
    Crossbar,             // as Compressor; "M9205 Crossbar" also takes "TVBOX Crossbar"
    VbiCodec,             // the first three characters equal, letter case included
};

// Devices whose names begin with "Nero" are never found or listed.
bool IsSkippedDeviceName(std::string_view name);
// Whether a device named `name` is the one a search of `rule` for `wanted` takes (false
// for the collecting rules, which take none).
bool DeviceNameMatches(DeviceRule rule, std::string_view name, std::string_view wanted);

// Box mode (m_nCaptureBoxMode) of a graph on the ULi USB TV box: the box's crossbar and VBI
// output, its capabilities named UYVY, its picture overlapping the video window.
inline constexpr int kCaptureBoxModeUsbBox = 2;

// Graph states (m_nState).
inline constexpr int kGraphRunning = 0;
inline constexpr int kGraphStopped = 1;
inline constexpr int kGraphInitial = 3;
inline constexpr int kGraphInitialised = 4;

class CCaptureGraphBase {
public:
    struct CompressorEntry {
        std::string name;
        int hasConfigDialog = 0;
        ComPtr<IMoniker> moniker;  // null for the USB MPEG box's own formats
    };
    struct AudioDeviceEntry {
        std::string name;
        ComPtr<IMoniker> moniker;
    };

    CCaptureGraphBase();
    virtual ~CCaptureGraphBase();
    CCaptureGraphBase(const CCaptureGraphBase&) = delete;
    CCaptureGraphBase& operator=(const CCaptureGraphBase&) = delete;

    // Creates the filter graph and the capture graph builder.
    virtual HRESULT MakeGraph();

    HRESULT RunGraph();
    HRESULT StopGraph();
    HRESULT RunQuiet();
    HRESULT StopQuiet();
    // The graph's state after waiting at most a second for a change to finish.
    HRESULT WaitState(OAFilterState* state);
    HRESULT InitCapDevice(const char* name, bool video);
    HRESULT FindDevice(REFGUID category, DeviceRule rule, const char* wanted, IBaseFilter** out);

    // Video window (the graph's IVideoWindow; E_FAIL when the graph has none).
    HRESULT SetVideoWindow(HWND hwnd);
    HRESULT SetVideoWindowPos(HWND hwnd);
    HRESULT SetWindowPosition(LONG left, LONG top, LONG right, LONG bottom);
    HRESULT SetVideoWinSize(LONG left, LONG top, LONG width, LONG height);
    HRESULT put_Owner(HWND owner);
    HRESULT put_MessageDrain(HWND drain);
    HRESULT SetWindowForeground(LONG focus);

    // Picture and signal of the video capture filter.
    HRESULT GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags);
    HRESULT SetColor(LONG property, LONG value, LONG flags);
    HRESULT GetColor(LONG property, LONG* value, LONG* flags);
    HRESULT SetTVFormat(LONG format);
    HRESULT GetTVFormat(LONG* format);
    HRESULT IsSignalLocked(LONG* locked);

    // Crossbar routes.
    HRESULT InitCrossBar();
    HRESULT GetVideoInputCount(LONG* count);
    HRESULT GetVideoInputName(LONG index, char* buf, long size);
    HRESULT SetVideoCurSource(LONG index);
    HRESULT GetVideoCurSource(LONG* index);

    int State() const { return m_nState; }
    IGraphBuilder* Graph() const { return m_pGraph.Get(); }

protected:
    ComPtr<IVideoWindow> VideoWindow() const;
    // The video window hidden and without an owner (nothing without one).
    void HideVideoWindow();

    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<ICaptureGraphBuilder2> m_pCGBuilder2;
    ComPtr<IBaseFilter> m_pVideoCapture;
    std::vector<CompressorEntry> m_CompressorList;
    std::vector<AudioDeviceEntry> m_AudioDeviceList;
    ComPtr<IBaseFilter> m_pAudioCapture;
    int m_bSaa7130 = 0;
    std::unique_ptr<CCrossbarRouter> m_pCrossbar;
    int m_nVideoInputCount = 0;
    int m_nState = kGraphInitial;
    HWND m_hOwnerWnd = nullptr;
    // kCaptureBoxModeUsbBox when the graph's own device is the ULi USB TV box, else 0.
    int m_nCaptureBoxMode = 0;

private:
    // The graph's IMediaControl: E_FAIL without a graph, E_NOINTERFACE when it offers none.
    HRESULT GetMediaControl(ComPtr<IMediaControl>& control) const;
    // Runs (kGraphRunning) or stops (kGraphStopped) the graph; the state follows on success.
    HRESULT ChangeState(int state);
    // Makes the video window a visible child filling hwnd's client area, placed by four
    // position calls or by one.
    HRESULT AttachVideoWindow(HWND hwnd, bool onePositionCall);
};

}  // namespace nxcapture
