/*
 * Parses and counts each section, then routes it by table id to the program tables or the event
 * tables. The result separates refused, ignored and taken sections, and reports a changed PAT.
 */
#include "platform/outside/psi/SiCollector.h"

#include "platform/core/Debug.h"

namespace platform::outside::psi {

namespace {
// Diagnostics are written for the first few refused sections only.
constexpr std::uint64_t kLoggedRefusals = 8;
}  // namespace

SiCollector::FeedResult SiCollector::Feed(std::span<const std::uint8_t> bytes)
{
    Section section;
    const SectionError error = ParseSection(bytes, section);
    if (error != SectionError::None) {
        // CRC errors and other refusals count separately, so each kind has its own allowance of
        // logged messages.
        const std::uint64_t n = error == SectionError::CrcMismatch ? ++crcErrors_ : ++malformed_;
        if (n <= kLoggedRefusals)
            platform::DebugPrintf("NX_PSIPaser: section refused (table 0x%02X): %s", bytes.empty() ? 0u : bytes[0],
                                  std::string(ToString(error)).c_str());
        return FeedResult::Refused;
    }
    // Counts every section that parsed, including those ignored below.
    ++sections_;
    switch (section.tableId) {
    case kTableIdPat:
    case kTableIdPmt:
    case kTableIdSdtActual:
        return programs_.OnSection(section) ? FeedResult::PatChanged : FeedResult::Taken;
    default:
        // The event table ids are contiguous from 0x4E to 0x6F, so one range test covers them.
        if ((section.tableId >= kTableIdEitPfActual && section.tableId <= kTableIdEitScheduleOtherLast) ||
            section.tableId == kTableIdTdt || section.tableId == kTableIdTot) {
            events_.OnSection(section);
            return FeedResult::Taken;
        }
        return FeedResult::Ignored;
    }
}

SiCounters SiCollector::Counters() const
{
    // Three separate loads: while Feed runs, the values may belong to slightly different moments.
    return {sections_.load(), crcErrors_.load(), malformed_.load()};
}

}  // namespace platform::outside::psi
