/*
 * Sets up and drives the application's real main dialog inside a test process, then reads back
 * what it shows. A case usually calls PrepareProgram, then UseMachine, then WriteDefaultList, so
 * that the installer step, the board and the channel list are in place before a dialog starts.
 * RunMainWindow then blocks in the modal loop while a timer runs the test body inside it, and the
 * body's waits keep that loop turning. Pictures are recognised by hue rather than by exact pixels.
 * The setup steps change process-wide state: the environment, the board flags and the device
 * library's records.
 */
#include "tests/app/ui/MainWindowTestKit.h"

#include "app/scan/ChannelListFile.h"
#include "app/ui/DeviceManager.h"
#include "app/ui/TVApplication.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/VideoOutput.h"

#include <QColor>
#include <QCoreApplication>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dlfcn.h>

namespace mainwindowtest {

namespace {

// DemoChannels writes these five values into every record. From a sidecar's delivery block it
// takes the frequency alone, so a demo stream with other tuning would need changes here too.
constexpr int kDemoModulation64Qam = 3;
constexpr int kDemoFecTwoThirds = 2;
constexpr int kDemoMode8K = 2;
constexpr int kDemoGuardQuarter = 4;
constexpr int kDemoBandwidthMHz = 8;
// The order here is the order of the records in the list, and so of the rows built from it.
constexpr const char* kDemoStreams[] = {"demo-t474", "demo-t522", "demo-t618"};
// How near a pixel's hue must lie to a service's colour, and how saturated it must be to count.
constexpr int kHueToleranceDegrees = 15;
// QColor reports hue -1 for a grey pixel, which by plain arithmetic would lie next to red. This
// floor keeps such pixels from voting for a reddish service.
constexpr int kMinSaturation = 64;
constexpr int kPictureSampleStep = 16;

struct ServiceColour {
    const char* name;
    QRgb colour;
};

// The demo services that have a picture, with the colour mkmux paints their background in
// (the "colour" of each service in data/demo/*.json).
constexpr ServiceColour kDemoServiceColours[] = {
    {"Pravix One", 0x1F5FBF},  {"Pravix Two", 0xBF3F1F},  {"Pravix Sport", 0x2F9F4F},
    {"Pravix News", 0x8F3FAF}, {"Pravix Kids", 0xCF8F1F},
};

// Hue is a circle, so the shorter way round counts: for 350 and 10 the difference is 340, and the
// result is 360 - 340 = 20.
int HueDistance(const QColor& a, const QColor& b)
{
    const int d = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(d, 360 - d);
}

// The device manager keeps the devices it found until NXDM_release, which the program never
// calls (its records live as long as the process). A case starts as a new process would: a
// main window of an earlier case left the library loaded with the devices of that case's board.
void ReleaseDeviceManagerRecords()
{
    const std::filesystem::path library = platform::paths::LibDir() / kDeviceManagerLibrary;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so a first case
    // loads nothing here. A successful call adds a reference, which the dlclose below gives back;
    // the library itself stays loaded.
    void* loaded = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!loaded)
        return;
    if (auto release = reinterpret_cast<void (*)()>(::dlsym(loaded, "NXDM_release")))
        release();
    ::dlclose(loaded);
}

}  // namespace

// The old device records go first, before the installer step and any new window can meet them. A
// failed ASSERT leaves this function but not the calling test, which goes on to its next
// statement.
void PrepareProgram(const std::string& board)
{
    ReleaseDeviceManagerRecords();
    // SUCCEEDED also accepts S_FALSE, COM's answer on a thread that is already initialised, so a
    // second case on the same thread passes.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto result = platform::install::RunInstallerStep(false, board);
    ASSERT_TRUE(result.ok) << (result.problems.empty() ? "" : result.problems.front());
    platform::ui::testing::ResetScripts();
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    platform::ui::SetApplicationName(kApplicationName);
}

// The variable is set before Load and replaces the profile of an earlier case. It stays set for
// the rest of the process, so a case that needs a certain board has to name it.
void UseMachine(const std::string& profile)
{
    ::setenv(machine::kMachineEnvironmentVariable, profile.c_str(), 1);
    ASSERT_TRUE(machine::Machine::Instance().Load()) << pravix::testing::DebugLogText();
}

// The member initialisers read the two globals at the moment a Saved is constructed, so making the
// object is itself the snapshot of the board kind and DVB system.
struct ScopedBoardFlags::Saved {
    int boardKind = g_nBoardKind;
    DVBSystemType dvbSystem = g_nDvbSystem;
    // Every bool flag, by address, with its value.
    std::vector<std::pair<bool*, bool>> flags;
};

