// libFuzzer entry point for the user-profile file's reader (built with PRAVIX_FUZZ=ON and
// clang). A broken promise aborts so that the fuzzer keeps the input.
#include "tests/fuzz/QualityProfileFuzzBody.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pravix::fuzz::FuzzQualityProfileFile(data, size))
        std::abort();
    return 0;
}
