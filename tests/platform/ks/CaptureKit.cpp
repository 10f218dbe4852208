/*
 * Helpers for capture tests: they load a machine profile, find devices by category and friendly
 * name, look up pins, and record what a filter delivers. Device lookups share one enumeration loop
 * that hands each moniker and its name to a callback. Grabber is a sink filter whose single input
 * pin copies incoming samples into a bounded history, guarded by samplesLock_ because delivery and
 * test code may run on different threads. Tests usually wait on the running count, then read
 * copies of the history.
 */
#include "tests/platform/ks/CaptureKit.h"

#include "platform/dshow/DeviceInterfaces.h"
#include "platform/ks/KsDevices.h"
#include "tests/harness/Testing.h"

#include <cstring>

namespace pravix::testing::capture {

ComScope::ComScope()
{
    // S_FALSE, returned when the thread is already initialised, passes too and still needs its own
    // CoUninitialize.
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

ComScope::~ComScope()
{
    CoUninitialize();
}

bool UseProfile(const std::string& name)
{
    ks::RegisterKsDevices();
    const bool loaded = machine::Machine::Instance().LoadFile(machine::ProfileFileFor(name));
    // EXPECT records the failure but lets execution go on, so the result is also returned for the
    // caller to act on.
    EXPECT_TRUE(loaded) << name;
    return loaded;
}

namespace {

// The callback returns true to continue and false to stop. A failed ASSERT leaves only this
// function, so callers carry on with whatever was gathered so far.
template <class Each>
void ForEachDevice(REFGUID category, Each each)
{
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> monikers;
    // An empty category yields S_FALSE, a success code with no enumerator, hence the comparison
    // with S_OK.
    if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
        return;
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, &moniker, &fetched) != S_OK)
            return;
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(&bag)), S_OK);
        VARIANT v;
        ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
        const std::string name = BstrToUtf8(v.bstrVal);
        // Frees the BSTR, which is why the name is copied out first.
        VariantClear(&v);
        if (!each(moniker.Get(), name))
            return;
    }
}

}  // namespace

// The first match wins. With no match the result comes back with a null filter and no test failure
// is recorded.
FoundDevice FindDevice(REFGUID category, const std::string& friendlyName)
{
    FoundDevice found;
    ForEachDevice(category, [&](IMoniker* moniker, const std::string& name) {
        if (name != friendlyName)
            return true;
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&found.filter)), S_OK);
        LPOLESTR display = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display))) {
            found.displayName = BstrToUtf8(display);
            // GetDisplayName allocates the string with the COM task allocator and leaves the
            // caller to free it.
            CoTaskMemFree(display);
        }
        return false;
    });
    return found;
}

std::vector<std::string> DeviceNames(REFGUID category)
{
    std::vector<std::string> names;
    ForEachDevice(category, [&](IMoniker*, const std::string& name) {
        names.push_back(name);
        return true;
    });
    return names;
}

// ---- Grabber ---------------------------------------------------------------------------------

class Grabber::Pin final : public CBaseInputPin {
public:
    Pin(Grabber* g, CCritSec* lock, HRESULT* hr) : CBaseInputPin("grabber", g, lock, hr, "In"), grabber_(g) {}
    HRESULT CheckMediaType(const CMediaType* type) override { return type && type->IsValid() ? S_OK : E_FAIL; }
    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // S_FALSE means the pin is flushing; it goes back upstream unchanged and the sample is not
        // recorded.
        if (hr != S_OK)
            return hr;
        Grabbed g;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the buffer can be reused once the sample is released.
        g.bytes.assign(data, data + std::max<LONG>(sample->GetActualDataLength(), 0));
        const HRESULT timed = sample->GetTime(&g.start, &g.stop);
        // A sample with only a start time returns a different success code, so it counts as
        // untimed.
        g.timed = timed == S_OK;
        g.syncPoint = sample->IsSyncPoint() == S_OK;
        std::scoped_lock lock(grabber_->samplesLock_);
        grabber_->samples_.push_back(std::move(g));
        // Drops the oldest entry: with keep_ at 3, the fourth sample makes the size 4 and the
        // first is erased. count_ still rises to 4.
        if (grabber_->samples_.size() > grabber_->keep_)
            grabber_->samples_.erase(grabber_->samples_.begin());
        ++grabber_->count_;
        return S_OK;
    }

private:
    Grabber* grabber_;
};

ComPtr<IBaseFilter> Grabber::Create(Grabber** self, std::size_t keep)
{
    auto* g = new Grabber(keep);
    // The caller's raw pointer carries no reference, so it is valid only while something else
    // holds the filter.
    if (self)
        *self = g;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(g));
}

Grabber::Grabber(std::size_t keep) : CBaseFilter("grabber", &lock_, GUID_NULL), keep_(keep)
{
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &lock_, &hr);
}

CBasePin* Grabber::GetPin(int index)
{
    return index == 0 ? pin_.get() : nullptr;
}

std::size_t Grabber::Count()
{
    std::scoped_lock lock(samplesLock_);
    return count_;
}

std::vector<Grabbed> Grabber::Samples()
{
    std::scoped_lock lock(samplesLock_);
    return samples_;
}

Grabbed Grabber::Last()
{
    std::scoped_lock lock(samplesLock_);
    return samples_.empty() ? Grabbed{} : samples_.back();
}

CMediaType Grabber::Type()
{
    return pin_->CurrentMediaType();
}

bool Grabber::WaitForCount(std::size_t count, int timeoutMs)
{
    // Count() includes samples already dropped, so waiting for 10 works even when only 3 are kept.
    return pravix::testing::WaitUntil([&] { return Count() >= count; }, timeoutMs);
}

ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name)
{
    ComPtr<IPin> pin;
    // Widens char by char, so names are expected to be ASCII.
    const std::u16string wide(name.begin(), name.end());
    if (filter)
        filter->FindPin(wide.c_str(), &pin);
    return pin;
}

std::vector<std::string> PinNames(IBaseFilter* filter, PIN_DIRECTION direction)
{
    std::vector<std::string> names;
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (pins->Next(1, &pin, &fetched) != S_OK)
            break;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d != direction)
            continue;
        PIN_INFO info;
        pin->QueryPinInfo(&info);
        // QueryPinInfo adds a reference to the owning filter, which would leak without this.
        info.pFilter->Release();
        names.push_back(BstrToUtf8(info.achName));
    }
    return names;
}

// n is zero-based and counts output pins only: for pins In, A, B, where In is an input, n = 1
// gives B. Out-of-range values give null.
ComPtr<IPin> OutPin(IBaseFilter* filter, int n)
{
    const auto names = PinNames(filter, PINDIR_OUTPUT);
    return n >= 0 && n < static_cast<int>(names.size()) ? PinNamed(filter, names[static_cast<std::size_t>(n)]) : nullptr;
}

// Acts directly on the shared Machine's analog source, not through a filter or pin.
void TuneTo(std::uint32_t frequencyHz, machine::AnalogTvStandard standard)
{
    auto analog = machine::Machine::Instance().Analog();
    analog->SetStandard(standard);
    analog->SetTuning(machine::AnalogMode::Tv, frequencyHz);
}

}  // namespace pravix::testing::capture