ScopedBoardFlags::ScopedBoardFlags() : saved_(std::make_unique<Saved>())
{
    // A flag missing from this list is not put back and carries over into the next case, so a new
    // board flag has to be added here. The destructor needs no list of its own because the address
    // is kept with the value.
    for (bool* flag : {&g_bDualDvbBoard, &g_bHybridTuner, &g_bUsbTvBox, &g_bMiniUsbBox, &g_bUsbDvbFrontEnd, &g_bNoAnalogTv,
                       &g_bNoFm, &g_bNoComposite, &g_bNoSVideo, &g_bRemotePowerBoard, &g_bPipAvailable, &g_bPipChip,
                       &g_bNoChipAccess, &g_bBdaAnalogTuner, &g_bTvFormatByChannel, &g_bSlowTuner, &g_bDeferredStart,
                       &g_bIntroClip, &g_bWow64})
        saved_->flags.emplace_back(flag, *flag);
}

ScopedBoardFlags::~ScopedBoardFlags()
{
    g_nBoardKind = saved_->boardKind;
    g_nDvbSystem = saved_->dvbSystem;
    for (const auto& [flag, value] : saved_->flags)
        *flag = value;
}

// Builds the records straight from the JSON sidecars of the streams, without running a scan.
std::vector<DVBChannelRecord> DemoChannels()
{
    std::vector<DVBChannelRecord> records;
    for (const char* stream : kDemoStreams) {
        std::ifstream in(pravix::testing::DataDir() / "machine" / "demo" / (std::string(stream) + ".ts.json"));
        // If the file is missing the stream reads as empty and parse throws, which fails the test
        // here instead of returning a short list.
        const auto sidecar = nlohmann::json::parse(in);
        // Keys read with [] must be present, since a const json object has no fallback for them.
        // Those read with value() may be absent and then take the default given.
        const int frequency = sidecar["delivery"]["frequencyKHz"];
        const int tsid = sidecar.value("transportStreamId", 0);
        for (const auto& service : sidecar["services"]) {
            DVBChannelRecord r;
            r.SetProviderName(service.value("provider", ""));
            r.SetServiceName(service["name"].get<std::string>());
            r.transportStreamId = tsid;
            r.serviceId = service["serviceId"];
            r.freeCaMode = service.value("scrambled", false) ? 1 : 0;
            r.videoPid = service.value("videoPid", 0);
            // Tracks other than AC-3 are packed from slot 0 without gaps, and AC-3 goes into
            // ac3Pid instead. A service with mp2, ac3 and mp2 tracks fills slots 0 and 1.
            int index = 0;
            for (const auto& audio : service["audio"]) {
                if (audio.value("codec", "") == "ac3")
                    continue;
                r.audioPids[index++] = audio["pid"];
            }
            // This is an index, not a count: two packed tracks give 1. No track and one track both
            // give 0.
            r.lastAudioIndex = index > 0 ? index - 1 : 0;
            r.ac3Pid = service.value("ac3Pid", 0);
            r.teletextPid = service.value("teletextPid", 0);
            r.checked = 1;
            r.frequencyKHz = frequency;
            r.frequencyMultiplier = 1000;
            r.modulation = kDemoModulation64Qam;
            r.fecRate = kDemoFecTwoThirds;
            r.polarisationOrMode = r.satPolarisation = kDemoMode8K;
            r.inversionOrGuard = r.satInversion = kDemoGuardQuarter;
            r.positionOrBandwidth = kDemoBandwidthMHz;
            records.push_back(r);
        }
    }
    return records;
}

// Call it before the dialog starts, because the file is read during start-up. The writer's own
// message is added to the failure.
void WriteDefaultList(const std::vector<DVBChannelRecord>& records, DVBSystemType system)
{
    std::string error;
    ASSERT_TRUE(WriteChannelListFile(platform::paths::ExeDir() / "default.lst", system, records, &error)) << error;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    return pravix::testing::WaitUntil(done, timeoutMs);
}

// DoModal does not return until the dialog ends, so the body cannot simply follow it. A 10 ms
// timer created beforehand fires inside the modal loop and starts the body once the window exists
// and is visible.
INT_PTR RunMainWindow(CTVApplicationDlg& dialog, const std::function<void()>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &dialog, body] {
        if (!dialog.m_hWnd || !dialog.IsWindowVisible())
            return;
        // The timer stops before the body runs. The body's waits turn the event loop, and a timer
        // still running would start the body a second time inside the first.
        poll->stop();
        // Deleting the timer outright would destroy the object whose signal is being handled.
        poll->deleteLater();
        body();
        // A body may have closed the dialog or begun to, so WM_CLOSE is sent only if a window
        // remains and is not closing.
        if (dialog.m_hWnd && !dialog.m_bClosing)
            dialog.SendMessage(WM_CLOSE, 0, 0);
    });
    poll->start();
    return dialog.DoModal();
}

