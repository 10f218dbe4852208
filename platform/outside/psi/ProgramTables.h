// The program tables of the transport stream the parser is fed from: the PAT, the PMT
// of every program and the SDT of the actual transport stream, with the collection
// switches and ready flags the table interface offers.
//
// Collection model: the tables are collected continuously from the sections fed in.
// StartPatCollection begins a new acquisition: it forgets the PAT, the PMTs and the SDT
// and collects them afresh (a new transport stream, typically after tuning). The PMT and
// SDT switches stop (off) or resume (on) taking their sections; switching on keeps what
// was collected. A table is ready once a complete version of it has been collected since
// the last StartPatCollection; a newer version replaces it only once it is complete, so
// readers always see one whole table. A PAT with another transport stream id forgets the
// PMTs and the SDT as well.
//
// Thread-safety: every member may be called from any thread at any time; one internal
// mutex keeps calls apart.
#pragma once

#include "platform/outside/psi/PsiSection.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::outside::psi {

// Stream types as the table interface reports them: the PMT's stream type, except that
// private streams are told apart by their descriptors, as receivers classify them.
inline constexpr std::uint8_t kReportedAc3 = 0x99;          // AC-3 / enhanced AC-3
inline constexpr std::uint8_t kReportedTeletext = 0x06;     // EBU teletext
inline constexpr std::uint8_t kReportedPrivateData = 0x90;  // subtitles and other private data

// PMT stream types and descriptor tags that decide the classification.
inline constexpr std::uint8_t kStreamTypePrivatePes = 0x06;
inline constexpr std::uint8_t kStreamTypeAtscAc3 = 0x81;
inline constexpr std::uint8_t kDescriptorAc3 = 0x6A;
inline constexpr std::uint8_t kDescriptorEnhancedAc3 = 0x7A;
inline constexpr std::uint8_t kDescriptorTeletext = 0x56;
inline constexpr std::uint8_t kDescriptorVbiTeletext = 0x46;
inline constexpr std::uint8_t kDescriptorSubtitling = 0x59;
inline constexpr std::uint8_t kDescriptorService = 0x48;

// The stream type reported for a PMT entry with `streamType` and the descriptor tags
// of its ES_info loop.
std::uint8_t ClassifyStreamType(std::uint8_t streamType, const std::vector<std::uint8_t>& descriptorTags);

struct PatEntry {
    std::uint16_t programNumber = 0;  // 0: the network PID entry
    std::uint16_t pid = 0;            // PMT PID (network PID for program 0)
};

struct ElementaryStream {
    std::uint8_t streamType = 0;    // as in the PMT
    std::uint8_t reportedType = 0;  // as ClassifyStreamType gives it
    std::uint16_t pid = 0;
    std::vector<std::uint8_t> descriptorTags;
};

struct ProgramMap {
    std::uint16_t programNumber = 0;
    std::uint16_t pcrPid = 0;
    std::uint8_t version = 0;
    std::vector<ElementaryStream> streams;  // in PMT order
};

struct ServiceDescription {
    std::uint16_t serviceId = 0;
    std::uint8_t serviceType = 0;
    std::uint8_t runningStatus = 0;
    bool freeCaMode = false;
    std::string name;      // UTF-8
    std::string provider;  // UTF-8
};

class ProgramTables {
public:
    ProgramTables();

    // Takes one checked section; tables other than PAT, PMT and SDT actual are ignored.
    // Returns true when the visible PAT changed (its PMT PIDs may have changed).
    bool OnSection(const Section& section);

    void StartPatCollection();
    void SetPmtCollection(bool on);
    void SetSdtCollection(bool on);

    bool PatReady() const;
    bool PmtReady() const;
    bool SdtReady() const;

    // The visible tables (copies, consistent at the moment of the call).
    std::optional<std::uint16_t> TransportStreamId() const;
    std::uint8_t PatVersion() const;
    std::vector<PatEntry> PatEntries() const;
    std::optional<ProgramMap> Program(std::uint16_t programNumber) const;
    std::vector<ServiceDescription> Services() const;
    std::uint16_t SdtOriginalNetworkId() const;
    std::uint16_t SdtTransportStreamId() const;
    // Single rows, for callers that walk the tables by index (nullopt past the end).
    std::size_t PatCount() const;
    std::optional<PatEntry> PatEntryAt(std::size_t i) const;
    std::optional<std::size_t> StreamCount(std::uint16_t programNumber) const;
    std::optional<ElementaryStream> StreamAt(std::uint16_t programNumber, std::size_t n) const;
    std::size_t ServiceCount() const;
    std::optional<ServiceDescription> ServiceAt(std::size_t j) const;
    // The PMT PIDs of the current PAT (without the network PID).
    std::vector<std::uint16_t> PmtPids() const;

private:
    // Sections of one version of a multi-section table, until all have arrived.
    struct Assembly {
        bool active = false;
        std::uint16_t extension = 0;
        std::uint8_t version = 0;
        std::uint8_t lastSection = 0;
        std::vector<std::vector<std::uint8_t>> payloads;  // by section number; empty = missing
        std::vector<bool> have;
        void Reset() { *this = Assembly{}; }
        // Adds the section; returns true when the version is complete.
        bool Add(const Section& s);
    };

    bool OnPat(const Section& s);
    void OnPmt(const Section& s);
    void OnSdt(const Section& s);
    void ForgetPmtsAndSdtLocked();
    const ProgramMap* FindProgramLocked(std::uint16_t programNumber) const;

    mutable std::mutex mutex_;
    bool pmtCollecting_ = true;
    bool sdtCollecting_ = true;

    Assembly patAssembly_;
    bool patReady_ = false;
    std::uint16_t tsid_ = 0;
    std::uint8_t patVersion_ = 0;
    std::vector<PatEntry> pat_;

    std::vector<ProgramMap> programs_;  // one per program number that has a PMT

    Assembly sdtAssembly_;
    bool sdtReady_ = false;
    std::uint16_t sdtTsid_ = 0;
    std::uint16_t sdtOnid_ = 0;
    std::uint8_t sdtVersion_ = 0;
    std::vector<ServiceDescription> services_;
};

}  // namespace platform::outside::psi
