/*
 * Prepares the process for capture and playback tests and reads back what they produced. Setup
 * runs from registration through the board profile to the windows and the Capture object. It
 * changes state that the whole process shares, such as the loaded profile and the registry, so
 * tests do it before they make the objects under test. The graph functions work on whatever graph
 * the running object table gives up and turn its filters and pins into strings that tests can
 * compare. The file functions judge a recording from outside, by its size and by ffprobe's answer.
 */
#include "tests/capture/CaptureTestKit.h"

#include "platform/com/ComServer.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ks/KsDevices.h"
#include "platform/machine/Machine.h"
#include "platform/ui/Messages.h"
#include "platform/ui/VideoOutput.h"

#include <QCoreApplication>

#include <fstream>

#include <nlohmann/json.hpp>

namespace capture_test {

ComThread::ComThread()
{
    CoInitialize(nullptr);
}

ComThread::~ComThread()
{
    // COM objects have to be released before this runs, so tests declare their ComThread first:
    // locals are destroyed in reverse order.
    CoUninitialize();
}

void InstallAndUseProfile(const std::string& profile)
{
    const auto installed = platform::install::RunInstallerStep(true);
    // An ASSERT leaves only this function. After a failed installer step no profile is loaded
    // here, but the calling test goes on.
    ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
    ks::RegisterKsDevices();
    ASSERT_TRUE(machine::Machine::Instance().LoadFile(machine::ProfileFileFor(profile))) << profile;
}

void UseModifiedProfile(const std::string& profile, const std::function<void(nlohmann::json&)>& change)
{
    const fs::path file = machine::ProfileFileFor(profile);
    std::ifstream in(file);
    // With exceptions off, missing or malformed JSON comes back as a discarded value, so it ends
    // as a test failure and not as a throw.
    auto j = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << file;
    change(j);
    ASSERT_TRUE(machine::Machine::Instance().LoadText(j.dump(), file.parent_path())) << pravix::testing::DebugLogText();
}

void SetCodecSet(DWORD codec)
{
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Codec", codec);
}

void SetDebugSwitch(const char* name, DWORD value)
{
    pravix::testing::SetRegDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Norvalix\\COM", name, value);
}

// ---- Windows ---------------------------------------------------------------------------------

VideoWindows::VideoWindows() : main_(std::make_unique<CWnd>()), video_(std::make_unique<CWnd>())
{
    // A constructor cannot use the ASSERT macros, which return from the function, so failed
    // creation is recorded and construction goes on. The main window comes first because it is the
    // parent of the video window, whose rectangle is 330 - 10 = 320 by 250 - 10 = 240.
    EXPECT_TRUE(main_->CreateEx(0, nullptr, "Pravix", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 740, 600}, nullptr, 0));
    EXPECT_TRUE(video_->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 330, 250}, main_.get(), 1025));
}

VideoWindows::~VideoWindows()
{
    // The child goes first: destroying the main window would take its child windows with it.
    video_->DestroyWindow();
    main_->DestroyWindow();
}

HWND VideoWindows::Main() const
{
    return main_->m_hWnd;
}

HWND VideoWindows::Video() const
{
    return video_->m_hWnd;
}

std::uint64_t VideoWindows::FramesPresented() const
{
    auto output = platform::ui::VideoOutputForWindow(video_->m_hWnd);
    // A window without an output counts as zero frames, so callers can take a starting count
    // before anything plays and compare against it later.
    return output ? output->GetStatistics().presented : 0;
}

ComPtr<ICapture> NewCapture()
{
    ComPtr<ICapture> capture;
    EXPECT_EQ(capture.CoCreateInstance(CLSID_Capture, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return capture;
}

// ---- Graphs ------------------------------------------------------------------------------------

ComPtr<IGraphBuilder> RegisteredGraph()
{
    auto& table = com::RunningObjectTable::Instance();
    const auto names = table.Names();
    // The copied list is walked from its end, and the first matching name whose object can still
    // be fetched decides. A name whose object is gone is passed over.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it->find("FilterGraph") == std::string::npos)
            continue;
        ComPtr<IUnknown> object;
        if (SUCCEEDED(table.GetObject(*it, &object)) && object)
            return object.As<IGraphBuilder>();
    }
    return nullptr;
}

namespace {

std::string NameOf(IBaseFilter* filter)
{
    FILTER_INFO info;
    if (!filter || FAILED(filter->QueryFilterInfo(&info)))
        return {};
    // QueryFilterInfo adds a reference to the graph it reports. Without this release each name
    // lookup would keep the graph alive.
    if (info.pGraph)
        info.pGraph->Release();
    return BstrToUtf8(info.achName);
}

std::vector<ComPtr<IBaseFilter>> Filters(IGraphBuilder* graph)
{
    std::vector<ComPtr<IBaseFilter>> out;
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters)
        return out;
    for (;;) {
        // A fresh pointer each round gives Next an empty place to write to, while the vector keeps
        // its own reference.
        ComPtr<IBaseFilter> f;
        ULONG fetched = 0;
        if (filters->Next(1, &f, &fetched) != S_OK || !f)
            return out;
        out.push_back(f);
    }
}

// Unlike Filters, this needs a filter that is not null. The position of a pin in the result is its
// index among the pins of that direction only.
std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction)
{
    std::vector<ComPtr<IPin>> out;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return out;
    for (;;) {
        ComPtr<IPin> p;
        ULONG fetched = 0;
        if (pins->Next(1, &p, &fetched) != S_OK || !p)
            return out;
        PIN_DIRECTION d;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction)
            out.push_back(p);
    }
}

}  // namespace

