// A tiny in-process COM server: one class implementing INamedCounter.
#include "TestServerApi.h"

#include "platform/com/ComServer.h"

#include <atomic>
#include <string>

namespace {

// Goes up in the Counter constructor and down in the destructor, so a non-zero count means some
// object still has references. It is atomic because objects may be created and released on
// different threads.
std::atomic<int> g_liveObjects{0};

class Counter final : public com::ComObject<Counter, INamedCounter> {
public:
    Counter() { ++g_liveObjects; }
    ~Counter() override { --g_liveObjects; }

    HRESULT Add(LONG amount) override
    {
        value_ += amount;
        return S_OK;
    }
    HRESULT get_Value(LONG* value) override
    {
        // The null check comes before the write, so a bad pointer gives E_POINTER instead of a
        // crash.
        if (!value)
            return E_POINTER;
        *value = value_;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocStringUtf8(name_);
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override
    {
        // Copies the text into the object's own UTF-8 string, so nothing here refers to the
        // caller's BSTR afterwards.
        name_ = BstrToUtf8(name);
        return S_OK;
    }

private:
    LONG value_ = 0;
    std::string name_ = "counter";
};

const com::ClassEntry kClasses[] = {
    {CLSID_TestCounter, "Pravix.TestCounter.1", "Pravix test counter", "Apartment", &com::CreateComObject<Counter>},
};

}  // namespace

// C linkage keeps the name unmangled and default visibility exports it, so it can be looked up by
// name in the loaded library.
extern "C" __attribute__((visibility("default"))) int TestServerLiveObjects()
{
    return g_liveObjects.load();
}

PRAVIX_COM_SERVER(kClasses)
