// libFuzzer entry point for the teletext decoder's PES-to-page path (built with PRAVIX_FUZZ=ON
// and clang). A broken promise aborts so that the fuzzer keeps the input.
#include "tests/fuzz/TeletextFuzzBody.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pravix::fuzz::FuzzTeletext(data, size))
        std::abort();
    return 0;
}
