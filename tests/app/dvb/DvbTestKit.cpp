/*
 * Drives the digital-TV engine the way the program would and reads back what it did. A case
 * normally runs PrepareProgram for globals, COM and the installer step, loads a machine profile,
 * opens a TestWindow, then calls Build with a facade made on that window. Tuning rows and service
 * PIDs feed the facade. Results come from recorded window messages, the setter log, the renderer's
 * current picture and the graph's filters. The window handle is shared through g_hMainWnd, and the
 * profile and setter log are process-wide, so each case has to set them up afresh.
 */
#include "tests/app/dvb/DvbTestKit.h"

#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/bda/SetterLog.h"
#include "platform/com/Installer.h"
#include "platform/core/Text.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/machine/Machine.h"
#include "platform/ui/UiTesting.h"

#include <QWidget>

#include <cstring>
#include <fstream>
#include <sstream>

namespace dvbtest {

namespace {

constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 576;

Json ReadJson(const std::filesystem::path& file)
{
    // A file that cannot be opened leaves the text empty, and parsing empty text throws, so a
    // wrong name ends the test with an exception instead of yielding an empty profile.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

std::string Utf8Name(const OLECHAR* name)
{
    return BstrToUtf8(name);
}

}  // namespace

Json ProfileJson(const std::string& name)
{
    return ReadJson(pravix::testing::DataDir() / "machine" / (name + ".json"));
}

void UseProfileJson(const Json& profile)
{
    const bool used = machine::Machine::Instance().LoadText(profile.dump(), pravix::testing::DataDir() / "machine");
    // ASSERT_TRUE returns from this helper only; the calling test goes on after a rejected profile
    // unless it checks for fatal failures itself.
    ASSERT_TRUE(used) << "profile rejected: " << pravix::testing::DebugLogText();
}

void UseProfile(const std::string& name, const std::function<void(Json&)>& edit)
{
    Json profile = ProfileJson(name);
    // The default argument is an empty std::function, and calling one throws.
    if (edit)
        edit(profile);
    UseProfileJson(profile);
}

Json TwoTunerProfile(const std::string& secondTunerName)
{
    Json profile = ProfileJson("demo");
    // A deep copy: the edits below leave the first card as it was, and fields not overwritten here
    // are inherited from it.
    Json card = profile["devices"][0];
    card["id"] = "card2";
    card["description"] = "Norvalix 7133 TV Card";
    card["hardwareIds"] = Json::array({"PCI\\VEN_1131&DEV_7133&SUBSYS_1B7F1A70&REV_01"});
    card["instanceId"] = "PCI\\VEN_1131&DEV_7133&SUBSYS_1B7F1A70&REV_01\\4&3B2C1D0E&0&0018";
    card["filters"] = Json::array({
        {{"category", "bdaNetworkTuner"}, {"friendlyName", secondTunerName}, {"frontEnd", "dvbt2"}},
        {{"category", "bdaReceiver"}, {"friendlyName", "Norvalix 7133 BDA Digital Capture"}},
    });
    profile["devices"].push_back(card);
    // The new tuner refers to its front end by the id "dvbt2", so this copy must carry the same
    // id.
    Json frontEnd = profile["frontEnds"][0];
    frontEnd["id"] = "dvbt2";
    profile["frontEnds"].push_back(frontEnd);
    return profile;
}

void PrepareProgram()
{
    // The main program's globals as a start has them (an earlier case may have chosen another
    // board or platform); the setter log and the message-box log are read as this case's
    // records, as the debug log is.
    ResetBoardDescription();
    // Saved before the reset and put back after it, so the order of these three lines matters.
    const HWND testWindow = g_hMainWnd;  // a TestWindow made before stands for the main window
    ResetRunningState();
    g_hMainWnd = testWindow;
    g_bWow64 = false;
    bda::ClearSetterLog();
    platform::ui::testing::ClearMessageBoxLog();
    // A repeated call on the same thread returns S_FALSE, which still counts as success; a thread
    // already in the multithreaded apartment fails here.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto result = platform::install::RunInstallerStep();
    ASSERT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
}

// ---- The window ----------------------------------------------------------------------------

TestWindow::TestWindow()
{
    // Builds one handler per message: the outer call fixes the message number, the inner lambda
    // stores it with its parameters. The handlers hold `this`, so they must not outlive the
    // window.
    auto record = [this](UINT message) {
        return [this, message](WPARAM w, LPARAM l) -> LRESULT {
            std::scoped_lock lock(lock_);
            messages_.push_back({message, w, l});
            return 0;
        };
    };
    // Handlers are mapped before the window exists, so nothing sent from creation onwards is
    // missed.
    MapMessage(WM_TV_NOTICE, record(WM_TV_NOTICE));
    MapMessage(WM_TV_TIMESHIFT_SIZE, record(WM_TV_TIMESHIFT_SIZE));
    // EXPECT, because the fatal ASSERT form cannot be used in a constructor.
    EXPECT_TRUE(CreateEx(0, nullptr, "Pravix DVB video", WS_OVERLAPPEDWINDOW, RECT{0, 0, kWindowWidth, kWindowHeight},
                         nullptr, 0));
    ShowWindow(SW_SHOW);
    g_hMainWnd = m_hWnd;
}

TestWindow::~TestWindow()
{
    // Another window may have taken over the global since; its handle is then left alone.
    if (g_hMainWnd == m_hWnd)
        g_hMainWnd = nullptr;
    DestroyWindow();
}

void TestWindow::OnClose()
{
    // Only records the request. The window stays open, so a test can go on using it after
    // WM_CLOSE.
    std::scoped_lock lock(lock_);
    messages_.push_back({WM_CLOSE, 0, 0});
}

std::vector<PostedMessage> TestWindow::Messages()
{
    // Returns a copy made under the lock, so callers can walk it while further messages arrive.
    std::scoped_lock lock(lock_);
    return messages_;
}

bool TestWindow::Received(UINT message, LPARAM lParam)
{
    // wParam is not compared.
    for (const auto& m : Messages())
        if (m.message == message && m.lParam == lParam)
            return true;
    return false;
}

QImage TestWindow::Grab()
{
    return GetWidget()->grab().toImage();
}

// ---- Building and tuning ----------------------------------------------------------------------

int Build(CPhilipsDVB& dvb, DVBSystemType system, int timeoutMs)
{
    if (dvb.Init(system) != 0)
        return -1;
    // Success leaves the result at 0, so the built flag has to end the wait in that case; a
    // failure ends it through a non-zero result.
    const bool done = pravix::testing::WaitUntil(
        [&] { return CPhilipsDVB::m_nBuildResult != 0 || dvb.IsGraphBuilt(); }, timeoutMs);
    return done ? CPhilipsDVB::m_nBuildResult.load() : -1;
}

TuningParams TerrestrialRow(int frequencyKHz, int bandwidth)
{
    TuningParams row;
    row.frequencyKHz = frequencyKHz;
    row.fecRate = BDA_BCC_RATE_2_3;
    row.modulation = BDA_MOD_64QAM;
    // Some fields serve several systems: here they hold transmission mode, guard interval and
    // bandwidth, while a satellite row puts polarisation, spectral inversion and orbital position
    // in the same places.
    row.polarisationOrMode = BDA_XMIT_MODE_8K;
    row.inversionOrGuard = BDA_GUARD_1_4;
    row.positionOrBandwidth = bandwidth;
    return row;
}

TuningParams SatelliteRow(int frequencyKHz, int polarisation, int position)
{
    TuningParams row;
    row.frequencyKHz = frequencyKHz;
    row.symbolRate = 27500000;
    row.fecRate = BDA_BCC_RATE_3_4;
    row.modulation = BDA_MOD_QPSK;
    row.polarisationOrMode = polarisation;
    row.inversionOrGuard = BDA_SPECTRAL_INVERSION_AUTOMATIC;
    row.positionOrBandwidth = position;
    // Universal LNB values in kHz: above the switch frequency the high oscillator applies, so
    // 12500000 is received at 12500000 - 10600000 = 1900000.
    row.lofHighKHz = 10600000;
    row.lofLowKHz = 9750000;
    row.lofSwitchKHz = 11700000;
    return row;
}

TuningParams CableRow(int frequencyKHz, int symbolRate, int modulation)
{
    TuningParams row;
    row.frequencyKHz = frequencyKHz;
    row.symbolRate = symbolRate;
    // DVB-C has no inner convolutional code, hence no rate to give.
    row.fecRate = BDA_BCC_RATE_NOT_DEFINED;
    row.modulation = modulation;
    return row;
}

ServicePids Pids(const std::string& streamRelativeToMachineDir, const std::string& serviceName)
{
    const Json sidecar = ReadJson(pravix::testing::DataDir() / "machine" / (streamRelativeToMachineDir + ".json"));
    for (const auto& service : sidecar["services"]) {
        if (service["name"] != serviceName)
            continue;
        ServicePids pids;
        pids.video = service["videoPid"].get<int>();
        // Takes the first audio track; a service without audio gets 0.
        pids.audio = service["audio"].empty() ? 0 : service["audio"][0]["pid"].get<int>();
        pids.ac3 = service["ac3Pid"].get<int>();
        return pids;
    }
    // Records a failure without stopping the test; the caller goes on with all PIDs 0.
    ADD_FAILURE() << "no service " << serviceName << " in " << streamRelativeToMachineDir;
    return {};
}

std::vector<std::string> SetterEntriesAfter(const std::string& marker, const std::string& prefix)
{
    const auto log = bda::SetterLog();
    std::size_t start = 0;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (!marker.empty() && log[i].rfind(marker, 0) == 0)
            start = i + 1;
    std::vector<std::string> out;
    for (std::size_t i = start; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0)
            out.push_back(log[i]);
    return out;
}

// ---- Pictures -----------------------------------------------------------------------------------

QImage RendererImage(CBDAFilterGraph* graph)
{
    if (!graph || !graph->GetVideoRenderer())
        return {};
    ComPtr<IVMRWindowlessControl> control;
    if (FAILED(graph->GetVideoRenderer()->QueryInterface(IID_PPV_ARGS(&control))) || !control)
        return {};
    // GetCurrentImage allocates the bitmap and the caller owns it, so every path after success
    // must reach CoTaskMemFree.
    BYTE* dib = nullptr;
    if (FAILED(control->GetCurrentImage(&dib)) || !dib)
        return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    QImage image;
    if (header.biBitCount == 32 && header.biWidth > 0 && header.biHeight != 0) {
        const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        // QImage only wraps the buffer it is given; copy() detaches the picture before the buffer
        // is freed. At 32 bits a row needs no padding, so width 720 gives 2880 bytes per line.
        image = QImage(dib + sizeof header, header.biWidth, height, header.biWidth * 4, QImage::Format_RGB32).copy();
        // A positive height means the rows are stored bottom-up, so they are flipped vertically.
        if (header.biHeight > 0)
            image = image.mirrored(false, true);
    }
    CoTaskMemFree(dib);
    return image;
}

bool HasPicture(const QImage& image)
{
    if (image.isNull())
        return false;
    int lit = 0, samples = 0;
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            ++samples;
            const QRgb p = image.pixel(x, y);
            // Grey 16,16,16 sums to 48 and still counts as dark; 17,17,17 gives 51 and is lit.
            if (qRed(p) + qGreen(p) + qBlue(p) > 48)
                ++lit;
        }
    }
    // More than a quarter of the samples must be lit: 720x576 gives 90 x 72 = 6480 samples, so at
    // least 1621.
    return samples > 0 && lit * 4 > samples;
}

