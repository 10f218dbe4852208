/*
 * Answers the two COM interfaces from the collector's current state: each call asks Collector()
 * for its Programs() or Events() part, and this class stores no data of its own. Arguments are
 * range-checked and narrowed first, then a lookup returns an optional. Out and Missing turn that
 * into a value with S_OK, or a zero with E_INVALIDARG. Event and time getters fill whole records
 * instead, converting packed date and time fields into plain dates and BCD words. The two
 * collection requests hand the caller's completion reference on to the collector and return at
 * once, without waiting on it here.
 */
#include "platform/outside/PsiParserInterfaces.h"

#include "platform/core/Text.h"
#include "platform/outside/psi/SiTime.h"

#include <cstring>

namespace platform::outside {

namespace {

HRESULT Out(LONG* p, LONG value)
{
    if (!p)
        return E_POINTER;
    *p = value;
    return S_OK;
}

// The null check comes first, so a call with both a bad index and a null output reports E_POINTER,
// as Out does.
HRESULT Missing(LONG* p)
{
    if (!p)
        return E_POINTER;
    *p = 0;
    return E_INVALIDARG;
}

// The range is checked before narrowing because the cast alone would wrap: 65537 would become 1
// and silently address another program. Service ids of the event methods go through here as well.
std::optional<std::uint16_t> ProgramNumberOf(LONG programNumber)
{
    if (programNumber < 0 || programNumber > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(programNumber);
}

// Turns a caller's index into a zero-based one: with base 1, 1 gives 0 and 0 is refused. Only the
// lower bound is checked here; an index past the end shows up as an empty optional from the
// collector's lookup.
std::optional<std::size_t> IndexOf(LONG i, LONG base = 0)
{
    if (i < base)
        return std::nullopt;
    return static_cast<std::size_t>(i - base);
}

// Shared by both name getters; `provider` picks the text. `size` must be at least 1, since a byte
// is kept for the terminator.
HRESULT CopyName(char* out, std::size_t size, const std::optional<psi::ServiceDescription>& service, bool provider)
{
    if (!out)
        return E_POINTER;
    if (!service) {
        out[0] = '\0';
        return E_INVALIDARG;
    }
    // The caller's buffer has exactly `size` bytes: write the text and its terminator only.
    const std::string cp1252 = platform::text::Utf8ToCp1252(provider ? service->provider : service->name);
    // Cutting happens after the conversion to a single-byte code page, so it cannot split a
    // character. A 60-character service name in a 53-byte buffer keeps 52 bytes, with the
    // terminator at index 52.
    const std::size_t n = std::min(cp1252.size(), size - 1);
    std::memcpy(out, cp1252.data(), n);
    out[n] = '\0';
    return S_OK;
}

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kBcdDigitBits = 4;
constexpr int kDecimalBase = 10;
// Layout of the packed fields: seconds in bits 0-7, minutes in 8-15, hours in 16-23, and in a
// start field the day number (MJD) from bit 24 up. A duration field has the same three low bytes.
constexpr int kBcdHourShift = 16;
constexpr int kBcdMinuteShift = 8;
constexpr int kMjdShift = 24;
constexpr std::uint32_t kByteMask = 0xFF;

}  // namespace

// ---- IPsiTableInfo ----------------------------------------------------------------

HRESULT PsiParserInterfaces::GetTransportStreamId(LONG* tsid)
{
    const auto id = Collector().Programs().TransportStreamId();
    return id ? Out(tsid, *id) : Missing(tsid);
}

// There is no missing case here, unlike the transport stream id: the collector's value is passed
// on with S_OK.
HRESULT PsiParserInterfaces::GetPatVersion(LONG* version)
{
    return Out(version, Collector().Programs().PatVersion());
}

HRESULT PsiParserInterfaces::GetProgramCount(LONG* count)
{
    return Out(count, static_cast<LONG>(Collector().Programs().PatCount()));
}

// No snapshot is held between GetProgramCount, this method and GetPmtPid; each call looks the
// entry up anew.
HRESULT PsiParserInterfaces::GetProgramNumber(LONG index, LONG* programNumber)
{
    const auto i = IndexOf(index);
    const auto entry = i ? Collector().Programs().PatEntryAt(*i) : std::nullopt;
    return entry ? Out(programNumber, entry->programNumber) : Missing(programNumber);
}

HRESULT PsiParserInterfaces::GetPmtPid(LONG index, LONG* pid)
{
    const auto i = IndexOf(index);
    const auto entry = i ? Collector().Programs().PatEntryAt(*i) : std::nullopt;
    return entry ? Out(pid, entry->pid) : Missing(pid);
}

HRESULT PsiParserInterfaces::GetPcrPid(LONG programNumber, LONG* pid)
{
    const auto number = ProgramNumberOf(programNumber);
    const auto program = number ? Collector().Programs().Program(*number) : std::nullopt;
    return program ? Out(pid, program->pcrPid) : Missing(pid);
}

HRESULT PsiParserInterfaces::GetPmtVersion(LONG programNumber, LONG* version)
{
    const auto number = ProgramNumberOf(programNumber);
    const auto program = number ? Collector().Programs().Program(*number) : std::nullopt;
    return program ? Out(version, program->version) : Missing(version);
}

// The output is a WORD, so Out and Missing do not fit and their rules are repeated by hand: null
// is refused first, and an unknown program gives 0 with E_INVALIDARG.
HRESULT PsiParserInterfaces::GetStreamCount(LONG programNumber, WORD* count)
{
    if (!count)
        return E_POINTER;
    const auto number = ProgramNumberOf(programNumber);
    const auto n = number ? Collector().Programs().StreamCount(*number) : std::nullopt;
    *count = n ? static_cast<WORD>(*n) : 0;
    return n ? S_OK : E_INVALIDARG;
}

HRESULT PsiParserInterfaces::GetStreamType(LONG programNumber, LONG n, LONG* type)
{
    const auto number = ProgramNumberOf(programNumber);
    const auto i = IndexOf(n);
    // Both optionals must hold a value before either is dereferenced. GetStreamPid makes the same
    // lookup, so one `n` names the same stream in both.
    const auto es = number && i ? Collector().Programs().StreamAt(*number, *i) : std::nullopt;
    return es ? Out(type, es->reportedType) : Missing(type);
}

HRESULT PsiParserInterfaces::GetStreamPid(LONG programNumber, LONG n, LONG* pid)
{
    const auto number = ProgramNumberOf(programNumber);
    const auto i = IndexOf(n);
    const auto es = number && i ? Collector().Programs().StreamAt(*number, *i) : std::nullopt;
    return es ? Out(pid, es->pid) : Missing(pid);
}

HRESULT PsiParserInterfaces::GetOriginalNetworkId(LONG* onid)
{
    return Out(onid, Collector().Programs().SdtOriginalNetworkId());
}

HRESULT PsiParserInterfaces::GetServiceName(LONG j, char* name)
{
    const auto i = IndexOf(j);
    return CopyName(name, kServiceNameBytes, i ? Collector().Programs().ServiceAt(*i) : std::nullopt, false);
}

HRESULT PsiParserInterfaces::GetProviderName(LONG j, char* name)
{
    const auto i = IndexOf(j);
    return CopyName(name, kProviderNameBytes, i ? Collector().Programs().ServiceAt(*i) : std::nullopt, true);
}

HRESULT PsiParserInterfaces::GetServiceCount(LONG* count)
{
    return Out(count, static_cast<LONG>(Collector().Programs().ServiceCount()));
}

HRESULT PsiParserInterfaces::GetServiceId(LONG j, LONG* serviceId)
{
    const auto i = IndexOf(j);
    const auto service = i ? Collector().Programs().ServiceAt(*i) : std::nullopt;
    return service ? Out(serviceId, service->serviceId) : Missing(serviceId);
}

HRESULT PsiParserInterfaces::GetServiceType(LONG j, LONG* serviceType)
{
    const auto i = IndexOf(j);
    const auto service = i ? Collector().Programs().ServiceAt(*i) : std::nullopt;
    return service ? Out(serviceType, service->serviceType) : Missing(serviceType);
}

// A 0 is written both for a service without the flag and for an unknown one; only the return code
// tells them apart.
HRESULT PsiParserInterfaces::GetFreeCaMode(LONG j, BYTE* freeCaMode)
{
    if (!freeCaMode)
        return E_POINTER;
    const auto i = IndexOf(j);
    const auto service = i ? Collector().Programs().ServiceAt(*i) : std::nullopt;
    *freeCaMode = service && service->freeCaMode ? 1 : 0;
    return service ? S_OK : E_INVALIDARG;
}

HRESULT PsiParserInterfaces::EnableSdtCollection(LONG on)
{
    Collector().Programs().SetSdtCollection(on != 0);
    return S_OK;
}

HRESULT PsiParserInterfaces::IsSdtReady(LONG* ready)
{
    return Out(ready, Collector().Programs().SdtReady() ? 1 : 0);
}

HRESULT PsiParserInterfaces::StartPatCollection()
{
    Collector().Programs().StartPatCollection();
    return S_OK;
}

HRESULT PsiParserInterfaces::EnablePmtCollection(LONG on)
{
    Collector().Programs().SetPmtCollection(on != 0);
    return S_OK;
}

HRESULT PsiParserInterfaces::IsPatReady(LONG* ready)
{
    return Out(ready, Collector().Programs().PatReady() ? 1 : 0);
}

HRESULT PsiParserInterfaces::IsPmtReady(LONG* ready)
{
    return Out(ready, Collector().Programs().PmtReady() ? 1 : 0);
}

// ---- IEpgEventInfo ------------------------------------------------------------------

HRESULT PsiParserInterfaces::GetEpgServiceCount(LONG* count)
{
    return Out(count, static_cast<LONG>(Collector().Events().ServiceCount()));
}

HRESULT PsiParserInterfaces::GetEpgServiceId(LONG index, LONG* serviceId)
{
    const auto i = IndexOf(index, 1);
    const auto id = i ? Collector().Events().ServiceIdAt(*i) : std::nullopt;
    return id ? Out(serviceId, *id) : Missing(serviceId);
}

// Needs no collector and cannot fail. The BCD bytes are copied without decoding: low start bytes
// 0x194530 give hour 0x19 (25 as an integer), minute 0x45 and second 0x30.
void PsiParserInterfaces::FillRecord(const psi::EventInfo& event, EPGEventRecord& record)
{
    // Clears the whole record first, so bytes the later steps do not write cannot carry over the
    // caller's old contents.
    std::memset(&record, 0, sizeof record);
    const auto date = psi::DateFromMjd(static_cast<std::uint16_t>(event.startField >> kMjdShift));
    record.year = date.year;
    record.month = date.month;
    record.day = date.day;
    record.hour = static_cast<std::int32_t>((event.startField >> kBcdHourShift) & kByteMask);
    record.minute = static_cast<std::int32_t>((event.startField >> kBcdMinuteShift) & kByteMask);
    record.second = static_cast<std::int32_t>(event.startField & kByteMask);
    record.eventId = event.eventId;
    record.serviceId = event.serviceId;
    record.tableId = event.tableId;
    // For example, running status 4 with the flag set gives 4 << 1 | 1 = 9.
    record.status = (event.runningStatus << 1) | (event.freeCaMode ? 1 : 0);
    record.durationHours = static_cast<std::int32_t>((event.durationField >> kBcdHourShift) & kByteMask);
    record.durationMinutes = static_cast<std::int32_t>((event.durationField >> kBcdMinuteShift) & kByteMask);
    record.durationSeconds = static_cast<std::int32_t>(event.durationField & kByteMask);
    record.content = event.content;
    platform::text::CopyToField(record.name, sizeof record.name, event.name);
    platform::text::CopyToField(record.shortText, sizeof record.shortText, event.shortText);
    platform::text::CopyToField(record.extendedText, sizeof record.extendedText, event.extendedText);
}

HRESULT PsiParserInterfaces::GetEvent(EPGEventRecord* record, LONG e, LONG t, LONG serviceId)
{
    if (!record)
        return E_POINTER;
    const auto sid = ProgramNumberOf(serviceId);
    const auto ei = IndexOf(e, 1);
    const auto ti = IndexOf(t, 1);
    // The collector takes the table before the event, the reverse of this method's parameter
    // order. If the lookup fails, the record is left as the caller passed it.
    const auto event = sid && ei && ti ? Collector().Events().EventAt(*sid, *ti, *ei) : std::nullopt;
    if (!event)
        return E_INVALIDARG;
    FillRecord(*event, *record);
    return S_OK;
}

// An out-of-range service id is not an error here: it counts as 0 tables with S_OK. GetEventCount
// treats a bad service or table the same way.
HRESULT PsiParserInterfaces::GetTableCount(LONG* count, LONG serviceId)
{
    const auto sid = ProgramNumberOf(serviceId);
    return Out(count, sid ? static_cast<LONG>(Collector().Events().TableCount(*sid)) : 0);
}

HRESULT PsiParserInterfaces::GetEventCount(LONG* count, LONG t, LONG serviceId)
{
    const auto sid = ProgramNumberOf(serviceId);
    const auto ti = IndexOf(t, 1);
    return Out(count, sid && ti ? static_cast<LONG>(Collector().Events().EventCount(*sid, *ti)) : 0);
}

// Both arguments are checked before anything changes, so a refused call never discards collected
// events.
HRESULT PsiParserInterfaces::CollectEventInformation(LONG request, SiCompletion done)
{
    if (request != kCollect && request != kCollectAfresh)
        return E_INVALIDARG;
    if (!done)
        return E_POINTER;
    // The reset must precede the request, so that collection for `done` begins with the old events
    // already dropped.
    if (request == kCollectAfresh)
        Collector().Events().Reset();
    Collector().Events().CollectEvents(std::move(done));
    return S_OK;
}

HRESULT PsiParserInterfaces::GetStreamTime(StreamTimeRecord* time)
{
    if (!time)
        return E_POINTER;
    // Zeroed before the time is asked for, so a caller that gets E_FAIL because no time is known
    // sees zeros.
    std::memset(time, 0, sizeof *time);
    const auto utc = Collector().Events().StreamTimeUtc();
    if (!utc)
        return E_FAIL;
    // Rounds down for times before 1970, where plain division would round towards zero. With 86400
    // seconds a day, -1 gives day -1 and second 86399 (23:59:59) instead of day 0 and second -1.
    const std::int64_t days = *utc >= 0 ? *utc / psi::kSecondsPerDay : (*utc - psi::kSecondsPerDay + 1) / psi::kSecondsPerDay;
    const std::int64_t secondOfDay = *utc - days * psi::kSecondsPerDay;
    const auto date = psi::DateFromMjd(static_cast<std::uint16_t>(days + psi::kMjdOfUnixEpoch));
    // Packs two decimal digits, so it holds for 0 to 99: 45 becomes 4 << 4 | 5 = 0x45.
    auto bcd = [](std::int64_t v) { return static_cast<std::int32_t>(((v / kDecimalBase) << kBcdDigitBits) | (v % kDecimalBase)); };
    time->year = date.year;
    time->month = date.month;
    time->day = date.day;
    time->hour = bcd(secondOfDay / kSecondsPerHour);
    // The second use of the constant 60 is minutes per hour. Second 45296 of the day gives hour
    // 12, minute 754 % 60 = 34 and second 56, stored as 0x12, 0x34 and 0x56.
    time->minute = bcd(secondOfDay / kSecondsPerMinute % kSecondsPerMinute);
    time->second = bcd(secondOfDay % kSecondsPerMinute);
    time->weekday = date.weekday;
    return S_OK;
}

HRESULT PsiParserInterfaces::CollectTimeAndDate(LONG request, SiCompletion done)
{
    // Only kCollect is accepted; kCollectAfresh is refused, even with a valid completion.
    if (request != kCollect)
        return E_INVALIDARG;
    if (!done)
        return E_POINTER;
    Collector().Events().CollectTime(std::move(done));
    return S_OK;
}

}  // namespace platform::outside
