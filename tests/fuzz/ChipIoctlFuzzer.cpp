// libFuzzer entry point for the capture chip's I/O-control entry (built with PRAVIX_FUZZ=ON
// and clang). A broken promise aborts so that the fuzzer keeps the input.
#include "tests/fuzz/ChipIoctlFuzzBody.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!pravix::fuzz::FuzzChipIoControl(data, size))
        std::abort();
    return 0;
}