bool WaitForPicture(CBDAFilterGraph* graph, int timeoutMs)
{
    // Each poll fetches a new picture; a missing renderer or image just counts as not yet.
    return pravix::testing::WaitUntil([&] { return HasPicture(RendererImage(graph)); }, timeoutMs);
}

std::vector<std::string> FilterNames(CBDAFilterGraph* graph)
{
    std::vector<std::string> names;
    ComPtr<IEnumFilters> filters;
    if (!graph || !graph->GetGraphBuilder() || FAILED(graph->GetGraphBuilder()->EnumFilters(&filters)))
        return names;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            names.push_back(Utf8Name(info.achName));
            // QueryFilterInfo adds a reference to the graph it returns; without this release the
            // graph would never be freed.
            if (info.pGraph)
                info.pGraph->Release();
        }
    }
    return names;
}

ComPtr<IBaseFilter> FilterNamed(CBDAFilterGraph* graph, const std::string& name)
{
    ComPtr<IBaseFilter> filter;
    if (!graph || !graph->GetGraphBuilder())
        return nullptr;
    const std::u16string wide = platform::text::Utf8ToUtf16(name);
    if (FAILED(graph->GetGraphBuilder()->FindFilterByName(wide.c_str(), &filter)))
        return nullptr;
    return filter;
}

ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name)
{
    ComPtr<IPin> pin;
    const std::u16string wide = platform::text::Utf8ToUtf16(name);
    // FindPin matches the pin's identifier, as QueryId reports it, which can differ from its
    // display name.
    if (!filter || FAILED(filter->FindPin(wide.c_str(), &pin)))
        return nullptr;
    return pin;
}

}  // namespace dvbtest
