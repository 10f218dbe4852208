// Everything the PSI parser knows, fed one section at a time: the program tables and the
// event tables, with counters of what was taken and what was refused.
//
// Thread-safety: Feed may run on the streaming thread while any other thread reads.
#pragma once

#include "platform/outside/psi/EventTables.h"
#include "platform/outside/psi/ProgramTables.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace platform::outside::psi {

struct SiCounters {
    std::uint64_t sections = 0;
    std::uint64_t crcErrors = 0;
    std::uint64_t malformed = 0;
};

class SiCollector {
public:
    enum class FeedResult { Ignored, Taken, PatChanged, Refused };

    // One section (the bytes of one sample; padding after the section is ignored).
    FeedResult Feed(std::span<const std::uint8_t> bytes);

    ProgramTables& Programs() { return programs_; }
    EventTables& Events() { return events_; }
    SiCounters Counters() const;

private:
    ProgramTables programs_;
    EventTables events_;
    std::atomic<std::uint64_t> sections_{0};
    std::atomic<std::uint64_t> crcErrors_{0};
    std::atomic<std::uint64_t> malformed_{0};
};

}  // namespace platform::outside::psi
