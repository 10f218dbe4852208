// Helpers for the tests of the analog capture devices: a board profile loaded, the COM
// apartment, devices found by friendly name as the programs find them, and a grabber that
// keeps what a capture pin delivers.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/machine/Machine.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pravix::testing::capture {

class ComScope {
public:
    ComScope();
    ~ComScope();
};

// Loads an installed profile; false (with the failure reported) when it does not load.
[[nodiscard]] bool UseProfile(const std::string& name);

struct FoundDevice {
    ComPtr<IBaseFilter> filter;
    std::string displayName;
};
// The first device of the category with that friendly name (exact comparison), bound.
FoundDevice FindDevice(REFGUID category, const std::string& friendlyName);
std::vector<std::string> DeviceNames(REFGUID category);

struct Grabbed {
    std::vector<std::uint8_t> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = false;
    bool syncPoint = false;
};

// A renderer that keeps the samples it receives (the newest `keep` of them).
class Grabber final : public CBaseFilter {
public:
    static ComPtr<IBaseFilter> Create(Grabber** self, std::size_t keep = 64);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;

    std::size_t Count();
    std::vector<Grabbed> Samples();
    Grabbed Last();
    CMediaType Type();
    // Waits (bounded) until `count` samples in all have arrived.
    bool WaitForCount(std::size_t count, int timeoutMs = 10000);

private:
    class Pin;
    explicit Grabber(std::size_t keep);
    CCritSec lock_;
    std::unique_ptr<Pin> pin_;
    std::mutex samplesLock_;
    std::vector<Grabbed> samples_;
    std::size_t count_ = 0;
    std::size_t keep_;
};

ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name);
std::vector<std::string> PinNames(IBaseFilter* filter, PIN_DIRECTION direction);
// The n-th output pin (from 0), as the capture server's GetOutPin picks it.
ComPtr<IPin> OutPin(IBaseFilter* filter, int n);

// Tunes the machine's analog reception to a channel of the profile (TV mode and a
// standard that locks it).
void TuneTo(std::uint32_t frequencyHz, machine::AnalogTvStandard standard = machine::AnalogTvStandard::GH);

}  // namespace pravix::testing::capture
