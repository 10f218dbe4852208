/*
 * Turns PAT, PMT and SDT sections into the list of programs, their elementary streams and the
 * service descriptions. OnSection takes the mutex and hands the section to a handler by table id.
 * PAT and SDT sections gather in an Assembly, and the visible table is replaced in one step once
 * the last missing section is in; a PMT is parsed straight from its section. The PAT governs the
 * rest: programs it no longer lists lose their PMT, and a new transport stream id clears PMTs and
 * SDT. Getters return copies made under the same mutex.
 */
#include "platform/outside/psi/ProgramTables.h"

#include "platform/outside/psi/DvbText.h"
#include "platform/outside/psi/SiReader.h"

#include <algorithm>
#include <array>

namespace platform::outside::psi {

namespace {

constexpr std::uint16_t kPidMask = 0x1FFF;
constexpr std::uint16_t kLength12Mask = 0x0FFF;
constexpr std::uint8_t kFreeCaBit = 0x10;
constexpr int kRunningStatusShift = 5;
constexpr std::size_t kPatEntryBytes = 4;

// Maps a descriptor tag to the stream type reported for a private PES stream that carries it.
struct PrivateStreamRule {
    std::uint8_t descriptorTag;
    std::uint8_t reportedType;
};
// Checked in order: the first tag present decides.
constexpr std::array<PrivateStreamRule, 5> kPrivateStreamRules = {{
    {kDescriptorAc3, kReportedAc3},
    {kDescriptorEnhancedAc3, kReportedAc3},
    {kDescriptorTeletext, kReportedTeletext},
    {kDescriptorVbiTeletext, kReportedTeletext},
    {kDescriptorSubtitling, kReportedPrivateData},
}};

}  // namespace

// The outer loop runs over the rules, so rule order decides and not the order of descriptors in
// the PMT. A private stream tagged teletext first and AC-3 second is still reported as AC-3.
std::uint8_t ClassifyStreamType(std::uint8_t streamType, const std::vector<std::uint8_t>& descriptorTags)
{
    if (streamType == kStreamTypeAtscAc3)
        return kReportedAc3;
    if (streamType != kStreamTypePrivatePes)
        return streamType;
    for (const auto& rule : kPrivateStreamRules)
        if (std::find(descriptorTags.begin(), descriptorTags.end(), rule.descriptorTag) != descriptorTags.end())
            return rule.reportedType;
    return kReportedPrivateData;
}

// Returns true when no section is missing. A change of extension, version or last section number
// starts over, so payloads of two versions never mix. With lastSection 2 there are three slots,
// and sections 2, 0, 1 complete the table on the third call. A repeated section overwrites its
// slot.
bool ProgramTables::Assembly::Add(const Section& s)
{
    if (!active || s.tableIdExtension != extension || s.version != version || s.lastSectionNumber != lastSection) {
        Reset();
        active = true;
        extension = s.tableIdExtension;
        version = s.version;
        lastSection = s.lastSectionNumber;
        payloads.assign(std::size_t(lastSection) + 1, {});
        have.assign(std::size_t(lastSection) + 1, false);
    }
    // Both vectors hold lastSection + 1 elements, so a higher number would index past their end.
    if (s.sectionNumber > lastSection)
        return false;
    payloads[s.sectionNumber].assign(s.payload.begin(), s.payload.end());
    have[s.sectionNumber] = true;
    return std::all_of(have.begin(), have.end(), [](bool b) { return b; });
}

ProgramTables::ProgramTables() = default;

bool ProgramTables::OnSection(const Section& section)
{
    // Version and section numbers exist only in the long section syntax, and a section with
    // current_next 0 announces a table not yet in force.
    if (!section.syntaxIndicator || !section.currentNext)
        return false;
    std::scoped_lock lock(mutex_);
    switch (section.tableId) {
    case kTableIdPat: return OnPat(section);
    case kTableIdPmt: OnPmt(section); return false;
    case kTableIdSdtActual: OnSdt(section); return false;
    default: return false;
    }
}

bool ProgramTables::OnPat(const Section& s)
{
    // While another version is being assembled, a section of the visible version is not skipped
    // here: it goes to Add, which restarts the assembly with it.
    if (patReady_ && !patAssembly_.active && s.version == patVersion_ && s.tableIdExtension == tsid_)
        return false;  // a repeat of the visible table
    if (!patAssembly_.Add(s))
        return false;
    std::vector<PatEntry> entries;
    // Payloads are walked by section number, so the entries keep table order whatever order the
    // sections arrived in.
    for (const auto& payload : patAssembly_.payloads) {
        SiReader r(payload);
        while (r.Remaining() >= kPatEntryBytes) {
            PatEntry e;
            e.programNumber = r.U16();
            e.pid = r.U16() & kPidMask;
            entries.push_back(e);
        }
    }
    // Has to be worked out before tsid_ is overwritten. Without a ready PAT tsid_ says nothing
    // about the previous stream, hence the patReady_ test.
    const bool otherStream = patReady_ && s.tableIdExtension != tsid_;
    if (otherStream)
        ForgetPmtsAndSdtLocked();
    pat_ = std::move(entries);
    tsid_ = s.tableIdExtension;
    patVersion_ = s.version;
    patReady_ = true;
    patAssembly_.Reset();
    // Programs that left the PAT lose their PMT.
    std::erase_if(programs_, [&](const ProgramMap& p) {
        return std::none_of(pat_.begin(), pat_.end(), [&](const PatEntry& e) { return e.programNumber == p.programNumber; });
    });
    return true;
}

void ProgramTables::OnPmt(const Section& s)
{
    if (!pmtCollecting_)
        return;
    const std::uint16_t programNumber = s.tableIdExtension;
    // Before the first PAT any program is accepted; OnPat later removes those the PAT does not
    // list.
    if (patReady_ && std::none_of(pat_.begin(), pat_.end(), [&](const PatEntry& e) { return e.programNumber == programNumber; }))
        return;  // not a program of this stream
    auto it = std::find_if(programs_.begin(), programs_.end(), [&](const ProgramMap& p) { return p.programNumber == programNumber; });
    // The version alone marks a repeat. This is why PMTs must be cleared on a stream change: an
    // old one with the same number and version would block the new one.
    if (it != programs_.end() && it->version == s.version)
        return;
    SiReader r(s.payload);
    ProgramMap map;
    map.programNumber = programNumber;
    map.version = s.version;
    map.pcrPid = r.U16() & kPidMask;
    r.Skip(r.U16() & kLength12Mask);
    // Five bytes are the fixed part of an entry: type (1), PID (2) and descriptor length (2).
    while (r.Remaining() >= 5 && !r.Failed()) {
        ElementaryStream es;
        es.streamType = r.U8();
        es.pid = r.U16() & kPidMask;
        SiReader descriptors = r.Sub(r.U16() & kLength12Mask);
        while (descriptors.Remaining() >= 2) {
            const std::uint8_t tag = descriptors.U8();
            descriptors.Skip(descriptors.U8());
            // The tag is kept only if the reader did not fail while skipping the descriptor's
            // body.
            if (!descriptors.Failed())
                es.descriptorTags.push_back(tag);
        }
        es.reportedType = ClassifyStreamType(es.streamType, es.descriptorTags);
        map.streams.push_back(std::move(es));
    }
    // The iterator is still valid, as programs_ has not been changed since the search.
    if (it != programs_.end())
        *it = std::move(map);
    else
        programs_.push_back(std::move(map));
}

void ProgramTables::OnSdt(const Section& s)
{
    if (!sdtCollecting_)
        return;
    if (patReady_ && s.tableIdExtension != tsid_)
        return;  // an SDT of another stream left in the pipeline
    // Compares with sdtTsid_ and not tsid_, because an SDT can be complete before any PAT.
    if (sdtReady_ && !sdtAssembly_.active && s.version == sdtVersion_ && s.tableIdExtension == sdtTsid_)
        return;
    if (!sdtAssembly_.Add(s))
        return;
    std::vector<ServiceDescription> services;
    std::uint16_t onid = 0;
    for (const auto& payload : sdtAssembly_.payloads) {
        SiReader r(payload);
        onid = r.U16();
        r.Skip(1);
        while (r.Remaining() >= 5 && !r.Failed()) {
            ServiceDescription d;
            d.serviceId = r.U16();
            r.Skip(1);
            const std::uint16_t flags = r.U16();
            // The word holds running status (3 bits), free CA (1 bit) and descriptor length (12
            // bits). For 0x9123 the status is 4, free CA is set and the length is 0x123.
            d.runningStatus = static_cast<std::uint8_t>(flags >> (8 + kRunningStatusShift));
            d.freeCaMode = ((flags >> 8) & kFreeCaBit) != 0;
            SiReader descriptors = r.Sub(flags & kLength12Mask);
            while (descriptors.Remaining() >= 2) {
                const std::uint8_t tag = descriptors.U8();
                // Taking the body as its own reader moves past the descriptor even when its tag is
                // skipped below.
                SiReader body = descriptors.Sub(descriptors.U8());
                if (tag != kDescriptorService)
                    continue;
                d.serviceType = body.U8();
                d.provider = DecodeDvbText(body.Bytes(body.U8()));
                d.name = DecodeDvbText(body.Bytes(body.U8()));
            }
            services.push_back(std::move(d));
        }
    }
    services_ = std::move(services);
    sdtOnid_ = onid;
    sdtTsid_ = s.tableIdExtension;
    sdtVersion_ = s.version;
    sdtReady_ = true;
    sdtAssembly_.Reset();
}

// The caller holds mutex_. The PAT and the two collection switches are left alone.
void ProgramTables::ForgetPmtsAndSdtLocked()
{
    programs_.clear();
    sdtAssembly_.Reset();
    sdtReady_ = false;
    services_.clear();
    sdtOnid_ = 0;
    sdtTsid_ = 0;
}

// patVersion_ keeps its value, but with patReady_ false the repeat check in OnPat does not apply,
// so the same PAT version is taken in again.
void ProgramTables::StartPatCollection()
{
    std::scoped_lock lock(mutex_);
    patAssembly_.Reset();
    patReady_ = false;
    pat_.clear();
    tsid_ = 0;
    ForgetPmtsAndSdtLocked();
}

void ProgramTables::SetPmtCollection(bool on)
{
    std::scoped_lock lock(mutex_);
    pmtCollecting_ = on;
}

void ProgramTables::SetSdtCollection(bool on)
{
    std::scoped_lock lock(mutex_);
    sdtCollecting_ = on;
    // Drops a half-gathered table so that sections from before and after the pause are not
    // combined. A complete SDT stays visible.
    if (!on)
        sdtAssembly_.Reset();
}

bool ProgramTables::PatReady() const
{
    std::scoped_lock lock(mutex_);
    return patReady_;
}

// Program number 0 points to the network information and has no PMT, so it is not waited for. With
// programs 0, 1 and 2 in the PAT, PMTs for 1 and 2 are enough; an empty PAT counts as ready.
bool ProgramTables::PmtReady() const
{
    std::scoped_lock lock(mutex_);
    if (!patReady_)
        return false;
    return std::all_of(pat_.begin(), pat_.end(), [&](const PatEntry& e) {
        return e.programNumber == 0 ||
               std::any_of(programs_.begin(), programs_.end(), [&](const ProgramMap& p) { return p.programNumber == e.programNumber; });
    });
}

bool ProgramTables::SdtReady() const
{
    std::scoped_lock lock(mutex_);
    return sdtReady_;
}

// Empty until a PAT is complete, which tells "none yet" apart from a stream id of 0.
std::optional<std::uint16_t> ProgramTables::TransportStreamId() const
{
    std::scoped_lock lock(mutex_);
    if (!patReady_)
        return std::nullopt;
    return tsid_;
}

std::uint8_t ProgramTables::PatVersion() const
{
    std::scoped_lock lock(mutex_);
    return patVersion_;
}

std::vector<PatEntry> ProgramTables::PatEntries() const
{
    std::scoped_lock lock(mutex_);
    return pat_;
}

std::optional<ProgramMap> ProgramTables::Program(std::uint16_t programNumber) const
{
    std::scoped_lock lock(mutex_);
    if (const ProgramMap* p = FindProgramLocked(programNumber))
        return *p;
    return std::nullopt;
}

std::vector<ServiceDescription> ProgramTables::Services() const
{
    std::scoped_lock lock(mutex_);
    return services_;
}

std::uint16_t ProgramTables::SdtOriginalNetworkId() const
{
    std::scoped_lock lock(mutex_);
    return sdtOnid_;
}

std::uint16_t ProgramTables::SdtTransportStreamId() const
{
    std::scoped_lock lock(mutex_);
    return sdtTsid_;
}

// The pointer leads into programs_, so it may be used only while the caller holds mutex_; callers
// copy what they need before unlocking.
const ProgramMap* ProgramTables::FindProgramLocked(std::uint16_t programNumber) const
{
    for (const auto& p : programs_)
        if (p.programNumber == programNumber)
            return &p;
    return nullptr;
}

std::size_t ProgramTables::PatCount() const
{
    std::scoped_lock lock(mutex_);
    return pat_.size();
}

std::optional<PatEntry> ProgramTables::PatEntryAt(std::size_t i) const
{
    std::scoped_lock lock(mutex_);
    if (i >= pat_.size())
        return std::nullopt;
    return pat_[i];
}

// Empty means no PMT is stored for the program, while 0 means its PMT lists no streams.
std::optional<std::size_t> ProgramTables::StreamCount(std::uint16_t programNumber) const
{
    std::scoped_lock lock(mutex_);
    const ProgramMap* p = FindProgramLocked(programNumber);
    if (!p)
        return std::nullopt;
    return p->streams.size();
}

std::optional<ElementaryStream> ProgramTables::StreamAt(std::uint16_t programNumber, std::size_t n) const
{
    std::scoped_lock lock(mutex_);
    const ProgramMap* p = FindProgramLocked(programNumber);
    if (!p || n >= p->streams.size())
        return std::nullopt;
    return p->streams[n];
}

std::size_t ProgramTables::ServiceCount() const
{
    std::scoped_lock lock(mutex_);
    return services_.size();
}

// The list may be replaced between ServiceCount and this call, so an index that was in range can
// still give an empty result.
std::optional<ServiceDescription> ProgramTables::ServiceAt(std::size_t j) const
{
    std::scoped_lock lock(mutex_);
    if (j >= services_.size())
        return std::nullopt;
    return services_[j];
}

// Programs may share a PMT PID, which is then listed once, in PAT order. Entries (0, 0x10), (1,
// 0x100), (2, 0x100) give just 0x100.
std::vector<std::uint16_t> ProgramTables::PmtPids() const
{
    std::scoped_lock lock(mutex_);
    std::vector<std::uint16_t> pids;
    for (const auto& e : pat_)
        if (e.programNumber != 0 && std::find(pids.begin(), pids.end(), e.pid) == pids.end())
            pids.push_back(e.pid);
    return pids;
}

}  // namespace platform::outside::psi
