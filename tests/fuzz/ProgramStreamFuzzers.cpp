// libFuzzer entry points of the program-stream bodies (built with PRAVIX_FUZZ=ON and clang):
// PRAVIX_PS_FUZZ_TARGET chooses the splitter's reading (1) or the time-shift reading (2).
// A broken promise aborts so that the fuzzer keeps the input.
#include "tests/fuzz/ProgramStreamFuzzBody.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#if PRAVIX_PS_FUZZ_TARGET == 1
    const bool ok = pravix::fuzz::FuzzProgramStreamSplitter(data, size);
#else
    const bool ok = pravix::fuzz::FuzzTimeShiftReading(data, size);
#endif
    if (!ok)
        std::abort();
    return 0;
}
