/*
 * Turns a fuzz input into a file on disk and drives CFilePlayerGraph through open, queries, seek
 * and close, checking the player's state along the way. The first input prepares the process
 * through PrepareOnce, whose result is kept for later inputs. Each input then picks an extension
 * from its first byte, is written to the scratch folder and is opened by path. A refused file is a
 * normal outcome, provided that the player is left closed.
 */
#include "tests/fuzz/MediaFileFuzzBody.h"

#include "app/dvb/FilePlayerGraph.h"
#include "platform/com/Com.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace pravix::fuzz {

namespace {

// Stored inputs carry an index into this list, so reordering or resizing it changes the extension
// they open under. With 14 entries, selector 16 gives index 2, ".mp3".
constexpr const char* kExtensions[] = {".mpg", ".wav", ".mp3", ".mp4", ".mkv", ".avi", ".bmp",
                                       ".jpg", ".BMP", ".ogg", ".flac", ".ts", ".mpeg", ".xyz"};

// The program's setting up once per process: a home of its own, Qt, COM and the registration of
// the components the graph builds from.
bool PrepareOnce()
{
    // The static's initialiser runs once; a failed set-up is remembered, not retried. The
    // environment is set before QApplication is built, because Qt reads its platform choice then.
    static const bool ready = [] {
        const std::filesystem::path home = ScratchDir() / "home";
        std::filesystem::create_directories(home);
        ::setenv("PRAVIX_HOME", home.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        platform::paths::SetHome(home);
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "media_file_fuzzer";
            // Qt keeps referring to argc and argv, so they must live as long as the application
            // object.
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const auto result = platform::install::RunInstallerStep();
        for (const auto& problem : result.problems)
            std::fprintf(stderr, "setting up: %s\n", problem.c_str());
        return result.ok;
    }();
    return ready;
}

}  // namespace

// Raised as soon as Open succeeds, so an input that fails a later check still counts.
int g_opened = 0;

int MediaFuzzOpenedFiles()
{
    return g_opened;
}

const char* MediaFuzzExtension(std::uint8_t selector)
{
    return kExtensions[selector % std::size(kExtensions)];
}

bool FuzzMediaFileOpen(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return true;
    if (!PrepareOnce())
        return Broken("the program could not be set up");
    const std::filesystem::path file = ScratchDir() / (std::string("input") + MediaFuzzExtension(data[0]));
    // A file that cannot be written says nothing about the player, so it is not reported as
    // broken.
    if (!WriteScratchFile(file, std::span<const std::uint8_t>(data + 1, size - 1)))
        return true;

    CFilePlayerGraph player;
    const HRESULT hr = player.Open(file.string().c_str());
    if (FAILED(hr)) {
        if (player.State() != CFilePlayerGraph::kClosed || !player.Path().empty() || player.HasMixer())
            return Broken("a failed Open left something open");
        LONGLONG duration = 0;
        if (player.GetDuration(&duration) != E_NOINTERFACE)
            return Broken("a failed Open answers for a duration");
        return true;
    }
    ++g_opened;
    if (player.State() != CFilePlayerGraph::kStopped)
        return Broken("an opened file is not stopped");
    // Starting from -1 exposes a call that reports success without filling in its result.
    LONGLONG duration = -1, current = -1, stop = -1;
    if (FAILED(player.GetDuration(&duration)) || duration < 0)
        return Broken("an opened file has no duration");
    if (player.IsStill() && (duration != 0 || player.HasMixer()))
        return Broken("a picture plays for a time or has the mixer");
    if (!player.IsAudioOnly() && (player.VideoWidth() <= 0 || player.VideoHeight() <= 0))
        return Broken("a video without a picture size");
    if (SUCCEEDED(player.GetPositions(&current, &stop)) && (current < 0 || stop < 0))
        return Broken("negative positions");
    player.SetPositions(duration / 2);
    player.Close();
    if (player.State() != CFilePlayerGraph::kClosed || player.HasMixer())
        return Broken("Close left something open");
    return true;
}

}  // namespace pravix::fuzz
