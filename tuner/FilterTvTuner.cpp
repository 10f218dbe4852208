/*
 * Drives a TV tuner and its sound through the driver's own DirectShow filters. BuildTunerGraph
 * turns a path into a pair of friendly names, FindFilterByName walks a device category for each
 * name, and the two filters found go into the object's graph. Init takes the audio interface from
 * the audio filter, so it has to follow a successful build; the audio methods then work on that
 * interface. The inner tuner control writes frequency and standard blocks to the driver's property
 * set. It reaches the driver through the owner's m_pTvTuner, so its calls return 0 before the
 * build and after TearDown.
 */
#include "tuner/FilterTvTuner.h"

#include "platform/core/Text.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Uuids.h"
#include "platform/ks/KsDevices.h"
#include "platform/ui/MessageBox.h"

#include <cstring>
#include <mutex>

namespace {

constexpr TunerFilterNames kMiniBoxNames = {"MiniBox TvTuner", "MiniBox TvAudio"};
constexpr TunerFilterNames kUsbBoxNames = {"M9205 TvTuner", "M9205 TvAudio"};
constexpr TunerFilterNames kBdaNames = {"713x BDA Analog TV Tuner", "713x BDA Analog TV Audio"};

// The second box's names that the first box's also find.
struct NameAlias {
    const char* wanted;
    const char* alsoMatches;
};
constexpr NameAlias kAliases[] = {{"M9205 TvTuner", "TVBOX TvTuner"}, {"M9205 TvAudio", "TVBOX TvAudio"}};

struct KsStandard {
    int standard;
    DWORD number;
};
// Matched by equality, not bit by bit: TVSTD_I gives 8, while a value equal to no entry gives
// kKsStandardOther.
constexpr KsStandard kKsStandards[] = {{TVSTD_B, 4}, {TVSTD_GH, 6}, {TVSTD_I, 8}, {TVSTD_DK, 5}, {TVSTD_L, 18}, {TVSTD_L1, 19}};
constexpr DWORD kKsStandardOther = 1;

// The one country whose tuner also needs a second code.
constexpr int kCountryWithSecondCode = 54;
constexpr int kSecondCountryCode = 591;

// Called by both BuildTunerGraph and the static FindFilterByName, because the latter can be used
// without an object; the once flag keeps the registration from running twice.
void EnsureSystemComponents()
{
    static std::once_flag once;
    std::call_once(once, [] { ks::RegisterKsDevices(); });
}

// The aliases work one way only. A search for "M9205 TvTuner" accepts a device called "TVBOX
// TvTuner", but a search for "TVBOX TvTuner" does not accept "M9205 TvTuner".
bool NameMatches(const std::string& friendlyName, const char* wanted)
{
    if (platform::text::EqualsNoCase(friendlyName, wanted))
        return true;
    for (const auto& a : kAliases)
        if (platform::text::EqualsNoCase(wanted, a.wanted) && platform::text::EqualsNoCase(friendlyName, a.alsoMatches))
            return true;
    return false;
}

void Box(const char* text)
{
    platform::ui::MessageBox(nullptr, text, "", MB_OK);
}

}  // namespace

const TunerFilterNames* TunerFilterNamesOfPath(LONG path)
{
    switch (path) {
    case kTunerPathMiniUsbBox:
        return &kMiniBoxNames;
    case kTunerPathUsbTvBox:
        return &kUsbBoxNames;
    case kTunerPath713xBda:
        return &kBdaNames;
    default:
        return nullptr;
    }
}

DWORD ModeBitsToKsStandard(int standard)
{
    for (const auto& s : kKsStandards)
        if (s.standard == standard)
            return s.number;
    return kKsStandardOther;
}

// Holds a reference to the object that owns it, so it cannot outlive the interfaces it borrows. It
// asks for the property set anew on each call and keeps no reference, which leaves TearDown
// nothing extra to release here.
class CFilterTvTuner::CInnerTuner final : public CTunerControl {
public:
    explicit CInnerTuner(CFilterTvTuner& owner) : owner_(owner) {}

