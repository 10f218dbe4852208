// The private interface of the HT time-shift source, in its slot order (IUnknown's three
// methods are slots 0 to 2).
//
// The source plays a program-stream file that a recording graph may still be writing: it
// follows the file's growth until the file ends with the program end code (the
// multiplexer writes it when the recording stops) or until following is switched off.
#pragma once

#include "platform/com/Com.h"

struct ITimeShiftSource : IUnknown {
    COM_INTERFACE(ITimeShiftSource, IUnknown, "1D6BD214-BC73-4245-A39B-73447C771F9F");
    // follow 0: the file is taken as complete as it is now (readers waiting at its end
    // get end of stream); non-zero: its growth is followed again. `reserved` is 0.
    virtual HRESULT FollowFile(int follow, int reserved) = 0;  // 3
    // The earliest (which = 1) or latest (which = 2) position that can be played, in
    // whole seconds from the start of the file, rounded down: the earliest is 0, the
    // latest the last time stamp written so far (0 while the file holds none yet).
    // E_INVALIDARG for another `which`, E_UNEXPECTED before a file is loaded.
    virtual HRESULT GetAvailableSeconds(int which, int* seconds) = 0;  // 4
};

inline constexpr int kTimeShiftEarliest = 1;
inline constexpr int kTimeShiftLatest = 2;
