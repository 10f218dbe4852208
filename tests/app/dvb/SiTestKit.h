// Helpers of the SI acquisition tests: sections read straight from transport-stream files,
// a stream without one of its PIDs, muxes made by ffmpeg and read back by ffprobe, and a
// facade whose graph is built and tuned on the demo board.
#pragma once

#include "tests/app/dvb/DvbTestKit.h"

#include "app/dvb/PhilipsDVB_SI.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sitest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A transport stream of the demo set (<installed data>/machine/demo/<name>) and its sidecar.
fs::path DemoStream(const std::string& name);
Json Sidecar(const fs::path& stream);

struct TsSection {
    int pid = 0;
    std::vector<std::uint8_t> bytes;  // the whole section, CRC included
    int TableId() const { return bytes.empty() ? -1 : bytes[0]; }
};
// Every complete section carried on `pids`, in the order they end in the file.
std::vector<TsSection> ReadSections(const fs::path& stream, const std::set<int>& pids);
// The first section of `tableId` on `pid`; fails the test when there is none.
TsSection FirstSection(const fs::path& stream, int pid, int tableId);

// Copies `in` to `out` with every packet of `pid` replaced by a null packet (the rate and
// the timing of everything else stay as they were).
void CopyWithoutPid(const fs::path& in, const fs::path& out, int pid);

// Copies `in` to `out` with `programNumber` left out of every PAT section (the CRC made
// anew), so its PMT is never fetched while the SDT still lists the service.
void CopyWithoutPatEntry(const fs::path& in, const fs::path& out, int programNumber);

// Runs ffmpeg (-y -v error, then `args`, then `out`); fails the test when it fails.
void RunFfmpeg(const std::vector<std::string>& args, const fs::path& out);
// ffprobe -show_programs -of json of a file.
Json ProbePrograms(const fs::path& file);

// What the rows of one service should hold.
struct ExpectedService {
    int serviceId = 0;
    std::string name;
    int videoPid = 0;
    std::vector<int> audioPids;  // one row each, in the order the rows come
    int teletextPid = 0;
    int ac3Pid = 0;
    int dataPid = 0;
    int freeCaMode = 0;
};
// The rows ffprobe's view of a program calls for: MPEG video, MPEG audio, AC-3, teletext and
// everything else as data. Only the program's first `maxStreams` streams count. The
// acquisition reads a program's streams from its last one back and later streams of one
// kind overwrite earlier ones, so each field holds the first stream of its kind in the
// program's order, while the audio rows run from the last audio stream to the first.
ExpectedService ExpectedFromProbe(const Json& program, int maxStreams = CPhilipsDVB_SI::kMaxStreamsPerProgram);
// The same from a service of a mux sidecar.
ExpectedService ExpectedFromSidecar(const Json& service);

// The rows of `entries` for one service id, in order.
std::vector<SIServiceEntry> RowsOf(const std::vector<SIServiceEntry>& entries, int serviceId);
// Compares the rows of one service with what was expected (names, ids, PIDs, row order).
void ExpectRows(const std::vector<SIServiceEntry>& entries, const ExpectedService& expected);

// A facade with its graph built and running on the current profile (the demo board by
// default), tuned to a terrestrial frequency and locked.
class TunedEngine {
public:
    TunedEngine();
    ~TunedEngine();
    // Tunes and waits for the lock; false when it did not lock.
    bool Tune(int frequencyKHz);
    CPhilipsDVB& Dvb() { return *dvb_; }
    CPhilipsDVB_SI& Si() { return *CPhilipsDVB::m_pSI; }

private:
    std::unique_ptr<dvbtest::TestWindow> window_;
    std::unique_ptr<CPhilipsDVB> dvb_;
};

// The demo board with the 474000 kHz transponder playing `stream` instead.
void UseDemoBoardWith(const fs::path& stream);

// StartScan, then waits until the programs state is done or failed (the state, or the
// pending/running one when `timeoutMs` passed first).
int ScanAndWait(CPhilipsDVB_SI& si, int timeoutMs = 40000);
// Waits (Qt events running) until the programs state is done or failed.
int WaitForPrograms(CPhilipsDVB_SI& si, int timeoutMs = 40000);

// The names of this process's threads that are alive now.
std::vector<std::string> ThreadNames();
bool ThreadAlive(const std::string& name);

}  // namespace sitest
