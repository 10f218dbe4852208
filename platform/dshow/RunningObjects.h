// The running object table as graph tools find graphs in it: objects registered under an
// item moniker's display name ("!FilterGraph 0012ab34 pid 00001c2f"). It stands on the
// process's table of running objects (com::RunningObjectTable).
#pragma once

#include "platform/dshow/DeviceInterfaces.h"

// Register flags.
constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;

struct IRunningObjectTable : IUnknown {
    COM_INTERFACE(IRunningObjectTable, IUnknown, "BAF9F40E-D6D2-4994-8C69-FAE9DB80F5CD");
    // Keeps a reference to `object` until Revoke; `*registration` is never 0 on success.
    // MK_S_MONIKERALREADYREGISTERED when the name is taken already (registered anyway).
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* registration) = 0;
    // E_INVALIDARG for a registration that does not exist (or was revoked).
    virtual HRESULT Revoke(DWORD registration) = 0;
    // S_OK when an object runs under the name, S_FALSE when not.
    virtual HRESULT IsRunning(IMoniker* name) = 0;
    // The object with a reference for the caller; MK_E_UNAVAILABLE when none runs under the name.
    virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
};

constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = MakeHresult(0x000401E7);

// The table, with a reference for the caller. `reserved` must be 0.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
// A moniker whose display name is `delimiter` followed by `item`. It names; it does not
// bind (BindToObject and BindToStorage answer E_NOTIMPL).
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** moniker);

inline constexpr const IID& IID_IRunningObjectTable = IRunningObjectTable::kIid;
