// The demultiplexer fuzz body, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Feeds `data` to a transport-stream demultiplexer: the first bytes choose the routing
// (PIDs, outputs, content types), the chunk size and whether to reset on the way; the
// rest is the stream. Returns false when a delivered unit breaks the engine's promises
// (section longer than 4,096 bytes or with a bad CRC, transport batches that are not
// whole packets, PES pieces past the size bound).
bool FuzzDemux(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
