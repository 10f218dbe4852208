// The teletext fuzz body (PES payloads to pages), shared by the libFuzzer target and the
// replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Feeds teletext PES payloads to NXDVBTeletext's decoder over the page renderer's store.
// Byte 0: options (bit 0 reset the decoder halfway; bits 1..7 pick the selected page);
// then payloads, each after a two-byte big-endian length (cut at the end of the input).
// Promises: every row handed to the renderer belongs to a valid record of a page 0x100..0x8FF
// whose page byte is not FF, a row 0..25 of 7-bit characters; the renderer refuses nothing
// the decoder hands it; the page list lists exactly the stored pages, ascending; every stored
// page reads as 25 rows of 40 characters of UTF-8.
bool FuzzTeletext(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
