// The program-stream fuzz bodies, shared by the libFuzzer targets and the replay test: the
// splitters' reading of a program or system stream, and a time-shift source's reading of
// a file that grows while it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// The first byte chooses a seek position (a fraction of the duration); the rest is a
// file handed to the splitter's reader: time-stamp scans at both ends, probing, every
// access unit, a seek and what follows it. Returns false when a result breaks the
// reader's promises (times, positions and sizes outside what the bytes allow).
bool FuzzProgramStreamSplitter(const std::uint8_t* data, std::size_t size);

// The first byte chooses how many bytes a time-shift file grows by at a time; the rest
// is the file as it will be when finished. At each step the available seconds and the
// file's completeness are read as the time-shift source reads them, and a reader follows
// the file until it is whole. Returns false when a promise is broken (available seconds
// below zero, a complete file that was not, a reader reading past what is there).
bool FuzzTimeShiftReading(const std::uint8_t* data, std::size_t size);

}  // namespace pravix::fuzz
