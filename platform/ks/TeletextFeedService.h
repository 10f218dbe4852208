// The analog boards' teletext for other programs of the user: the teletext packets in the
// VBI of the 625-line channel the board receives, offered through the feed "teletext-analog"
// (platform/core/LocalFeed.h, messages of platform/outside/teletext/TeletextFeed.h) as the
// decoder samples them: a frame's 32 packets every 40 ms while a program listens, and a
// reset whenever the channel changes. The viewer's analog mode reads it.
//
// One service per process, for the first board whose video capture device has a VBI output
// (started when such a capture filter is made); it ends with the process. Its thread wakes
// each frame time and sends nothing while no program listens.
#pragma once

#include <string>

namespace ks {

// Starts the service for the board of `deviceInstanceId` unless one runs.
void StartTeletextFeedService(const std::string& deviceInstanceId);

}  // namespace ks