    // Only the frequency is used; the other two arguments are ignored. The value travels in Hz as
    // a DWORD at kTunerBlockValueOffset, and the rest of the block stays zero. Success means
    // exactly S_OK, so another success code such as S_FALSE also returns 0.
    int Tune(int, unsigned frequencyHz, bool) override
    {
        ComPtr<IKsPropertySet> properties = PropertySet();
        if (!properties)
            return 0;
        BYTE instance[kTunerFrequencyBlockBytes] = {};
        BYTE block[kTunerFrequencyBlockBytes] = {};
        const DWORD hz = frequencyHz;
        std::memcpy(block + kTunerBlockValueOffset, &hz, sizeof hz);
        return properties->Set(PROPSETID_TUNER, KSPROPERTY_TUNER_FREQUENCY, instance, sizeof instance, block, sizeof block) == S_OK
                   ? 1
                   : 0;
    }
    // The return value reflects only the standard; the country is sent whatever the property set
    // answered, and its results are not checked.
    int SetStandard(int standard) override
    {
        ComPtr<IKsPropertySet> properties = PropertySet();
        if (!properties)
            return 0;
        BYTE block[kTunerStandardBlockBytes] = {};
        const DWORD number = ModeBitsToKsStandard(standard);
        std::memcpy(block + kTunerBlockValueOffset, &number, sizeof number);
        // The same block serves as instance data and as property data, unlike in Tune, which
        // passes a separate zeroed instance.
        const HRESULT hr = properties->Set(PROPSETID_TUNER, KSPROPERTY_TUNER_STANDARD, block, sizeof block, block, sizeof block);
        // The country is 0 without a country table or without a selected row.
        const int country = owner_.m_pCountries ? owner_.m_pCountries->GetDiallingCode() : 0;
        owner_.m_pTvTuner->put_CountryCode(country);
        // Dialling code 54 is sent first and 591 directly after it; other countries get a single
        // call.
        if (country == kCountryWithSecondCode)
            owner_.m_pTvTuner->put_CountryCode(kSecondCountryCode);
        return hr == S_OK ? 1 : 0;
    }
    int SetPower(bool) override { return 0; }

private:
    ComPtr<IKsPropertySet> PropertySet()
    {
        if (!owner_.m_pTvTuner)
            return nullptr;
        return owner_.m_pTvTuner.As<IKsPropertySet>();
    }
    CFilterTvTuner& owner_;
};

// The inner control receives *this while the other members are not yet constructed, so its
// constructor may store the reference but must not use it. The country table is borrowed and is
// not released here.
CFilterTvTuner::CFilterTvTuner(CCountryTable* countries)
    : m_pTuner(std::make_unique<CInnerTuner>(*this)), m_pCountries(countries)
{
}

// The control exists from construction on and stays owned by this object; callers must not delete
// it.
CTunerControl* CFilterTvTuner::Tuner()
{
    return m_pTuner.get();
}

CFilterTvTuner::~CFilterTvTuner()
{
    // What TearDown released is null here: each reference goes once.
    m_pTvAudio = nullptr;
    m_pTvTuner = nullptr;
    m_pTunerFilter = nullptr;
    m_pAudioFilter = nullptr;
    m_pGraph = nullptr;
}

