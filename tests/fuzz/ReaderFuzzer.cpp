// libFuzzer entry point of one reader's fuzz body, chosen at build time with
// PRAVIX_FUZZ_BODY (built with PRAVIX_FUZZ=ON and clang). A broken promise aborts so that
// the fuzzer keeps the input.
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pravix::fuzz::PRAVIX_FUZZ_BODY(data, size))
        std::abort();
    return 0;
}
