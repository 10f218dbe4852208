/*
 * Feeds PSI/SI sections from a demultiplexer pin into a collector and keeps that pin's PID map in
 * step with the programs found. Connecting hands the upstream pin to the filter, which maps the
 * fixed SI PIDs and remembers the map. Each non-empty sample then goes from the input pin to the
 * collector, and when that reports a changed PAT the PMT PIDs are mapped anew. The map and the
 * list of mapped PIDs are shared between connecting and streaming, so mapLock_ guards both.
 */
#include "platform/outside/filters/PsiParserFilter.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/FilterSupport.h"

#include <algorithm>
#include <array>

namespace platform::outside {

namespace {

// The tables the parser always wants: PAT, SDT (and BAT), EIT, TDT and TOT.
constexpr std::array<ULONG, 4> kSiPids = {psi::kPidPat, psi::kPidSdt, psi::kPidEit, psi::kPidTdt};

// A type that leaves its subtype open is taken too; MEDIASUBTYPE_None and GUID_NULL are different
// GUIDs, so each needs its own test.
bool IsSections(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_MPEG2_SECTIONS &&
           (mt.subtype == MEDIASUBTYPE_DVB_SI || mt.subtype == MEDIASUBTYPE_MPEG2DATA || mt.subtype == MEDIASUBTYPE_None ||
            mt.subtype == GUID_NULL);
}

}  // namespace

// ---- Input pin -------------------------------------------------------------------------------

PsiParserInputPin::PsiParserInputPin(PsiParserFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("PSI parser input", filter, lock, result, "Input"), parser_(filter)
{
}

HRESULT PsiParserInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return IsSections(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PsiParserInputPin::GetMediaType(int position, CMediaType* type)
{
    // Compared with S_OK rather than tested with FAILED, so that a success code other than S_OK
    // also returns before the type is written.
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = CMediaType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, FORMAT_None);
    type->SetVariableSize();
    return S_OK;
}

HRESULT PsiParserInputPin::CompleteConnect(IPin* receivePin)
{
    // The PIDs are mapped only once the base class has accepted the connection; a refused one
    // leaves the filter's map as it was.
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    parser_->Connected(receivePin);
    return S_OK;
}

HRESULT PsiParserInputPin::BreakConnect()
{
    parser_->Disconnected();
    return CBaseInputPin::BreakConnect();
}

HRESULT PsiParserInputPin::Receive(IMediaSample* sample)
{
    // While the pin flushes, the base class answers S_FALSE; such a sample is handed back unread.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    // An empty sample is accepted and skipped, so the collector sees no section of zero length.
    const LONG length = sample->GetActualDataLength();
    if (length > 0)
        parser_->OnSection(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
    return S_OK;
}

// ---- The filter ---------------------------------------------------------------------------------

HRESULT PsiParserFilter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<PsiParserFilter>(iid, object);
}

PsiParserFilter::PsiParserFilter() : CBaseFilter(kNamePsiParser, &filterLock_, kClsidPsiParser)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<PsiParserInputPin>(this, &filterLock_, &hr);
}

PsiParserFilter::~PsiParserFilter() = default;

HRESULT PsiParserFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IPsiTableInfo::kIid)
        return GetInterface(static_cast<IPsiTableInfo*>(this), object);
    if (iid == IEpgEventInfo::kIid)
        return GetInterface(static_cast<IEpgEventInfo*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* PsiParserFilter::GetPin(int index)
{
    return index == 0 ? input_.get() : nullptr;
}

void PsiParserFilter::Connected(IPin* upstream)
{
    ComPtr<IMPEG2PIDMap> map;
    // A peer without the interface is no error: the connection stands, and with pidMap_ null
    // UpdatePmtMapping returns early.
    if (!upstream || FAILED(upstream->QueryInterface(IID_PPV_ARGS(&map))) || !map) {
        platform::DebugPrintf("%s: the upstream pin maps no PIDs; it must deliver the SI sections itself", kNamePsiParser);
        return;
    }
    // MapPID takes a pointer to non-const PIDs, so it gets a copy of the constant table.
    std::array<ULONG, kSiPids.size()> pids = kSiPids;
    const HRESULT hr = map->MapPID(static_cast<ULONG>(pids.size()), pids.data(), MEDIA_MPEG2_PSI);
    // A failure is only logged. The map is still kept, so PMT PIDs are tried later.
    if (FAILED(hr))
        platform::DebugPrintf("%s: mapping the SI PIDs failed (%s)", kNamePsiParser, dshow::HresultName(hr).c_str());
    std::scoped_lock lock(mapLock_);
    pidMap_ = map;
    // With an empty list, the next update counts every wanted PMT PID as added.
    mappedPmtPids_.clear();
}

void PsiParserFilter::Disconnected()
{
    std::scoped_lock lock(mapLock_);
    pidMap_ = nullptr;
    mappedPmtPids_.clear();
}

void PsiParserFilter::OnSection(std::span<const std::uint8_t> section)
{
    if (collector_.Feed(section) == psi::SiCollector::FeedResult::PatChanged)
        UpdatePmtMapping();
}

void PsiParserFilter::UpdatePmtMapping()
{
    std::vector<ULONG> wanted;
    for (auto pid : collector_.Programs().PmtPids())
        wanted.push_back(pid);
    // Both set_difference and the comparison with the remembered list need ascending order. With
    // 0x100 and 0x200 mapped and 0x200 and 0x300 wanted, gone becomes 0x100 and added 0x300, while
    // 0x200 is left alone.
    std::sort(wanted.begin(), wanted.end());
    std::scoped_lock lock(mapLock_);
    if (!pidMap_ || wanted == mappedPmtPids_)
        return;
    std::vector<ULONG> gone;
    std::set_difference(mappedPmtPids_.begin(), mappedPmtPids_.end(), wanted.begin(), wanted.end(), std::back_inserter(gone));
    std::vector<ULONG> added;
    std::set_difference(wanted.begin(), wanted.end(), mappedPmtPids_.begin(), mappedPmtPids_.end(), std::back_inserter(added));
    // A PMT on one of the fixed SI PIDs stays mapped.
    std::erase_if(gone, [](ULONG pid) { return std::find(kSiPids.begin(), kSiPids.end(), pid) != kSiPids.end(); });
    if (!gone.empty())
        pidMap_->UnmapPID(static_cast<ULONG>(gone.size()), gone.data());
    if (!added.empty())
        pidMap_->MapPID(static_cast<ULONG>(added.size()), added.data(), MEDIA_MPEG2_PSI);
    mappedPmtPids_ = std::move(wanted);
}

}  // namespace platform::outside
