// Helpers for tests. Every test case starts with an empty PRAVIX_HOME of its own, an
// empty debug log, no recorded process starts and no recorded power requests; the environment, the file-size limit and
// the current folder are put back after it, and it fails when it left the file-size limit
// lowered (see TestMain.cpp). The scoped helpers below change process-wide state for the
// life of an object and give it back.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Registry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>


namespace pravix::testing {

namespace fs = std::filesystem;

// The case's own PRAVIX_HOME.
fs::path Home();
// A fresh empty folder inside the case's temporary area.
fs::path TempDir(const std::string& name = "tmp");
// The source tree's tests/fixtures folder, the installed data and the build tree.
fs::path FixturesDir();
fs::path DataDir();
fs::path BuildDir();
fs::path BinDir();

// Seeds the home from the installed data, as the first start of the program does.
void SeedHome();

// Registry shortcuts; a missing key or value reads as nullopt.
void SetRegDword(platform::RegRoot root, const std::string& key, const std::string& name, DWORD value);
void SetRegString(platform::RegRoot root, const std::string& key, const std::string& name, const std::string& value);
std::optional<DWORD> RegDword(platform::RegRoot root, const std::string& key, const std::string& name);
std::optional<std::string> RegString(platform::RegRoot root, const std::string& key, const std::string& name);

// Installs a manual clock for the life of the object.
class ScopedManualClock {
public:
    explicit ScopedManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
    ~ScopedManualClock();
    platform::ManualClock& clock() { return clock_; }
    void Advance(std::chrono::milliseconds d) { clock_.Advance(d); }

private:
    platform::ManualClock clock_;
};

// Makes `clsid` the built-in class `create` for the life of the object, then puts back what
// the class table held before (another class, or none).
class ScopedBuiltinClass {
public:
    ScopedBuiltinClass(REFCLSID clsid, ClassFactoryCreator create, const char* name);
    ~ScopedBuiltinClass();
    ScopedBuiltinClass(const ScopedBuiltinClass&) = delete;
    ScopedBuiltinClass& operator=(const ScopedBuiltinClass&) = delete;

private:
    CLSID clsid_;
    BuiltinClassEntry previous_;
};

// Lowers the process's file-size limit to `bytes` for the life of the object, with SIGXFSZ
// ignored so that a write past it fails as on a full disk instead of ending the program.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uintmax_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    // Whether the limit was applied.
    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

// Sets an environment variable (or removes it, for nullopt) for the life of the object.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// True when a line of the debug log contains `fragment`.
bool DebugLogged(const std::string& fragment);
std::string DebugLogText();

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs an outside tool (ffprobe, ffmpeg, identify, python3...) found in /usr/bin, waiting
// at most `timeoutMs`.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);

// Processes Qt events until `done` returns true or `timeoutMs` passes (four times that in a
// ThreadSanitizer build); returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Processes Qt events until `file` holds at least `bytes` (a recording that has grown).
bool WaitForFileSize(const fs::path& file, std::uintmax_t bytes, int timeoutMs = 30000);

// The playing time of a media file's first video stream by its own pictures: the pictures
// ffprobe finds in it (decodable or not: a recording starts wherever the stream is, before its
// first sequence header too) divided by the stream's frame rate, in seconds (-1 when it cannot
// tell).
double VideoSecondsByFrames(const fs::path& file);

}  // namespace pravix::testing
