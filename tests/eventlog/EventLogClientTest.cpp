// The capture server's trace lines through its process-wide log object, written from two
// threads (the UI thread and the analog scan's worker) while the UI thread lets the object go
// after each graph, as it does when a capture graph ends.
#include "capture/CaptureGraphBase.h"

#include "platform/com/Com.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"

#include "tests/harness/Testing.h"

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using nxcapture::EventLogPrintf;
using nxcapture::ReleaseEventLog;

constexpr int kWorkerLines = 300;

std::vector<std::string> LogLines()
{
    std::ifstream in(platform::paths::WindowsDir() / "NXEventLog.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(EventLogClient, LinesOfTwoThreadsAreWrittenWholeWhileTheLogObjectIsLetGo)
{
    CoInitialize(nullptr);
    const auto installed = platform::install::RunInstallerStep(true);
    ASSERT_TRUE(installed.ok) << (installed.problems.empty() ? "" : installed.problems.front());

    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (int i = 0; i < kWorkerLines; ++i)
            EventLogPrintf("Scan line %d", i);
        CoUninitialize();
        workerDone = true;
    });
    int uiLines = 0;
    while (!workerDone) {
        EventLogPrintf("Graph line %d", uiLines++);
        ReleaseEventLog();
    }
    worker.join();
    ReleaseEventLog();
    CoUninitialize();

    const std::regex record(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d  (Scan|Graph) line (\d+)\r)");
    int scanLines = 0;
    int graphLines = 0;
    for (const auto& line : LogLines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, record)) << line;
        (m[1] == "Scan" ? scanLines : graphLines)++;
    }
    EXPECT_EQ(scanLines, kWorkerLines);
    EXPECT_EQ(graphLines, uiLines);
}

}  // namespace
