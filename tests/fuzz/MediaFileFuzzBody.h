// The media-file player's open path, shared by the libFuzzer target and the replay test: a file
// of the working folder, whatever its bytes, handed to CFilePlayerGraph::Open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravix::fuzz {

// The first byte chooses the file's extension (so that every source the graph finds by
// extension is reached); the rest is the file. The player opens it; an opened file is read
// for its duration and positions, seeked to its middle and closed. Returns false when a promise
// is broken: a failed Open that leaves anything open (state, path, mixer), an opened file with a
// negative duration, a picture with a duration or a mixer, a video without a picture size.
bool FuzzMediaFileOpen(const std::uint8_t* data, std::size_t size);

// The extension the first byte chooses.
const char* MediaFuzzExtension(std::uint8_t selector);
// How many inputs this process opened as playable files so far.
int MediaFuzzOpenedFiles();

}  // namespace pravix::fuzz
