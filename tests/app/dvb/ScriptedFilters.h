// Stand-ins for the outside and standard filters of the DVB graph whose answers a test
// scripts: a video decoder with a scripted snapshot, a PSI parser with scripted tables, a
// multiplexer whose output holds on to its connection, a filter that refuses to run and
// one without pins. Each replaces its class while the object it returns lives; the process's
// standard classes are registered first, so a later graph does not register them over the
// stand-in.
#pragma once

#include "platform/com/Com.h"
#include "platform/dshow/GraphInterfaces.h"
#include "tests/harness/Testing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dvbtest {

// Registers the platform's standard filters and BDA classes now (a graph does it once, at
// its first construction), so that a stand-in registered afterwards stays in place.
void RegisterSystemClassesNow();

// A class replaced by a stand-in while the object lives; the class it replaced comes back after.
using ClassStandIn = std::unique_ptr<pravix::testing::ScopedBuiltinClass>;

// Makes creating `clsid` fail with E_OUTOFMEMORY.
[[nodiscard]] ClassStandIn RefuseClass(REFCLSID clsid);
// Makes `clsid` a filter without pins (it joins a graph but connects to nothing).
[[nodiscard]] ClassStandIn ReplaceWithPinlessFilter(REFCLSID clsid);

// ---- The video decoder's snapshot ----------------------------------------------------------------

// What the stand-in decoder's IVideoSnapshot::GetCurrentImage answers.
struct SnapshotScript {
    HRESULT sizeResult = S_OK;  // of the size query
    LONG reportedSize = 0;      // the size the query reports
    HRESULT fetchResult = S_OK;  // of the fetch
    std::vector<BYTE> picture;  // what the fetch copies (at most the caller's size)
    LONG fetchedSize = -1;      // the size the fetch reports; -1: the bytes copied
};
SnapshotScript& Snapshot();
// Makes the DTV video decoder class a pinless filter with the scripted snapshot interface.
// A graph that is already built takes it with RemoveVideoDecoder + RestoreVideoDecoder.
[[nodiscard]] ClassStandIn UseScriptedVideoDecoder();

// ---- The PSI parser's tables ---------------------------------------------------------------------

struct PsiScript {
    struct Stream {
        LONG type = 0;
        LONG pid = 0;
    };
    struct Program {
        LONG number = 0;
        LONG pmtPid = 0;
        std::vector<Stream> streams;
    };
    struct Service {
        LONG id = 0;
        std::string name;
        std::string provider;
        BYTE freeCaMode = 0;
    };

    std::mutex lock;  // guards the tables below
    LONG transportStreamId = 0;
    std::vector<Program> programs;
    std::vector<Service> services;

    std::atomic<bool> patReady{true};
    std::atomic<bool> pmtReady{true};
    std::atomic<bool> sdtReady{true};
    // Reads of the SDT: calls of the service count, one per reading of the table.
    std::atomic<int> sdtReads{0};
    // Runs first in every call of the table interface, on the calling thread, with the
    // operation's name ("IsPatReady", "GetTransportStreamId", ...). Set it while no request runs.
    std::function<void(const std::string& operation)> onCall;
};
PsiScript& Psi();
// Makes the PSI parser class a pinless filter with the scripted table interface.
[[nodiscard]] ClassStandIn UseScriptedPsiParser();

// ---- Graph behaviour -----------------------------------------------------------------------------

// A pinless filter whose Run fails the first `failures` times; add it to a built graph.
ComPtr<IBaseFilter> MakeFilterThatFailsToRun(int failures);

// Makes the multiplexer class one that takes any video and audio and hands an MPEG-2 program
// stream type to the writer, but whose output refuses the first `failures` disconnections.
// Its inputs drop what they receive.
[[nodiscard]] ClassStandIn UseStickyMultiplexer(int failures);
// Disconnections of the sticky multiplexer's output refused so far.
int StickyDisconnectRefusals();
// Makes the multiplexer class one whose video input takes nothing; its audio input takes audio.
[[nodiscard]] ClassStandIn UseMultiplexerWithoutVideoInput();

}  // namespace dvbtest