std::vector<std::string> FilterNames(IGraphBuilder* graph)
{
    std::vector<std::string> names;
    for (const auto& f : Filters(graph))
        names.push_back(NameOf(f));
    return names;
}

bool HasFilter(IGraphBuilder* graph, const std::string& name)
{
    ComPtr<IBaseFilter> f;
    return graph && SUCCEEDED(graph->FindFilterByName(platform::text::Utf8ToUtf16(name).c_str(), &f)) && f;
}

std::set<std::string> Connections(IGraphBuilder* graph)
{
    std::set<std::string> out;
    for (const auto& f : Filters(graph)) {
        // Starting from the output pins alone lists each connection once. The first output of A
        // joined to the second input of B reads "A[out 0] -> B[in 1]".
        const auto outputs = Pins(f, PINDIR_OUTPUT);
        for (std::size_t n = 0; n < outputs.size(); ++n) {
            ComPtr<IPin> peer;
            if (FAILED(outputs[n]->ConnectedTo(&peer)) || !peer)
                continue;
            PIN_INFO info;
            if (FAILED(peer->QueryPinInfo(&info)))
                continue;
            ComPtr<IBaseFilter> owner;
            // QueryPinInfo has already added a reference to the filter. Attach takes that one
            // over, so it is released with owner.
            owner.Attach(info.pFilter);
            const auto inputs = Pins(owner, PINDIR_INPUT);
            std::size_t m = 0;
            while (m < inputs.size() && inputs[m].Get() != peer.Get())
                ++m;
            out.insert(NameOf(f) + "[out " + std::to_string(n) + "] -> " + NameOf(owner) + "[in " + std::to_string(m) + "]");
        }
    }
    return out;
}

bool WaitForGraphEvent(IGraphBuilder* graph, LONG code, LONG_PTR* param1, int timeoutMs)
{
    auto events = graph ? ComPtr<IGraphBuilder>(graph).As<IMediaEvent>() : nullptr;
    if (!events)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        LONG got = 0;
        LONG_PTR p1 = 0;
        LONG_PTR p2 = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (events->GetEvent(&got, &p1, &p2, 50) != S_OK)
            continue;
        // Events other than the wanted one are used up here too, so a later wait cannot find them.
        // The parameters are freed before param1 is set, which suits events whose first parameter
        // is a plain number.
        events->FreeEventParams(got, p1, p2);
        if (got == code) {
            if (param1)
                *param1 = p1;
            return true;
        }
    }
    return false;
}

// ---- Files -------------------------------------------------------------------------------------

const Probe::Stream* Probe::First(const std::string& type) const
{
    // The pointer leads into streams, so it holds only while this Probe lives and its list is
    // unchanged.
    for (const auto& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

Probe ProbeFile(const fs::path& file)
{
    Probe p;
    const auto result = pravix::testing::RunTool(
        "ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file.string()});
    if (result.exitCode != 0)
        return p;
    const auto j = nlohmann::json::parse(result.out, nullptr, false);
    if (j.is_discarded() || !j.contains("format"))
        return p;
    p.ok = true;
    p.format = j["format"].value("format_name", "");
    // ffprobe writes the duration and the sample rate as strings but sizes and channels as
    // numbers, hence the conversions. A file without a duration keeps 0.
    if (j["format"].contains("duration"))
        p.duration = std::stod(j["format"]["duration"].get<std::string>());
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        Probe::Stream st;
        st.type = s.value("codec_type", "");
        st.codec = s.value("codec_name", "");
        st.width = s.value("width", 0);
        st.height = s.value("height", 0);
        st.frameRate = s.value("r_frame_rate", "");
        if (s.contains("sample_rate"))
            st.sampleRate = std::stoi(s["sample_rate"].get<std::string>());
        st.channels = s.value("channels", 0);
        p.streams.push_back(st);
    }
    return p;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    return pravix::testing::WaitUntil(done, timeoutMs);
}

bool WaitForFileSize(const fs::path& file, std::uintmax_t bytes, int timeoutMs)
{
    return WaitUntil(
        [&] {
            std::error_code ec;
            // On an error file_size returns the largest possible value, which would pass the
            // comparison, so the error code is checked as well. The comparison is strict: for
            // 100000 bytes the file must hold at least 100001.
            return fs::file_size(file, ec) > bytes && !ec;
        },
        timeoutMs);
}

}  // namespace capture_test
