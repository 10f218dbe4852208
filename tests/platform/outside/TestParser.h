// The parser's two interfaces over a collector of its own, without the graph around them.
#pragma once

#include "platform/outside/PsiParserInterfaces.h"

#include <span>
#include <vector>

namespace outside_test {

// Implements the parser's two interfaces on one object: Feed passes sections to the collector it
// owns, and the inherited code reaches the same collector through Collector(). Its lifetime
// belongs to whoever declares it, as the reference count stays at 1.
class TestParser final : public platform::outside::PsiParserInterfaces {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both bases have their own vtable, so each cast picks the matching one; IUnknown shares
        // the first.
        if (iid == IPsiTableInfo::kIid || iid == IUnknown::kIid)
            *object = static_cast<IPsiTableInfo*>(this);
        else if (iid == IEpgEventInfo::kIid)
            *object = static_cast<IEpgEventInfo*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    platform::outside::psi::SiCollector::FeedResult Feed(std::span<const std::uint8_t> section)
    {
        return collector.Feed(section);
    }
    IPsiTableInfo* Tables() { return this; }
    IEpgEventInfo* Guide() { return this; }

    platform::outside::psi::SiCollector collector;

protected:
    platform::outside::psi::SiCollector& Collector() override { return collector; }
};

}  // namespace outside_test
