// What a compressor filter of the video or audio compressor category offers its users:
// its configuration and about dialogs, and its settings as an opaque block.
#pragma once

#include "platform/dshow/Interfaces.h"

// ShowDialog's first argument.
enum VfwCompressDialogs : int {
    VfwCompressDialog_Config = 0x01,       // show the configuration dialog (modal)
    VfwCompressDialog_About = 0x02,        // show the about dialog (modal)
    VfwCompressDialog_QueryConfig = 0x04,  // S_OK when there is a configuration dialog
    VfwCompressDialog_QueryAbout = 0x08,   // S_OK when there is an about dialog
};

struct IAMVfwCompressDialogs : IUnknown {
    COM_INTERFACE(IAMVfwCompressDialogs, IUnknown, "4E9C0A16-7F2B-4D85-9C31-E6A27B58D0F4");
    // Shows or asks about a dialog (`parent` owns a dialog that is shown). The queries
    // answer S_OK or S_FALSE; a dialog answers S_OK when the user confirmed it, S_FALSE
    // when cancelled.
    virtual HRESULT ShowDialog(int dialog, HWND parent) = 0;
    // The settings as a block: with a null `state`, `*bytes` receives the size needed.
    virtual HRESULT GetState(void* state, int* bytes) = 0;
    // Settings as GetState returned them; E_INVALIDARG for a block that is not one.
    virtual HRESULT SetState(void* state, int bytes) = 0;
    // The codec's own messages; none is understood here (E_NOTIMPL).
    virtual LONG SendDriverMessage(int message, LONG param1, LONG param2) = 0;
};
