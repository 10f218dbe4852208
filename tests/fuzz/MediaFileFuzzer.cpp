// libFuzzer entry point for the media-file player's open path (built with PRAVIX_FUZZ=ON and
// clang). A broken promise aborts so that the fuzzer keeps the input.
#include "tests/fuzz/MediaFileFuzzBody.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pravix::fuzz::FuzzMediaFileOpen(data, size))
        std::abort();
    return 0;
}
