/*
 * Puts an FM test into a known state and measures what the code under test left behind. Setup
 * registers the COM servers, loads a profile and sets the two global board flags. A recording is
 * then read back from disk, either through ffprobe or as raw bytes whose header gives the offset
 * of the samples to count zero crossings in. A result whose ok stays false holds defaults, so test
 * it before using the numbers. The dialog helpers need a running Qt application, as they work
 * through its event loop.
 */
#include "tests/app/analog/FmTestKit.h"

#include "common/AppGlobals.h"
#include "platform/com/Com.h"
#include "platform/com/Installer.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTimer>

#include <fstream>

namespace fmtest {

ComScope::ComScope()
{
    // S_FALSE, which COM returns on a thread already initialised, also passes and still needs the
    // CoUninitialize of the destructor.
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto installed = platform::install::RunInstallerStep();
    EXPECT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());
}

ComScope::~ComScope()
{
    CoUninitialize();
}

void UseBoard(const std::string& profile, bool noChipAccess, const std::function<void(Json&)>& edit)
{
    tunertest::UseProfile(profile, edit);
    g_bUsbTvBox = profile == "usbbox";
    // Both flags are written on every call, so a board chosen by an earlier test leaves nothing
    // behind.
    g_bNoChipAccess = noChipAccess || g_bUsbTvBox;
}

Probe ProbeFile(const fs::path& file)
{
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_streams", "-of", "json", file.string()});
    Probe p;
    p.error = r.err;
    if (r.exitCode != 0)
        return p;
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("streams") || j["streams"].empty())
        return p;
    const auto& s = j["streams"][0];
    p.ok = true;
    p.codec = s.value("codec_name", "");
    p.channels = s.value("channels", 0);
    // ffprobe prints sample_rate and duration as JSON strings but channels as a number, hence the
    // conversions.
    p.sampleRate = std::stoi(s.value("sample_rate", "0"));
    p.duration = std::stod(s.value("duration", "0"));
    return p;
}

std::vector<std::uint8_t> ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Dword(const std::vector<std::uint8_t>& b, std::size_t at)
{
    if (b.size() < at + 4)
        return 0xFFFFFFFF;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

WaveHeader ReadWaveHeader(const std::vector<std::uint8_t>& b)
{
    WaveHeader h;
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt ")
        return h;
    // The format chunk may be longer than 16 bytes, which moves what follows: with f = 16 the
    // samples start at 44, with f = 18 at 46.
    const std::uint32_t f = Dword(b, 16);
    if (b.size() < 28 + std::size_t(f) || std::string(b.begin() + 20 + f, b.begin() + 24 + f) != "data")
        return h;
    h.ok = true;
    h.riffBytes = Dword(b, 4);
    h.formatTag = static_cast<std::uint16_t>(b[20] | b[21] << 8);
    h.channels = static_cast<std::uint16_t>(b[22] | b[23] << 8);
    h.sampleRate = Dword(b, 24);
    h.dataBytes = Dword(b, 24 + f);
    h.headerBytes = 28 + f;
    return h;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &dialog, body] {
        if (!dialog.m_hWnd || !dialog.IsWindowVisible())
            return;
        // Stopped before body runs, since body may pump events itself, as Press does, and the next
        // tick would enter it again.
        poll->stop();
        poll->deleteLater();
        body();
    });
    poll->start();
    return dialog.DoModal();
}

void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Press(CWnd& dialog, int id)
{
    CWnd* button = dialog.GetDlgItem(id);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(BN_CLICKED)), reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
    Drain();
}

Json Stations(const std::vector<std::pair<std::string, unsigned>>& stations)
{
    Json list = Json::array();
    for (const auto& [name, hz] : stations)
        list.push_back(Json{{"name", name}, {"frequencyHz", hz}, {"strength", 80}, {"stereo", true}, {"toneHz", 440}});
    return list;
}

double ToneHz(const std::vector<std::uint8_t>& pcm, int channels, int channel, int sampleRate)
{
    const std::size_t frames = pcm.size() / (2 * static_cast<std::size_t>(channels));
    if (frames < 2)
        return 0;
    int crossings = 0;
    auto sample = [&](std::size_t i) {
        const std::size_t at = (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)) * 2;
        return static_cast<std::int16_t>(pcm[at] | pcm[at + 1] << 8);
    };
    for (std::size_t i = 1; i < frames; ++i)
        if ((sample(i - 1) < 0) != (sample(i) < 0))
            ++crossings;
    // A full period crosses zero twice: 880 crossings in 48000 frames at 48000 Hz give 440 Hz.
    return crossings / 2.0 * sampleRate / static_cast<double>(frames);
}

}  // namespace fmtest
