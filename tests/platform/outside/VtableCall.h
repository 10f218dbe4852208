// Calls a COM method by its vtable slot, as a caller that knows only the slot order does
// (the capture server's graphs reach the outside filters' private interfaces that way).
#pragma once

#include "platform/com/Com.h"

namespace outside_test {

template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args)
{
    using Method = HRESULT (*)(IUnknown*, Args...);
    void** vtable = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// The interface `iid` of `object`, as an IUnknown whose vtable is that interface's.
inline ComPtr<IUnknown> InterfaceOf(IUnknown* object, const IID& iid)
{
    ComPtr<IUnknown> result;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&result))))
        return nullptr;
    return result;
}

}  // namespace outside_test
