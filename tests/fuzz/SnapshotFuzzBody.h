// The snapshot bitmap writer's fuzz body, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Hands `data` to the capture server's bitmap writer as the packed picture a renderer would
// return. Returns false when a result breaks its promise: a file whose header does not
// state its own size, whose pixels start past its end or before the bitmap header's end, or
// whose bitmap part is not the input's first bytes.
bool FuzzSnapshotDib(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
