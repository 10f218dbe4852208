/*
 * Keeps filter registrations in two places, the registry and an in-memory list of built-in
 * filters, and answers lookups from both. Setup tables go through EncodeFilterData into one byte
 * layout, and DecodeFilterData turns that layout back into RegisteredFilter records, for built-ins
 * as well as for registry entries. The built-in list is shared state behind one mutex, and lookups
 * copy records out of it under that lock. FiltersForConnect builds on the category listing, then
 * filters and sorts. The file source functions at the end use registry keys of their own and touch
 * neither the list nor the byte layout.
 */
#include "platform/dshow/FilterRegistration.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

namespace dshow {

namespace {

using platform::RegKey;
using platform::RegRoot;

// FilterData: "PVFD", version, merit, pin count; per pin: flags, name length and UTF-8
// name, type count, and 32 bytes per type (major, minor). All words little-endian.
constexpr BYTE kFilterDataMagic[4] = {'P', 'V', 'F', 'D'};
// DecodeFilterData accepts exactly this number, so raising it makes entries already in a registry
// unreadable unless the decoder also learns the old layout.
constexpr DWORD kFilterDataVersion = 1;
// These bits are stored in the registry, so existing entries are misread if a value changes.
constexpr DWORD kPinRendered = 0x1;
constexpr DWORD kPinOutput = 0x2;
constexpr DWORD kPinZero = 0x4;
constexpr DWORD kPinMany = 0x8;
constexpr std::size_t kGuidBytes = 16;
// Bounds for reading a registration back: nothing a real filter needs comes near them.
constexpr DWORD kMaxPins = 256;
constexpr DWORD kMaxTypesPerPin = 256;
constexpr DWORD kMaxPinNameBytes = 1024;

const char* const kInstanceKey = "Instance";
const char* const kExtensionsKey = "Media Type\\Extensions";
const char* const kPatternsKey = "Media Type\\Patterns";
const char* const kSourceFilterValue = "Source Filter";

class Writer {
public:
    // Shifting instead of copying memory fixes the byte order whatever the host: 0x00600000 is
    // stored as 00 00 60 00.
    void Dword(DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    // Goes field by field because Data1 to Data3 are integers with a byte order, while Data4 is
    // already a plain byte array. The result is 16 bytes, which Reader::Guid expects.
    void Guid(const GUID& g)
    {
        Dword(g.Data1);
        bytes.push_back(static_cast<BYTE>(g.Data2));
        bytes.push_back(static_cast<BYTE>(g.Data2 >> 8));
        bytes.push_back(static_cast<BYTE>(g.Data3));
        bytes.push_back(static_cast<BYTE>(g.Data3 >> 8));
        bytes.insert(bytes.end(), g.Data4, g.Data4 + 8);
    }
    void Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<BYTE> bytes;
};

// Cursor over a view of the bytes; the caller's buffer must outlive it. Each read checks the
// remaining length first and moves pos_ only on success, so pos_ never passes the end and the
// unsigned subtraction size minus pos_ cannot wrap.
class Reader {
public:
    explicit Reader(std::span<const BYTE> data) : data_(data) {}
    bool Dword(DWORD& v)
    {
        if (data_.size() - pos_ < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= DWORD(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Guid(GUID& g)
    {
        if (data_.size() - pos_ < kGuidBytes)
            return false;
        DWORD d1 = 0;
        // The result can be ignored because 16 bytes are known to be there. The call moves pos_ by
        // 4, so the offsets below count from Data2 and the final step is 12.
        Dword(d1);
        g.Data1 = d1;
        g.Data2 = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
        g.Data3 = static_cast<WORD>(data_[pos_ + 2] | (data_[pos_ + 3] << 8));
        std::memcpy(g.Data4, &data_[pos_ + 4], 8);
        pos_ += 12;
        return true;
    }
    bool Bytes(std::string& out, std::size_t n)
    {
        if (data_.size() - pos_ < n)
            return false;
        out.assign(reinterpret_cast<const char*>(&data_[pos_]), n);
        pos_ += n;
        return true;
    }
    // Has to be the first read, since it compares at the start of the data and sets pos_ to an
    // absolute position.
    bool Magic()
    {
        if (data_.size() < sizeof(kFilterDataMagic) || std::memcmp(data_.data(), kFilterDataMagic, 4) != 0)
            return false;
        pos_ = sizeof(kFilterDataMagic);
        return true;
    }

private:
    std::span<const BYTE> data_;
    std::size_t pos_ = 0;
};

// A function-local static is constructed on first use, so built-in filters can register from other
// files' static initialisers, whatever order those run in. Builtins() relies on the same rule.
std::mutex& BuiltinLock()
{
    static std::mutex lock;
    return lock;
}

// Hold BuiltinLock() for as long as the returned reference, or an element in it, is in use.
std::vector<RegisteredFilter>& Builtins()
{
    static std::vector<RegisteredFilter> filters;
    return filters;
}

// Encodes and decodes the setup table rather than copying fields, so a built-in pin gets the same
// treatment as one read from the registry, for instance a null type pointer becoming GUID_NULL.
// setup.clsid must not be null.
RegisteredFilter FromSetup(const FilterSetup& setup)
{
    RegisteredFilter f;
    f.clsid = *setup.clsid;
    f.category = setup.category ? *setup.category : CLSID_LegacyAmFilterCategory;
    f.name = setup.name ? setup.name : "";
    const std::vector<BYTE> data = EncodeFilterData(setup.merit, setup.pinCount, setup.pins);
    DecodeFilterData(data, f);
    return f;
}

std::string InstancePath(const CLSID& category)
{
    return "CLSID\\" + GuidToString(category) + "\\" + kInstanceKey;
}

std::optional<RegisteredFilter> ReadRegistration(const CLSID& category, const std::string& instance)
{
    RegKey key;
    if (key.Open(RegRoot::ClassesRoot, InstancePath(category) + "\\" + instance) != ERROR_SUCCESS)
        return std::nullopt;
    RegisteredFilter f;
    f.category = category;
    const auto clsidText = key.QueryString("CLSID");
    // The key name stands in only when the CLSID value is absent. A value that is present but does
    // not parse rejects the whole entry.
    const auto clsid = ParseGuid(clsidText ? *clsidText : instance);
    if (!clsid)
        return std::nullopt;
    f.clsid = *clsid;
    f.name = key.QueryString("FriendlyName").value_or("");
    if (const auto data = key.QueryBinary("FilterData")) {
        // An unreadable value does not drop the filter: it can still be found by class id, but
        // with merit 0 and no pins, so FiltersForConnect passes it over.
        if (!DecodeFilterData(*data, f))
            platform::OutputDebugString("Filter registration " + instance + ": FilterData not readable, ignored");
    }
    return f;
}

}  // namespace

// One pin named "Input" with one type takes 65 bytes: 16 for magic, version, merit and pin count,
// then 4 flags, 4 name length, 5 name, 4 type count and 32 for the type pair.
std::vector<BYTE> EncodeFilterData(DWORD merit, UINT pinCount, const REGFILTERPINS* pins)
{
    Writer w;
    w.Raw(kFilterDataMagic, sizeof(kFilterDataMagic));
    w.Dword(kFilterDataVersion);
    w.Dword(merit);
    // A null array is written as zero pins, and the loop below tests the same pointer, so the
    // count always agrees with the pins that follow.
    w.Dword(pins ? pinCount : 0);
    for (UINT i = 0; pins && i < pinCount; ++i) {
        const REGFILTERPINS& p = pins[i];
        DWORD flags = 0;
        flags |= p.bRendered ? kPinRendered : 0;
        flags |= p.bOutput ? kPinOutput : 0;
        flags |= p.bZero ? kPinZero : 0;
        flags |= p.bMany ? kPinMany : 0;
        w.Dword(flags);
        const std::string name = p.strName ? p.strName : "";
        w.Dword(static_cast<DWORD>(name.size()));
        w.Raw(name.data(), name.size());
        const UINT types = p.lpMediaType ? p.nMediaTypes : 0;
        w.Dword(types);
        for (UINT t = 0; t < types; ++t) {
            const REGPINTYPES& type = p.lpMediaType[t];
            w.Guid(type.clsMajorType ? *type.clsMajorType : GUID_NULL);
            w.Guid(type.clsMinorType ? *type.clsMinorType : GUID_NULL);
        }
    }
    // A member of a local object is not moved implicitly on return; without std::move the buffer
    // would be copied.
    return std::move(w.bytes);
}

// The order of reads has to mirror EncodeFilterData exactly, as the layout has no field tags to
// resynchronise on.
bool DecodeFilterData(std::span<const BYTE> data, RegisteredFilter& filter)
{
    Reader r(data);
    DWORD version = 0;
    DWORD merit = 0;
    DWORD pinCount = 0;
    if (!r.Magic() || !r.Dword(version) || version != kFilterDataVersion || !r.Dword(merit) || !r.Dword(pinCount) ||
        pinCount > kMaxPins)
        return false;
    std::vector<RegisteredPin> pins;
    for (DWORD i = 0; i < pinCount; ++i) {
        RegisteredPin pin;
        DWORD flags = 0;
        DWORD nameBytes = 0;
        DWORD typeCount = 0;
        // Lengths and counts are checked against their bounds before use, so a corrupt count
        // cannot drive a huge allocation or a long loop.
        if (!r.Dword(flags) || !r.Dword(nameBytes) || nameBytes > kMaxPinNameBytes || !r.Bytes(pin.name, nameBytes) ||
            !r.Dword(typeCount) || typeCount > kMaxTypesPerPin)
            return false;
        pin.rendered = flags & kPinRendered;
        pin.output = flags & kPinOutput;
        pin.zero = flags & kPinZero;
        pin.many = flags & kPinMany;
        for (DWORD t = 0; t < typeCount; ++t) {
            RegisteredPinType type{};
            if (!r.Guid(type.major) || !r.Guid(type.minor))
                return false;
            pin.types.push_back(type);
        }
        pins.push_back(std::move(pin));
    }
    // The output is touched only after everything has parsed, so a failed decode leaves the
    // caller's merit and pins as they were.
    filter.merit = merit;
    filter.pins = std::move(pins);
    return true;
}

HRESULT RegisterFilter(const FilterSetup& setup)
{
    if (!setup.clsid)
        return E_POINTER;
    const CLSID category = setup.category ? *setup.category : CLSID_LegacyAmFilterCategory;
    RegKey key;
    // The instance key is named after the class id, so registering the same filter again in a
    // category overwrites its values instead of adding a second entry.
    if (key.Create(RegRoot::ClassesRoot, InstancePath(category) + "\\" + GuidToString(*setup.clsid)) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    const std::vector<BYTE> data = EncodeFilterData(setup.merit, setup.pinCount, setup.pins);
    if (key.SetString("FriendlyName", setup.name ? setup.name : "") != ERROR_SUCCESS ||
        key.SetString("CLSID", GuidToString(*setup.clsid)) != ERROR_SUCCESS ||
        key.SetBinary("FilterData", data) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

// An entry that is not there gives S_FALSE, which is a success code, so unregistering twice does
// not count as a failure.
HRESULT UnregisterFilter(REFCLSID clsid, const CLSID* category)
{
    const CLSID cat = category ? *category : CLSID_LegacyAmFilterCategory;
    RegKey instances;
    if (instances.Open(RegRoot::ClassesRoot, InstancePath(cat)) != ERROR_SUCCESS)
        return S_FALSE;
    return instances.DeleteSubKeyTree(GuidToString(clsid)) == ERROR_SUCCESS ? S_OK : S_FALSE;
}

void RegisterBuiltinFilter(const FilterSetup& setup, ClassFactoryCreator create)
{
    // Unlike RegisterFilter, this dereferences setup.clsid without a check; callers must supply
    // it.
    RegisterBuiltinClass(*setup.clsid, create, setup.name);
    RegisteredFilter f = FromSetup(setup);
    f.builtin = true;
    std::scoped_lock lock(BuiltinLock());
    auto& builtins = Builtins();
    // A repeated registration replaces the earlier one. The same class id under another category
    // is a separate entry and stays.
    std::erase_if(builtins, [&](const RegisteredFilter& b) { return b.clsid == f.clsid && b.category == f.category; });
    builtins.push_back(std::move(f));
}

HRESULT RegisterFilterServer(std::span<const com::ClassEntry> classes, std::span<const FilterSetup> filters,
                             const std::string& libraryPath)
{
    HRESULT hr = com::RegisterClasses(classes, libraryPath);
    if (FAILED(hr))
        return hr;
    // Filters follow only once the classes are registered, and the first failure ends the loop and
    // is returned.
    for (const auto& f : filters) {
        hr = RegisterFilter(f);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterFilterServer(std::span<const com::ClassEntry> classes, std::span<const FilterSetup> filters)
{
    // Results of single filters are dropped so that one missing entry does not stop the rest; the
    // return value speaks for the COM classes alone.
    for (const auto& f : filters)
        if (f.clsid)
            UnregisterFilter(*f.clsid, f.category);
    return com::UnregisterClasses(classes);
}

std::optional<RegisteredFilter> FindRegisteredFilter(REFCLSID clsid, const CLSID* category)
{
    {
        // The inner scope releases the lock before the slower registry reads. The match is
        // returned as a copy, so it stays valid when the list changes later.
        std::scoped_lock lock(BuiltinLock());
        for (const auto& b : Builtins())
            if (b.clsid == clsid && (!category || b.category == *category))
                return b;
    }
    if (category)
        return ReadRegistration(*category, GuidToString(clsid));
    // Without a category: the usual one first, then every category that has instances.
    if (auto f = ReadRegistration(CLSID_LegacyAmFilterCategory, GuidToString(clsid)))
        return f;
    RegKey classes;
    if (classes.Open(RegRoot::ClassesRoot, "CLSID") != ERROR_SUCCESS)
        return std::nullopt;
    for (const auto& name : classes.SubKeyNames()) {
        // Subkeys of CLSID are mostly plain classes; those without a matching Instance entry
        // simply fail to open in ReadRegistration and the search goes on.
        const auto cat = ParseGuid(name);
        if (!cat)
            continue;
        if (auto f = ReadRegistration(*cat, GuidToString(clsid)))
            return f;
    }
    return std::nullopt;
}

std::vector<RegisteredFilter> RegisteredFiltersInCategory(REFCLSID category)
{
    std::vector<RegisteredFilter> out;
    {
        std::scoped_lock lock(BuiltinLock());
        for (const auto& b : Builtins())
            if (b.category == category)
                out.push_back(b);
    }
    RegKey instances;
    if (instances.Open(RegRoot::ClassesRoot, InstancePath(category)) == ERROR_SUCCESS) {
        for (const auto& name : instances.SubKeyNames()) {
            auto f = ReadRegistration(category, name);
            if (!f)
                continue;
            // Compares with everything collected so far, so a built-in filter hides a registry
            // entry of the same class id, and so does an earlier registry entry.
            const bool shadowed = std::any_of(out.begin(), out.end(), [&](const RegisteredFilter& b) { return b.clsid == f->clsid; });
            if (!shadowed)
                out.push_back(std::move(*f));
        }
    }
    return out;
}

bool PinTypeMatches(const RegisteredPinType& registered, const GUID& major, const GUID& minor)
{
    const bool majorOk = registered.major == GUID_NULL || major == GUID_NULL || registered.major == major;
    const bool minorOk = registered.minor == GUID_NULL || minor == GUID_NULL || registered.minor == minor;
    return majorOk && minorOk;
}

namespace {
// With no types given, having an input pin is enough. Otherwise one registered type of one input
// pin must match one offered type, so an input pin registered without types matches nothing.
bool TakesAnyOf(const RegisteredFilter& f, std::span<const AM_MEDIA_TYPE> types)
{
    return std::any_of(f.pins.begin(), f.pins.end(), [&](const RegisteredPin& pin) {
        if (pin.output)
            return false;
        if (types.empty())
            return true;
        return std::any_of(pin.types.begin(), pin.types.end(), [&](const RegisteredPinType& t) {
            return std::any_of(types.begin(), types.end(),
                               [&](const AM_MEDIA_TYPE& mt) { return PinTypeMatches(t, mt.majortype, mt.subtype); });
        });
    });
}
}  // namespace

std::vector<RegisteredFilter> FiltersForConnect(std::span<const AM_MEDIA_TYPE> types, DWORD minMerit)
{
    const auto usable = [&](const RegisteredFilter& f) {
        return f.merit > MERIT_DO_NOT_USE && f.merit >= minMerit && TakesAnyOf(f, types);
    };
    std::vector<RegisteredFilter> candidates;
    // This call takes and releases BuiltinLock() itself. It must finish before the lock below is
    // taken, because std::mutex cannot be locked twice by one thread.
    for (auto& f : RegisteredFiltersInCategory(CLSID_LegacyAmFilterCategory))
        if (usable(f))
            candidates.push_back(std::move(f));
    // Built-in filters of other categories (the audio renderer, the video renderers)
    // take part as well.
    {
        std::scoped_lock lock(BuiltinLock());
        for (const auto& b : Builtins()) {
            // The list also holds the built-ins of the legacy category, which the first loop has
            // already handled; the class id test keeps them from appearing twice.
            const bool known = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const RegisteredFilter& c) { return c.clsid == b.clsid; });
            if (!known && usable(b))
                candidates.push_back(b);
        }
    }
    // Stable sorting keeps the gathering order among equal merits: legacy built-ins, then registry
    // filters, then built-ins of other categories.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
    return candidates;
}

// ---- Sources for RenderFile -------------------------------------------------------------------

HRESULT RegisterFileSource(std::string_view extension, REFCLSID source)
{
    std::string ext(extension);
    if (ext.empty())
        return E_INVALIDARG;
    // Both "AVI" and ".avi" end up as the key ".avi", the dotted lower-case form that
    // FindFileSource looks up.
    if (ext.front() != '.')
        ext.insert(ext.begin(), '.');
    RegKey key;
    if (key.Create(RegRoot::ClassesRoot, std::string(kExtensionsKey) + "\\" + platform::text::ToLowerAscii(ext)) !=
        ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return key.SetString(kSourceFilterValue, GuidToString(source)) == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterFileSourcePattern(std::string_view name, DWORD offset, std::span<const BYTE> bytes, REFCLSID source)
{
    // A backslash separates key levels, so such a name would create a nested key that the pattern
    // loop in FindFileSource does not see as one entry.
    if (name.empty() || bytes.empty() || name.find('\\') != std::string_view::npos)
        return E_INVALIDARG;
    RegKey key;
    if (key.Create(RegRoot::ClassesRoot, std::string(kPatternsKey) + "\\" + std::string(name)) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (key.SetDword("Offset", offset) != ERROR_SUCCESS || key.SetBinary("Bytes", bytes) != ERROR_SUCCESS ||
        key.SetString(kSourceFilterValue, GuidToString(source)) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

std::optional<CLSID> FindFileSource(std::string_view programPath)
{
    const std::string fileName = platform::paths::FileNamePart(programPath);
    const auto dot = fileName.rfind('.');
    // Needs at least one character after the last dot: "clip.avi" gives ".avi", while "clip." goes
    // straight to the patterns.
    if (dot != std::string::npos && dot + 1 < fileName.size()) {
        RegKey key;
        const std::string ext = platform::text::ToLowerAscii(fileName.substr(dot));
        if (key.Open(RegRoot::ClassesRoot, std::string(kExtensionsKey) + "\\" + ext) == ERROR_SUCCESS) {
            // A usable extension entry decides without opening the file. If the value is missing
            // or does not parse, control falls through to the patterns.
            if (auto text = key.QueryString(kSourceFilterValue))
                if (auto clsid = ParseGuid(*text))
                    return clsid;
        }
    }
    RegKey patterns;
    if (patterns.Open(RegRoot::ClassesRoot, kPatternsKey) != ERROR_SUCCESS)
        return std::nullopt;
    std::ifstream file(platform::paths::Resolve(programPath), std::ios::binary);
    if (!file)
        return std::nullopt;
    for (const auto& name : patterns.SubKeyNames()) {
        RegKey key;
        if (key.Open(patterns, name) != ERROR_SUCCESS)
            continue;
        const auto offset = key.QueryDword("Offset");
        const auto bytes = key.QueryBinary("Bytes");
        const auto text = key.QueryString(kSourceFilterValue);
        const auto clsid = text ? ParseGuid(*text) : std::nullopt;
        // Tests whether Offset exists, not its value, so offset 0 is valid. Empty bytes are
        // skipped because they would equal an empty read and match every file.
        if (!offset || !bytes || bytes->empty() || !clsid)
            continue;
        std::vector<BYTE> head(bytes->size());
        // A short read leaves the stream failed, and seekg does nothing on a failed stream. With a
        // 10-byte file, a 4-byte pattern at offset 8 reads only 2 bytes; without the clear, every
        // later pattern would fail too.
        file.clear();
        file.seekg(static_cast<std::streamoff>(*offset));
        if (!file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
            continue;
        // The first match in subkey order wins, so overlapping patterns are not ranked by length.
        if (head == *bytes)
            return clsid;
    }
    return std::nullopt;
}

}  // namespace dshow