HRESULT CFilterTvTuner::FindFilterByName(REFCLSID category, const char* name, IBaseFilter** out)
{
    if (!out || !name)
        return E_POINTER;
    *out = nullptr;
    EnsureSystemComponents();
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = devices.CoCreateInstance(CLSID_SystemDeviceEnum);
    if (FAILED(hr)) {
        Box("Failed to create system enumerator");
        return hr;
    }
    ComPtr<IEnumMoniker> monikers;
    // An empty category is reported as S_FALSE with a null enumerator, which FAILED does not
    // catch; hence the separate pointer test below.
    hr = devices->CreateClassEnumerator(category, &monikers, 0);
    if (FAILED(hr)) {
        Box("Failed to create class enumerator");
        return hr;
    }
    if (!monikers)
        return E_FAIL;  // an empty category
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        // A device whose properties cannot be opened is passed over, so one bad entry does not end
        // the search.
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) || !bag)
            continue;
        VARIANT value;
        VariantInit(&value);
        std::string friendlyName;
        if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
            friendlyName = BstrToUtf8(value.bstrVal);
        // The name has been copied by now; clearing frees the BSTR on every pass, including those
        // where the name does not match.
        VariantClear(&value);
        if (!NameMatches(friendlyName, name))
            continue;
        // The first matching device decides: when it does not bind, the search ends with an error
        // instead of trying a later device of the same name.
        hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
        if (FAILED(hr) || !*out) {
            Box("Error BindToObject");
            *out = nullptr;
            // A bind that reports success but delivers no filter becomes E_FAIL, so S_OK
            // guarantees a filter in *out.
            return FAILED(hr) ? hr : E_FAIL;
        }
        return S_OK;
    }
    return E_FAIL;  // no device of that name
}

HRESULT CFilterTvTuner::BuildTunerGraph(LONG path)
{
    EnsureSystemComponents();
    HRESULT hr = m_pGraph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL);
    if (FAILED(hr))
        return hr;
    const TunerFilterNames* names = TunerFilterNamesOfPath(path);
    if (!names)
        return E_INVALIDARG;
    // Both filters are found into locals first, so a missing audio device does not leave the
    // object holding just the tuner filter.
    ComPtr<IBaseFilter> tuner;
    ComPtr<IBaseFilter> audio;
    if (FAILED(hr = FindFilterByName(AM_KSCATEGORY_TVTUNER, names->tuner, &tuner)))
        return hr;
    if (FAILED(hr = FindFilterByName(AM_KSCATEGORY_TVAUDIO, names->audio, &audio)))
        return hr;
    m_pTunerFilter = tuner;
    m_pAudioFilter = audio;
    m_pTvTuner = tuner.As<IAMTVTuner>();
    if (!m_pTvTuner)
        return E_NOINTERFACE;
    if (FAILED(hr = m_pGraph->AddFilter(m_pTunerFilter.Get(), u"TVTuner")))
        return hr;
    return m_pGraph->AddFilter(m_pAudioFilter.Get(), u"TVAudio");
}

void CFilterTvTuner::TearDown()
{
    // The filters leave the graph while all three references are still held. The null checks let
    // this run after a partial build or a second time.
    if (m_pGraph) {
        if (m_pTunerFilter)
            m_pGraph->RemoveFilter(m_pTunerFilter.Get());
        if (m_pAudioFilter)
            m_pGraph->RemoveFilter(m_pAudioFilter.Get());
    }
    m_pTvTuner = nullptr;
    m_pTunerFilter = nullptr;
    m_pAudioFilter = nullptr;
    m_pGraph = nullptr;
}

// Returns 1 once there is an audio filter, even if that filter offers no IAMTVAudio; the audio
// methods therefore test m_pTvAudio themselves.
int CFilterTvTuner::Init()
{
    if (!m_pAudioFilter)
        return 0;
    m_pTvAudio = m_pAudioFilter.As<IAMTVAudio>();
    return 1;
}

int CFilterTvTuner::SetAudioFormat(int format)
{
    return m_pTvAudio && m_pTvAudio->put_TVAudioMode(format) == S_OK ? 1 : 0;
}

// FORMAT_MONO also stands for a missing interface or a failed query, so callers cannot tell these
// from real mono.
int CFilterTvTuner::GetAudioFormat()
{
    LONG mode = 0;
    if (!m_pTvAudio || FAILED(m_pTvAudio->get_TVAudioMode(&mode)))
        return FORMAT_MONO;
    return static_cast<int>(mode);
}

int CFilterTvTuner::IsSupportAudioFormat(int format)
{
    LONG modes = 0;
    if (!m_pTvAudio || FAILED(m_pTvAudio->GetAvailableTVAudioModes(&modes)))
        return 0;
    // One shared bit is enough: format 3 against modes 1 gives 1, and format 0 always gives 0.
    return (format & modes) != 0 ? 1 : 0;
}
