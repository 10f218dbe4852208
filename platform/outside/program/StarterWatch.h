// The helper programs Pravix starts (the remote-control companion, the teletext viewer) end
// when Pravix ends, however it ends: closed, logged off, crashed or killed.
//
// A helper watches the process that started it; once that process is gone (this one was
// handed to another parent) the helper's event loop ends. A helper whose starter was gone
// before the watch began, or that init started, is not watched.
#pragma once

#include <sys/types.h>

namespace outside {

// Starts the watch on the calling thread's event loop (the UI thread's, with a
// QCoreApplication in place); when the starter ends, QCoreApplication::exit(0) ends the loop.
// Returns the starter's process id, or 0 when there is none to watch.
pid_t EndWithStarter();

}  // namespace outside
