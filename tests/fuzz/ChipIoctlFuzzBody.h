// The capture chip's I/O-control entry under random requests, shared by the libFuzzer target
// and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// Builds a simulated card (EEPROM, tuner, demodulator, gate, one more device; the first byte
// picks the tuner model and an injected request failure) and sends it the requests `data`
// describes: each one a code (one of the four or any 32-bit value), input and output lengths
// (the record's or any up to 64), whether input and output share one buffer or one of them is
// missing, and the record bytes. Returns false when the entry breaks its promises: a refused
// request that returned bytes or wrote to the output buffer, an accepted request of the wrong
// code or length, or a byte count other than the record's. Reading or writing past a buffer
// is left to the address sanitizer, which the buffers are sized exactly for.
bool FuzzChipIoControl(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
