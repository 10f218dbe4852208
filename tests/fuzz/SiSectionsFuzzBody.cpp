/*
 * Cuts the input into sections and gives each one to a collector behind the parser's interfaces,
 * to the engine's static section check and, for a few CAT and TOT sections, to a long-lived engine
 * that reads on request threads. Byte 0 holds the options, and each section follows a two-byte
 * big-endian prefix that gives its length and asks for repairs. Once the sections are fed, the
 * tables and the guide are read back through the interfaces and compared with what the collector
 * holds. The run stops at the first broken promise.
 */
#include "app/dvb/PhilipsDVB_SI.h"
#include "platform/core/Sync.h"
#include "platform/outside/PsiParserInterfaces.h"
#include "platform/outside/psi/DvbText.h"
#include "platform/outside/psi/SiTime.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pravix::fuzz {

namespace {

namespace psi = platform::outside::psi;
using platform::outside::EPGEventRecord;
using platform::outside::StreamTimeRecord;

constexpr std::uint8_t kDecodeTexts = 0x01;    // option: every section's bytes as a DVB text too
constexpr std::uint8_t kRestartPat = 0x02;     // option: a new PAT collection half-way
constexpr std::uint8_t kSwitchesOff = 0x04;    // option: PMT and SDT collection off half-way
// The two top bits of a prefix ask for repairs and the low 13 bits give the length, so 0xC010
// means 16 bytes with both length and CRC put right. Without the repairs few random sections would
// get past a CRC check.
constexpr std::uint16_t kFixLength = 0x8000;
constexpr std::uint16_t kFixCrc = 0x4000;
constexpr std::uint16_t kLengthMask = 0x1FFF;
constexpr std::size_t kPrefixBytes = 2;
constexpr int kCatTableId = 0x01;
constexpr int kTotTableId = 0x73;
// Sections the engine reads as CAT or TOT per input (each costs a request thread).
constexpr int kEngineSectionsPerInput = 4;
constexpr DWORD kEngineRequestTimeoutMs = 10000;
// Events read back per table, at most.
constexpr LONG kEventsRead = 64;

// The parser's interfaces over a collector of its own.
class Parser final : public platform::outside::PsiParserInterfaces {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The parser lives on the stack of FuzzSiSections, so the reference count is a constant and
    // Release frees nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    psi::SiCollector collector;

protected:
    psi::SiCollector& Collector() override { return collector; }
};

// Hands the engine's CAT or TOT request the section at hand as soon as it makes its filter.
class OneSectionFilters final : public ISectionFilterService {
public:
    // Must run before the request starts: it sets the bytes CreateFilter will deliver and clears
    // the signal left by the request before.
    void Arm(std::vector<std::uint8_t> section)
    {
        std::scoped_lock lock(lock_);
        section_ = std::move(section);
        done_.Reset();
    }
    // The callback runs before this returns, with the slot already set and lock_ held. It must
    // therefore not lead back into Arm or CreateFilter, as the mutex is not recursive;
    // DeleteFilter takes no lock and can be reached from it.
    int CreateFilter(CPhilipsDVB_SI* owner, int* slot, DataCallback callback, int, int, int) override
    {
        std::scoped_lock lock(lock_);
        *slot = 0;
        (owner->*callback)(0, section_.data(), static_cast<int>(section_.size()));
        return 0;
    }
    // Deleting the filter is the sign that the request is done with the section; EngineReads waits
    // for it.
    int DeleteFilter(int) override
    {
        done_.Set();
        return 0;
    }
    platform::Event& Done() { return done_; }

private:
    // Guards section_, which the fuzz thread writes and a request reads.
    std::mutex lock_;
    std::vector<std::uint8_t> section_;
    // Manual reset keeps the signal up until the next Arm, so a request that ends before the wait
    // begins is not missed.
    platform::Event done_{platform::EventReset::Manual};
};

struct Engine {
    OneSectionFilters filters;
    CPhilipsDVB_SI si{nullptr};
    Engine() { si.SetSectionFilterService(&filters); }
};

// One engine for the whole run: its request threads and slots are reused input after input.
Engine& TheEngine()
{
    // Never deleted, so no engine destructor runs at exit.
    static Engine* engine = new Engine;
    return *engine;
}

// Yields in a loop until the engine itself moves the request of this type out of the running
// state.
bool WaitWhileRunning(CPhilipsDVB_SI& si, int type)
{
    while (si.GetTableState(type) == SI_STATE_RUNNING)
        std::this_thread::yield();
    return true;
}

bool EngineReads(const std::vector<std::uint8_t>& section, int tableId)
{
    Engine& engine = TheEngine();
    const int type = tableId == kCatTableId ? SI_REQ_CAT : SI_REQ_TOT;
    // An earlier request of this type must be over before Arm swaps the section and clears the
    // event.
    WaitWhileRunning(engine.si, type);
    engine.filters.Arm(section);
    if (engine.si.AquireTable(type, static_cast<int>(kEngineRequestTimeoutMs)) != 0)
        return Broken("the engine started no request");
    if (platform::WaitForSingleObject(engine.filters.Done(), kEngineRequestTimeoutMs) != WAIT_OBJECT_0)
        return Broken("the engine's request did not end");
    // The filter can be deleted before the engine has stored its result, so the table is read only
    // once the state has left running.
    WaitWhileRunning(engine.si, type);
    if (type == SI_REQ_CAT) {
        // However many descriptors the section lists, the count must stay within the table's room,
        // or a caller looping up to it would run past the entries.
        const SICatTable cat = engine.si.GetCatTable();
        if (cat.count < 0 || cat.count > kSiMaxCaDescriptors)
            return Broken("a CAT with more entries than it has room for");
    } else {
        const SITotTable tot = engine.si.GetTotTable();
        if (tot.countryCode[sizeof tot.countryCode - 1] != '\0')
            return Broken("a TOT country code without its terminator");
    }
    return true;
}

// The engine's section check against the section's own bytes.
bool CheckTableKeepsItsWord(const std::vector<std::uint8_t>& bytes)
{
    int tableId = -1, syntax = -1, privateBit = -1, sectionLength = -1;
    const int result = CPhilipsDVB_SI::CheckTable(bytes.data(), static_cast<int>(bytes.size()), &tableId, &syntax,
                                                  &privateBit, &sectionLength);
    // A refusal promises nothing, so only accepted sections are checked further.
    if (result != 0)
        return true;
    // The section length counts the bytes after the first three, so a 16-byte buffer can hold a
    // length of 13 at most. The size test comes first because bytes[0] needs a byte to read.
    if (bytes.size() < 3 || tableId != bytes[0] || sectionLength + 3 > static_cast<int>(bytes.size()))
        return Broken("CheckTable passed a section its buffer does not hold");
    // A CRC taken over a section together with its own CRC bytes comes to zero. Only sections with
    // the syntax flag are held to this.
    if (syntax && psi::Crc32Mpeg2(std::span(bytes.data(), static_cast<std::size_t>(sectionLength) + 3)) != 0)
        return Broken("CheckTable passed a section with a bad CRC");
    return true;
}

// Repairs a section as its prefix asks. The length goes first, because it decides where the CRC
// belongs and what it covers. A section shorter than the short header is left as it is.
void FixUp(std::vector<std::uint8_t>& s, std::uint16_t prefix)
{
    if (s.size() < psi::kShortHeaderBytes)
        return;
    if (prefix & kFixLength) {
        // The length field has 12 bits, so a longer section states 0x0FFF and the rest trails
        // behind it. With a 3-byte header, 20 bytes give a length of 17: the low nibble of s[1]
        // becomes 0 and s[2] becomes 0x11.
        const std::size_t length = std::min<std::size_t>(s.size() - psi::kShortHeaderBytes, 0x0FFF);
        // The upper four bits are flags, not length, and keep the input's values.
        s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | (length >> 8));
        s[2] = static_cast<std::uint8_t>(length & 0xFF);
    }
    // Read back from the bytes, since without kFixLength the length is whatever the input says.
    // The test below keeps the CRC inside the buffer and behind the header.
    const std::size_t total = psi::kShortHeaderBytes + (((s[1] & 0x0F) << 8) | s[2]);
    if ((prefix & kFixCrc) && total >= psi::kShortHeaderBytes + psi::kCrcBytes && total <= s.size()) {
        const std::uint32_t crc = psi::Crc32Mpeg2(std::span(s.data(), total - psi::kCrcBytes));
        // Stored high byte first, the order in which a CRC over the whole section gives zero.
        for (int i = 0; i < 4; ++i)
            s[total - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

// Taking the array by reference gives N the field's own size, so the search cannot run past it.
template <std::size_t N>
bool Terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

// Walks the PAT, the streams and the service names through the interface, asking for each entry
// the counts promise. Programs, streams and services are counted from 0 here.
bool ReadTables(Parser& parser)
{
    IPsiTableInfo& tables = parser;
    LONG programs = 0;
    tables.GetProgramCount(&programs);
    for (LONG i = 0; i < programs; ++i) {
        LONG number = 0, pid = 0;
        if (tables.GetProgramNumber(i, &number) != S_OK || tables.GetPmtPid(i, &pid) != S_OK)
            return Broken("a counted PAT entry cannot be read");
        WORD streams = 0;
        // A program can stand in the PAT with no stream list collected for it, so this failure
        // breaks no promise.
        if (tables.GetStreamCount(number, &streams) != S_OK)
            continue;
        for (LONG n = 0; n < streams; ++n) {
            LONG type = 0, streamPid = 0;
            if (tables.GetStreamType(number, n, &type) != S_OK || tables.GetStreamPid(number, n, &streamPid) != S_OK)
                return Broken("a counted stream cannot be read");
        }
    }
    LONG services = 0;
    tables.GetServiceCount(&services);
    // Runs one past the last service on purpose: that index must be refused, while the ones below
    // it must succeed.
    for (LONG j = 0; j <= services; ++j) {
        // The caller's buffers have exactly the sizes the interface names.
        auto name = std::make_unique<char[]>(platform::outside::kServiceNameBytes);
        auto provider = std::make_unique<char[]>(platform::outside::kProviderNameBytes);
        const HRESULT named = tables.GetServiceName(j, name.get());
        const HRESULT provided = tables.GetProviderName(j, provider.get());
        if ((named == S_OK) != (j < services) || (provided == S_OK) != (j < services))
            return Broken("service names do not agree with the service count");
        // Also holds for the refused index: make_unique fills the buffers with zeros, so one left
        // untouched passes.
        if (!std::memchr(name.get(), '\0', platform::outside::kServiceNameBytes) ||
            !std::memchr(provider.get(), '\0', platform::outside::kProviderNameBytes))
            return Broken("a service name without its terminator");
    }
    // The interface copies into buffers of fixed size, so the encoding is checked on the
    // collector's own strings.
    for (const auto& service : parser.collector.Programs().Services())
        if (!IsUtf8(service.name) || !IsUtf8(service.provider))
            return Broken("a service name that is not UTF-8");
    return true;
}

// Walks services, their tables and their events through the guide interface, which counts from 1,
// and looks up each event in the collector as well, which counts from 0.
bool ReadGuide(Parser& parser)
{
    IEpgEventInfo& guide = parser;
    LONG services = 0;
    guide.GetEpgServiceCount(&services);
    auto record = std::make_unique<EPGEventRecord>();
    for (LONG s = 1; s <= services; ++s) {
        LONG sid = 0;
        if (guide.GetEpgServiceId(s, &sid) != S_OK)
            return Broken("a counted guide service cannot be read");
        LONG tables = 0;
        guide.GetTableCount(&tables, sid);
        for (LONG t = 1; t <= tables; ++t) {
            LONG events = 0;
            guide.GetEventCount(&events, t, sid);
            for (LONG e = 1; e <= std::min(events, kEventsRead); ++e) {
                // The filling holds no zero byte, so a terminator found afterwards was written by
                // GetEvent.
                std::memset(record.get(), 0x7F, sizeof *record);
                if (guide.GetEvent(record.get(), e, t, sid) != S_OK)
                    return Broken("a counted event cannot be read");
                if (!Terminated(record->name) || !Terminated(record->shortText) || !Terminated(record->extendedText))
                    return Broken("an event text without its terminator");
                // Table 2, event 1 of the interface is EventAt(sid, 1, 0) here.
                const auto info = parser.collector.Events().EventAt(static_cast<std::uint16_t>(sid),
                                                                   static_cast<std::size_t>(t - 1),
                                                                   static_cast<std::size_t>(e - 1));
                if (!info || !IsUtf8(info->name) || !IsUtf8(info->shortText) || !IsUtf8(info->extendedText))
                    return Broken("an event text that is not UTF-8");
            }
        }
    }
    StreamTimeRecord time;
    // Asked for only to run the call; with or without a time section, any answer is accepted.
    guide.GetStreamTime(&time);
    return true;
}

}  // namespace

bool FuzzSiSections(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return true;
    const std::uint8_t options = data[0];
    std::vector<std::vector<std::uint8_t>> sections;
    // A single byte left at the end is no prefix and is dropped. A length past the end is cut to
    // what remains, and zero gives an empty section, which is fed too.
    for (std::size_t at = 1; at + kPrefixBytes <= size;) {
        const auto prefix = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        at += kPrefixBytes;
        const std::size_t length = std::min<std::size_t>(prefix & kLengthMask, size - at);
        std::vector<std::uint8_t> s(data + at, data + at + length);
        at += length;
        FixUp(s, prefix);
        sections.push_back(std::move(s));
    }

    Parser parser;
    int engineSections = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        // The changes come before the middle section: with five sections before the third, with
        // one before that one. Sections already collected then meet the new state.
        if (i == sections.size() / 2) {
            if (options & kRestartPat)
                parser.StartPatCollection();
            if (options & kSwitchesOff) {
                parser.EnablePmtCollection(0);
                parser.EnableSdtCollection(0);
            }
        }
        parser.collector.Feed(s);
        // Section bytes are no real text, but the decoder must return valid UTF-8 for any bytes.
        if ((options & kDecodeTexts) && !IsUtf8(psi::DecodeDvbText(s)))
            return Broken("a DVB text decoded to something that is not UTF-8");
        if (!CheckTableKeepsItsWord(s))
            return false;
        // Bytes 3 to 7 become one 40-bit number, read as date and time whatever the table is, and
        // its low 24 bits (bytes 5 to 7) as a duration. The results are dropped, since digits
        // outside BCD only have to be survived.
        if (s.size() >= 8) {
            std::uint64_t field = 0;
            for (int k = 3; k < 8; ++k)
                field = (field << 8) | s[static_cast<std::size_t>(k)];
            (void)psi::UtcFromMjdBcd(field);
            (void)psi::SecondsFromBcdDuration(static_cast<std::uint32_t>(field & 0xFFFFFF));
        }
        // The empty test guards s[0]. Once the limit is reached, later CAT and TOT sections still
        // go to the collector.
        if (!s.empty() && (s[0] == kCatTableId || s[0] == kTotTableId) && engineSections < kEngineSectionsPerInput) {
            ++engineSections;
            if (!EngineReads(s, s[0]))
                return false;
        }
    }
    return ReadTables(parser) && ReadGuide(parser);
}

}  // namespace pravix::fuzz