// The name alone is not enough: DVB must be on and the interface no longer busy, so the body can
// send commands straight away.
bool WaitUntilPlaying(CTVApplicationDlg& dialog, const std::string& channel, int timeoutMs)
{
    return WaitFor([&] { return dialog.m_bDvbOn && !dialog.m_bUiBusy && dialog.m_strCurrentName == channel; }, timeoutMs);
}

LRESULT Command(CTVApplicationDlg& dialog, int code)
{
    return dialog.SendMessage(WM_TV_COMMAND, 0, code);
}

void ClickRow(CTVApplicationDlg& dialog, int row)
{
    CRect bounds;
    ASSERT_TRUE(dialog.m_ChannelList.GetItemRect(row, &bounds, LVIR_BOUNDS));
    auto* table = qobject_cast<QTableWidget*>(dialog.m_ChannelList.GetWidget());
    ASSERT_NE(table, nullptr);
    // The item rectangle counts from the table's contents area, the click from its viewport. With
    // a row centre at (60, 30), contents starting at (1, 1) and a viewport at (1, 21) under a
    // header, the click lands at (60, 10).
    const QPoint point =
        QPoint(bounds.CenterPoint().x, bounds.CenterPoint().y) + table->contentsRect().topLeft() - table->viewport()->pos();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

// The search starts before the first row; -1 means that no row is selected.
int SelectedRow(CTVApplicationDlg& dialog)
{
    return dialog.m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
}

QImage Grab(CWnd& window)
{
    return window.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage VideoPicture()
{
    const auto output = platform::ui::VideoOutputForWindow(g_hVideoWnd);
    return output ? output->CurrentFrame() : QImage();
}

// One sampled pixel brighter than grey level 16 is enough, looking at every eighth pixel both
// ways. A black or null image gives false.
bool HasPicture(const QImage& image)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            if (qGray(image.pixel(x, y)) > 16)
                return true;
    return false;
}

std::string DemoServiceShown(const QImage& image)
{
    if (image.isNull())
        return {};
    const auto& services = kDemoServiceColours;
    std::vector<int> votes(std::size(services));
    int samples = 0;
    // The background is a gradient with stripes of the service's colour: most pixels carry its hue.
    for (int y = 0; y < image.height(); y += kPictureSampleStep)
        for (int x = 0; x < image.width(); x += kPictureSampleStep) {
            // Greys are counted here before they are skipped, so they weigh against a match. A 640
            // by 480 frame gives 40 * 30 = 1200 samples, and a service needs at least 601 votes.
            ++samples;
            const QColor pixel(image.pixel(x, y));
            if (pixel.hsvSaturation() < kMinSaturation)
                continue;
            // A pixel may vote for two services: Pravix Two has a hue near 12 and Pravix Kids near
            // 38, so a hue of 25 is within tolerance of both. A wider tolerance would enlarge that
            // overlap.
            for (std::size_t i = 0; i < std::size(services); ++i)
                if (HueDistance(pixel, QColor(services[i].colour)) < kHueToleranceDegrees)
                    ++votes[i];
        }
    for (std::size_t i = 0; i < std::size(services); ++i)
        if (votes[i] * 2 > samples)
            return services[i].name;
    return {};
}

// Two waits follow one another, each with the full time-out, so a failing call can take twice
// timeoutMs.
bool ShowsMovingPicture(const std::string& service, int timeoutMs)
{
    if (!WaitFor([&] { return DemoServiceShown(VideoPicture()) == service; }, timeoutMs))
        return false;
    const QImage shown = VideoPicture();
    return WaitFor([&] { return VideoPicture() != shown && DemoServiceShown(VideoPicture()) == service; }, timeoutMs);
}

// EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; the empty
// object lets callers carry on.
nlohmann::json ProbeMedia(const std::filesystem::path& file)
{
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json",
                                                        file.string()});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    if (r.exitCode != 0)
        return nlohmann::json::object();
    // With exceptions turned off, unreadable output comes back as a discarded value, which becomes
    // an empty object too.
    const auto probe = nlohmann::json::parse(r.out, nullptr, false);
    return probe.is_discarded() ? nlohmann::json::object() : probe;
}

std::vector<std::string> CodecsOf(const nlohmann::json& probe, const std::string& type)
{
    std::vector<std::string> codecs;
    for (const auto& s : probe.value("streams", nlohmann::json::array()))
        if (s.value("codec_type", "") == type)
            codecs.push_back(s.value("codec_name", ""));
    return codecs;
}

// ffprobe writes the duration as text, so "12.480000" becomes 12.48. A probe without a format or
// duration gives 0.
double DurationOf(const nlohmann::json& probe)
{
    return std::stod(probe.value("format", nlohmann::json::object()).value("duration", "0"));
}

}  // namespace mainwindowtest
