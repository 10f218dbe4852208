/*
 * Turns the JSON text of a board profile into a BoardProfile and a list of errors, each tied to
 * the path of the field it concerns. LoadProfileFile reads the text and hands it to ParseProfile
 * with the file's folder, and ParseProfile walks the sections through nested Readers that share
 * one error list, so a single pass gathers many errors instead of stopping at the first. Sets of
 * ids and references passed down from the enclosing section catch duplicates. Checks that cross
 * sections run last and only when the error list is still empty, because they rely on fields read
 * correctly. A profile that comes with errors may be partly filled, so callers must look at the
 * errors first.
 */
#include "platform/machine/ProfileLoader.h"

#include "platform/core/Text.h"
#include "platform/machine/AnalogFrontEnd.h"
#include "platform/machine/CaptureChip.h"
#include "platform/machine/DeviceCategories.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

namespace machine {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int kMaxSignalPercent = 100;
constexpr int kMaxSatellitePosition = 3;
// Used when a front end gives no toleranceKHz of its own; the system has to be known before one of
// the three can be picked.
constexpr std::uint32_t kDefaultToleranceKHzTerrestrial = 200;
constexpr std::uint32_t kDefaultToleranceKHzCable = 200;
constexpr std::uint32_t kDefaultToleranceKHzSatellite = 2000;
// The settle time may not be below the lock time, and this pair (200 and 600) keeps that rule when
// a profile sets neither.
constexpr int kDefaultLockMs = 200;
constexpr int kDefaultSettleMs = 600;
constexpr int kDefaultNoiseStrength = 8;
constexpr int kDefaultNoiseQuality = 10;
constexpr int kMaxNoiseQuality = 20;  // an unlocked tuner never reports more
constexpr int kMaxTimingMs = 10000;
constexpr unsigned kMaxEepromSize = 0x100;  // one sub-address byte
constexpr std::int64_t kMaxPllStepHz = 10'000'000;
constexpr unsigned kMaxSubAddress = 0xFFFF;
// Driver keys are written with four digits ("%04d"), and 9999 is the largest number that fits.
constexpr int kMaxDriverKeyInstance = 9999;

// Walks one JSON object, records the keys it reads and reports the rest as unknown.
class Reader {
public:
    // The JSON object and the error list are held by reference and must outlive the reader. Nested
    // readers are given the same list, so errors stand in the order in which the fields were read.
    Reader(const Json& object, std::string path, std::vector<ProfileError>& errors)
        : object_(object), path_(std::move(path)), errors_(errors)
    {
    }
    // A copy would keep its own record of the keys read, and Finish on either one would then
    // report keys read through the other as unknown.
    Reader(const Reader&) = delete;

    bool IsObject() const { return object_.is_object(); }
    // Inside "platform" the key "os" becomes "platform.os"; at the root, whose path is empty, the
    // key stands alone without a leading dot.
    std::string Field(std::string_view key) const { return path_.empty() ? std::string(key) : path_ + "." + std::string(key); }
    const std::string& Path() const { return path_; }

    void Error(std::string_view key, std::string message) { errors_.push_back({Field(key), std::move(message)}); }
    void ErrorHere(std::string message) { errors_.push_back({path_, std::move(message)}); }

    // The typed accessors all fetch their value through here. The key counts as seen even when it
    // is absent or turns out to have the wrong type, so Finish does not report it a second time. A
    // JSON null is treated like an absent key. The returned pointer leads into the parsed document
    // and lives as long as that does.
    const Json* Get(std::string_view key, bool required)
    {
        seen_.insert(std::string(key));
        if (!object_.is_object())
            return nullptr;
        auto it = object_.find(std::string(key));
        if (it == object_.end() || it->is_null()) {
            if (required)
                Error(key, "missing");
            return nullptr;
        }
        return &*it;
    }

    // An empty result means either absent or of the wrong type, with the error recorded in the
    // second case and, for a required key, in the first. Callers therefore just keep the field's
    // default when nothing comes back.
    std::optional<std::string> String(std::string_view key, bool required)
    {
        const Json* v = Get(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_string()) {
            Error(key, "must be a string");
            return std::nullopt;
        }
        return v->get<std::string>();
    }

    std::optional<bool> Bool(std::string_view key, bool required)
    {
        const Json* v = Get(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_boolean()) {
            Error(key, "must be true or false");
            return std::nullopt;
        }
        return v->get<bool>();
    }

    // A whole number, written as a JSON number or as a "0x..." text, within [lo, hi].
    std::optional<std::int64_t> Integer(std::string_view key, bool required, std::int64_t lo, std::int64_t hi)
    {
        const Json* v = Get(key, required);
        if (!v)
            return std::nullopt;
        // Tested ahead of the conversion so that a number such as 18446744073709551615 is reported
        // as out of range. ToInteger would also refuse it, but the message would then claim that
        // it is not a whole number.
        if (BeyondInt64(*v)) {
            Error(key, platform::text::Format("is out of range %lld..%lld", static_cast<long long>(lo),
                                              static_cast<long long>(hi)));
            return std::nullopt;
        }
        auto n = ToInteger(*v);
        if (!n) {
            Error(key, "must be a whole number (or a \"0x\" hexadecimal text)");
            return std::nullopt;
        }
        // Both bounds are inclusive. The casts to long long match the %lld in the format text,
        // whatever type std::int64_t is on the platform.
        if (*n < lo || *n > hi) {
            Error(key, platform::text::Format("%lld is out of range %lld..%lld", static_cast<long long>(*n),
                                              static_cast<long long>(lo), static_cast<long long>(hi)));
            return std::nullopt;
        }
        return n;
    }

    // Accepts fractions, with inclusive bounds. Unlike Integer it takes no hexadecimal text, since
    // a string is not a JSON number.
    std::optional<double> Number(std::string_view key, bool required, double lo, double hi)
    {
        const Json* v = Get(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_number()) {
            Error(key, "must be a number");
            return std::nullopt;
        }
        double d = v->get<double>();
        if (d < lo || d > hi) {
            Error(key, platform::text::Format("%g is out of range %g..%g", d, lo, hi));
            return std::nullopt;
        }
        return d;
    }

    // Calls `each` with a reader per element of an array of objects.
    void Objects(std::string_view key, bool required, const std::function<void(Reader&)>& each)
    {
        const Json* v = Get(key, required);
        if (!v)
            return;
        if (!v->is_array()) {
            Error(key, "must be a list");
            return;
        }
        for (size_t i = 0; i < v->size(); ++i) {
            // The index goes into the path, so the third element of "devices" reports its errors
            // under "devices[2]".
            Reader r((*v)[i], Field(key) + "[" + std::to_string(i) + "]", errors_);
            if (!r.IsObject()) {
                r.ErrorHere("must be an object");
                // A bad element is skipped and the loop goes on, which lets errors in later
                // elements show up in the same run.
                continue;
            }
            each(r);
            // Runs right after the callback, so the callback must have asked for every key it
            // knows by then, including those it will not use.
            r.Finish();
        }
    }

    // Entries that are not strings are reported and left out while the others are kept. An absent
    // key, a wrong type and an empty list all give an empty result, so a caller that needs to tell
    // them apart has to ask Get.
    std::vector<std::string> Strings(std::string_view key, bool required)
    {
        std::vector<std::string> out;
        const Json* v = Get(key, required);
        if (!v)
            return out;
        if (!v->is_array()) {
            Error(key, "must be a list of strings");
            return out;
        }
        for (size_t i = 0; i < v->size(); ++i) {
            if (!(*v)[i].is_string()) {
                errors_.push_back({Field(key) + "[" + std::to_string(i) + "]", "must be a string"});
                continue;
            }
            out.push_back((*v)[i].get<std::string>());
        }
        return out;
    }

    std::vector<std::int64_t> Integers(std::string_view key, bool required, std::int64_t lo, std::int64_t hi)
    {
        std::vector<std::int64_t> out;
        const Json* v = Get(key, required);
        if (!v)
            return out;
        if (!v->is_array()) {
            Error(key, "must be a list of numbers");
            return out;
        }
        for (size_t i = 0; i < v->size(); ++i) {
            const auto n = ToInteger((*v)[i]);
            // A number too large for 64 bits makes ToInteger return nothing, so it gets the same
            // range message as one that is merely outside lo..hi.
            if (!n || *n < lo || *n > hi) {
                errors_.push_back({Field(key) + "[" + std::to_string(i) + "]",
                                   "must be a number from " + std::to_string(lo) + " to " + std::to_string(hi)});
                continue;
            }
            out.push_back(*n);
        }
        return out;
    }

    // A nested object read with its own reader; nothing happens when it is absent and optional.
    bool Object(std::string_view key, bool required, const std::function<void(Reader&)>& body)
    {
        const Json* v = Get(key, required);
        if (!v)
            return false;
        // Built before the type test because ErrorHere needs the nested path to report under.
        Reader r(*v, Field(key), errors_);
        if (!r.IsObject()) {
            r.ErrorHere("must be an object");
            return false;
        }
        body(r);
        r.Finish();
        // True says that the body ran, not that it found no errors. False covers both an absent
        // key and a value that is not an object, and the second has already been reported.
        return true;
    }

    // A map written as an object whose keys are numbers ("0x41": 7).
    void NumberMap(std::string_view key, std::int64_t keyMax, std::int64_t valueMax,
                   const std::function<void(std::int64_t, std::int64_t)>& each)
    {
        const Json* v = Get(key, false);
        if (!v)
            return;
        if (!v->is_object()) {
            Error(key, "must be an object of numbers");
            return;
        }
        // Every key of the map is visited here and judged by its number, so the map needs no
        // reader of its own and no search for unknown fields. "0x41" and "65" are different JSON
        // keys but reach the callback as the same number, 65.
        for (auto it = v->begin(); it != v->end(); ++it) {
            const std::string field = Field(key) + "." + it.key();
            auto k = ParseIntegerText(it.key());
            if (!k || *k < 0 || *k > keyMax) {
                errors_.push_back({field, "key must be a number within 0.." + std::to_string(keyMax)});
                continue;
            }
            auto value = ToInteger(it.value());
            if (!value || *value < 0 || *value > valueMax) {
                errors_.push_back({field, "value must be a number within 0.." + std::to_string(valueMax)});
                continue;
            }
            each(*k, *value);
        }
    }

    // Has to come after the last read of the object: whatever key was not asked for by then is
    // taken for a mistake. A misspelt "frendlyName" shows up here as an unknown field, beside the
    // "missing" error for the right name.
    void Finish()
    {
        if (!object_.is_object())
            return;
        for (auto it = object_.begin(); it != object_.end(); ++it)
            if (!seen_.count(it.key()))
                errors_.push_back({Field(it.key()), "unknown field"});
    }

    // Accepts decimal or 0x hexadecimal digits with surrounding blanks and a leading minus: "0x41"
    // gives 65 and "-0x10" gives -16. Empty text, a plus sign and a number that overflows 64 bits
    // give nothing.
    static std::optional<std::int64_t> ParseIntegerText(std::string_view s)
    {
        s = platform::text::Trim(s);
        bool negative = false;
        if (!s.empty() && s.front() == '-') {
            negative = true;
            s.remove_prefix(1);
        }
        int base = 10;
        // The length test asks for at least one character after the prefix. A bare "0x" therefore
        // stays decimal and fails below, because the x is left unread.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            s.remove_prefix(2);
        }
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
        // The whole text must have been consumed: "12ab" stops after 12 and is refused, not cut
        // short.
        if (ec != std::errc() || end != s.data() + s.size() || s.empty())
            return std::nullopt;
        return negative ? -value : value;
    }

private:
    // A JSON number no 64-bit whole number holds (nor may a conversion be tried on).
    static bool BeyondInt64(const Json& v)
    {
        // 2 to the power 63 is exact as a double, while the largest 64-bit whole number, one less,
        // is not. The upper bound is therefore compared with < and the lower one, itself a valid
        // value, with >=.
        constexpr double kTwoToThe63 = 9223372036854775808.0;
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // Written as a negated range so that a NaN, for which both comparisons are false, also
            // counts as beyond.
            return !(d >= -kTwoToThe63 && d < kTwoToThe63);
        }
        return false;
    }

    static std::optional<std::int64_t> ToInteger(const Json& v)
    {
        // Must come before the cast from double below, as converting a double outside the range of
        // the integer type is undefined behaviour.
        if (BeyondInt64(v))
            return std::nullopt;
        // True for signed and unsigned JSON numbers alike; the unsigned ones that would not fit
        // were turned away above.
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        if (v.is_number_float()) {
            const double d = v.get<double>();
            const auto n = static_cast<std::int64_t>(d);
            // Casting back shows whether a fraction was lost: 5.0 becomes 5 and is accepted, 5.5
            // becomes 5 and is refused.
            if (d != static_cast<double>(n))
                return std::nullopt;
            return n;
        }
        if (v.is_string())
            return ParseIntegerText(v.get<std::string>());
        return std::nullopt;
    }

    const Json& object_;
    std::string path_;
    std::vector<ProfileError>& errors_;
    // The keys asked for so far, whether or not the object has them; Finish compares the object's
    // keys with this set.
    std::set<std::string> seen_;
};

// ---- Named values of the format -------------------------------------------------------

struct NamedValue {
    const char* name;
    long value;
};

// In this table and the four below, "auto" gives the same value as leaving the field out, because
// ReadTransponder passes the matching NOT_SET constant as the default.
constexpr NamedValue kModulations[] = {
    {"auto", BDA_MOD_NOT_SET}, {"16QAM", BDA_MOD_16QAM},   {"32QAM", BDA_MOD_32QAM},     {"64QAM", BDA_MOD_64QAM},
    {"80QAM", BDA_MOD_80QAM},  {"96QAM", BDA_MOD_96QAM},   {"112QAM", BDA_MOD_112QAM},   {"128QAM", BDA_MOD_128QAM},
    {"160QAM", BDA_MOD_160QAM}, {"192QAM", BDA_MOD_192QAM}, {"224QAM", BDA_MOD_224QAM},  {"256QAM", BDA_MOD_256QAM},
    {"320QAM", BDA_MOD_320QAM}, {"384QAM", BDA_MOD_384QAM}, {"448QAM", BDA_MOD_448QAM},  {"512QAM", BDA_MOD_512QAM},
    {"640QAM", BDA_MOD_640QAM}, {"768QAM", BDA_MOD_768QAM}, {"896QAM", BDA_MOD_896QAM},  {"1024QAM", BDA_MOD_1024QAM},
    {"QPSK", BDA_MOD_QPSK},    {"BPSK", BDA_MOD_BPSK},     {"OQPSK", BDA_MOD_OQPSK},
};
constexpr NamedValue kFecRates[] = {
    {"auto", BDA_BCC_RATE_NOT_SET}, {"1/2", BDA_BCC_RATE_1_2}, {"2/3", BDA_BCC_RATE_2_3},
    {"3/4", BDA_BCC_RATE_3_4},      {"3/5", BDA_BCC_RATE_3_5}, {"4/5", BDA_BCC_RATE_4_5},
    {"5/6", BDA_BCC_RATE_5_6},      {"5/11", BDA_BCC_RATE_5_11}, {"7/8", BDA_BCC_RATE_7_8},
};
constexpr NamedValue kGuards[] = {
    {"auto", BDA_GUARD_NOT_SET}, {"1/32", BDA_GUARD_1_32}, {"1/16", BDA_GUARD_1_16}, {"1/8", BDA_GUARD_1_8}, {"1/4", BDA_GUARD_1_4},
};
constexpr NamedValue kModes[] = {
    {"auto", BDA_XMIT_MODE_NOT_SET}, {"2K", BDA_XMIT_MODE_2K}, {"8K", BDA_XMIT_MODE_8K},
};
constexpr NamedValue kPolarisations[] = {
    {"auto", BDA_POLARISATION_NOT_SET}, {"H", BDA_POLARISATION_LINEAR_H}, {"V", BDA_POLARISATION_LINEAR_V},
    {"L", BDA_POLARISATION_CIRCULAR_L}, {"R", BDA_POLARISATION_CIRCULAR_R},
};

// Lists the accepted names for an error message; for kModes that is "auto, 2K, 8K".
template <size_t N>
std::string NamesOf(const NamedValue (&table)[N])
{
    std::string out;
    for (const auto& e : table)
        out += (out.empty() ? "" : ", ") + std::string(e.name);
    return out;
}

// Looks a text up in a table without regard to case. It returns the table's value for a known
// name, the given default when the key is absent, and nothing when the value is wrong, so the
// caller leaves its field alone.
template <size_t N>
std::optional<long> ReadNamed(Reader& r, std::string_view key, const NamedValue (&table)[N], long absent)
{
    auto text = r.String(key, false);
    // String gives nothing for an absent key and for a value that is not a string. Asking Get
    // again separates the two: a present value has already been reported and yields nothing, an
    // absent one yields the default.
    if (!text)
        return r.Get(key, false) ? std::nullopt : std::optional<long>(absent);
    for (const auto& e : table)
        if (platform::text::EqualsNoCase(e.name, *text))
            return e.value;
    r.Error(key, "unknown value \"" + *text + "\" (expected one of " + NamesOf(table) + ")");
    return std::nullopt;
}

// Ties the name used in the profile to the filter kind and to the reference text a filter of that
// kind gets when it gives none.
struct KindName {
    const char* name;
    FilterKind kind;
    const char* defaultReference;
};
// The videoCapture and mpegCapture kinds share the default reference "video". If both occur in the
// same category of one device, at least one needs its own "reference".
constexpr KindName kKinds[] = {
    {"bdaTuner", FilterKind::BdaTuner, "tuner"},
    {"bdaReceiver", FilterKind::BdaReceiver, "receiver"},
    {"mpe", FilterKind::BdaMpe, "mpe"},
    {"ipSink", FilterKind::IpSink, "ipsink"},
    {"bdaCa", FilterKind::BdaCa, "ca"},
    {"tvTuner", FilterKind::AnalogTvTuner, "tvtuner"},
    {"tvAudio", FilterKind::TvAudio, "tvaudio"},
    {"crossbar", FilterKind::Crossbar, "crossbar"},
    {"videoCapture", FilterKind::VideoCapture, "video"},
    {"mpegCapture", FilterKind::MpegCapture, "video"},
    {"audioCapture", FilterKind::AudioCapture, "audio"},
    {"soundCapture", FilterKind::SoundCapture, "wave"},
};

// ReadFilter uses the result without testing it, so a new FilterKind has to get a row in kKinds.
const KindName* FindKind(FilterKind kind)
{
    for (const auto& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Makes an instance id fit for a device path, where a backslash would start the next part:
// "PCI\VEN_1131&DEV_7134\4&2A" becomes "pci#ven_1131&dev_7134#4&2a".
std::string LowerPathPart(std::string_view s)
{
    std::string out = platform::text::ToLowerAscii(s);
    for (char& c : out)
        if (c == '\\')
            c = '#';
    return out;
}

// "\\?\pci#ven_1131&dev_7134&...#4&2a1b3c4d&0&0010#{category}\reference"
std::string MakeDevicePath(const std::string& instanceId, const GUID& category, const std::string& reference)
{
    // The backslashes are replaced in the instance id alone; the category and the reference are
    // just lowered. Since the whole path ends up in lower case, references that differ only in
    // case would give the same path.
    return "\\\\?\\" + LowerPathPart(instanceId) + "#" + platform::text::ToLowerAscii(GuidToString(category)) + "\\" +
           platform::text::ToLowerAscii(reference);
}

// Names a filter that belongs to no device. The reference keeps its case here, unlike in a device
// path.
std::string SoftwareDisplayName(const GUID& category, const std::string& reference)
{
    return "@device:sw:" + GuidToString(category) + "\\" + reference;
}

// ---- Sections ---------------------------------------------------------------------

void ReadPlatform(Reader& r, PlatformFactsSpec& p)
{
    // The section may be left out, and the fields of p then keep their values. Once it is given,
    // platformId, major, minor and build are all required.
    r.Object("os", false, [&](Reader& os) {
        // 1 and 2 are VER_PLATFORM_WIN32_WINDOWS and VER_PLATFORM_WIN32_NT.
        if (auto v = os.Integer("platformId", true, 1, 2))
            p.platformId = static_cast<DWORD>(*v);
        if (auto v = os.Integer("major", true, 0, 0xFFFF))
            p.majorVersion = static_cast<DWORD>(*v);
        if (auto v = os.Integer("minor", true, 0, 0xFFFF))
            p.minorVersion = static_cast<DWORD>(*v);
        if (auto v = os.Integer("build", true, 0, 0xFFFF))
            p.buildNumber = static_cast<DWORD>(*v);
        if (auto v = os.String("servicePack", false))
            p.servicePack = *v;
    });
    r.Object("directX", false, [&](Reader& dx) {
        // This is the version code, not the plain version number: DirectX 9 is written as "0x900"
        // or as 2304, and a bare 9 would lie below the code of every library in the platform's
        // table.
        if (auto v = dx.Integer("version", true, 0, 0xFFFF))
            p.directXVersion = static_cast<DWORD>(*v);
        if (auto v = dx.String("d3d8FileVersion", false))
            p.d3d8FileVersion = *v;
    });
    if (auto v = r.Bool("wow64", false))
        p.wow64 = *v;
}

// Reads one filter of a device or, with a null device, a software filter. The caller owns the
// reference set, which decides how far a reference must be unique: within one device, or among all
// software filters.
void ReadFilter(Reader& r, FilterSpec& f, const DeviceSpec* device, std::set<std::string>& references)
{
    if (auto name = r.String("category", true)) {
        f.categoryName = *name;
        if (auto g = CategoryFromName(*name))
            f.category = *g;
        else
            r.Error("category", "unknown category \"" + *name + "\"");
        // The category proposes a kind first, and an explicit "kind" further down replaces it.
        // Reading them the other way round would let the default win.
        if (auto k = DefaultKindOfCategory(*name))
            f.kind = *k;
    }
    if (auto kind = r.String("kind", false)) {
        bool found = false;
        for (const auto& k : kKinds)
            if (platform::text::EqualsNoCase(k.name, *kind)) {
                f.kind = k.kind;
                found = true;
            }
        if (!found)
            r.Error("kind", "unknown filter kind \"" + *kind + "\"");
    } else if (!DefaultKindOfCategory(f.categoryName) && !f.categoryName.empty() && CategoryFromName(f.categoryName)) {
        // Reported just for a known category without a default kind. A missing or unknown category
        // has its own error already, and a second one about the kind would only distract.
        r.Error("kind", "missing (the category has no default kind)");
    }
    if (auto v = r.String("friendlyName", true)) {
        if (v->empty())
            r.Error("friendlyName", "must not be empty");
        f.friendlyName = *v;
    }
    if (auto v = r.String("frontEnd", false))
        f.frontEnd = *v;
    if (auto v = r.Bool("failsToOpen", false))
        f.failsToOpen = *v;
    f.outputs = r.Strings("outputs", false);
    for (const auto& o : f.outputs) {
        // Output names are compared with their exact case, unlike the kind names above.
        if (std::find(std::begin(kCaptureOutputNames), std::end(kCaptureOutputNames), o) == std::end(kCaptureOutputNames))
            r.Error("outputs", "unknown output \"" + o + "\" (capture, preview, vbi, audio)");
    }
    // Relies on the final kind, so it has to follow the reading of both "category" and "kind".
    if (!f.outputs.empty() && f.kind != FilterKind::VideoCapture)
        r.Error("outputs", "only a videoCapture filter has a choice of outputs");
    auto reference = r.String("reference", false);
    std::string ref = reference ? *reference : FindKind(f.kind)->defaultReference;
    // Category and reference are lowered before the comparison because the device path is lowered
    // too. Two tvTuner filters of one category that both leave "reference" out get "tvtuner"
    // twice, and the second one is reported.
    if (!references.insert(platform::text::ToLowerAscii(GuidToString(f.category)) + "\\" + platform::text::ToLowerAscii(ref)).second)
        r.Error("reference", "\"" + ref + "\" is used twice in this category (give each filter its own \"reference\")");
    if (device) {
        // Built from the device's instance id, which ReadDevice must therefore have stored before
        // it reads the filters.
        f.devicePath = MakeDevicePath(device->instanceId, InterfaceCategoryOf(f.category), ref);
        f.displayName = "@device:pnp:" + f.devicePath;
    } else {
        f.displayName = SoftwareDisplayName(f.category, ref);
    }
    // An explicit name replaces the computed one, while devicePath stays as it was built.
    if (auto v = r.String("displayName", false))
        f.displayName = *v;
}

// Reads one device together with its interfaces and filters. The two sets are shared by all
// devices of the profile, so ids and instance ids must be unique across it. The order matters: the
// instance id comes before the interfaces and filters, whose paths contain it.
void ReadDevice(Reader& r, DeviceSpec& d, std::set<std::string>& ids, std::set<std::string>& instanceIds)
{
    if (auto v = r.String("id", true)) {
        d.id = *v;
        if (!ids.insert(*v).second)
            r.Error("id", "\"" + *v + "\" names two devices");
    }
    if (auto v = r.String("class", false)) {
        if (platform::text::EqualsNoCase(*v, "MEDIA"))
            d.classGuid = kDeviceClassMedia;
        else if (platform::text::EqualsNoCase(*v, "IMAGE"))
            d.classGuid = kDeviceClassImage;
        else if (auto g = ParseGuid(*v))
            d.classGuid = *g;
        else
            r.Error("class", "unknown device class \"" + *v + "\" (MEDIA, IMAGE or a GUID)");
    }
    if (auto v = r.String("description", true))
        d.description = *v;
    d.hardwareIds = r.Strings("hardwareIds", true);
    // An absent key was reported as missing by the line above, so this asks whether the key is
    // there before it complains about an empty list.
    if (r.Get("hardwareIds", false) && d.hardwareIds.empty())
        r.Error("hardwareIds", "must hold at least one id");
    if (auto v = r.String("instanceId", true)) {
        // The stored form is upper case. Ids that differ only in case thus count as duplicates,
        // and CheckReferences can search the id for its upper-case "VEN_..." or "VID_..." text.
        d.instanceId = platform::text::ToLowerAscii(*v);
        for (char& c : d.instanceId)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (d.instanceId.find('\\') == std::string::npos)
            r.Error("instanceId", "must have the form ENUMERATOR\\DEVICE-ID\\INSTANCE");
        if (!instanceIds.insert(d.instanceId).second)
            r.Error("instanceId", "\"" + *v + "\" is used by two devices");
    }
    // The value false is the way to say that the device has no driver. The value true is not
    // accepted: it goes on to the branch below, where Object reports that an object is needed.
    if (const Json* drv = r.Get("driver", false); drv && drv->is_boolean() && !drv->get<bool>()) {
        d.hasDriver = false;
    } else {
        bool given = r.Object("driver", false, [&](Reader& dr) {
            if (auto v = dr.String("provider", true))
                d.driverProvider = *v;
            if (auto v = dr.String("version", true))
                d.driverVersion = *v;
            // Stored as four digits, so 7 becomes "0007". When it is left out the text stays
            // empty, which tells ParseProfile to assign a number.
            if (auto v = dr.Integer("key", false, 0, kMaxDriverKeyInstance))
                d.driverKeyInstance = platform::text::Format("%04d", static_cast<int>(*v));
        });
        // The second condition avoids a double report: when a driver value exists but is not an
        // object, Object has already said so.
        if (!given && !drv)
            r.Error("driver", "missing (an object with provider and version, or false for a device without driver)");
    }
    r.Object("status", false, [&](Reader& st) {
        if (auto v = st.Integer("flags", false, 0, 0xFFFFFFFFll))
            d.status = static_cast<ULONG>(*v);
        if (auto v = st.Integer("problem", false, 0, 0xFFFFFFFFll))
            d.problem = static_cast<ULONG>(*v);
        // A nonzero problem code forces the flag on even when "flags" was given without it, so
        // status and problem cannot contradict each other in that direction.
        if (d.problem != 0)
            d.status |= DN_HAS_PROBLEM;
    });
    if (auto v = r.Bool("present", false))
        d.present = *v;
    if (auto v = r.Integer("enumError", false, 0, 0xFFFFFFFFll))
        d.enumError = static_cast<DWORD>(*v);

    // Shared by the interfaces and the filters of this device, since both turn into device paths
    // under the same instance id and must not meet at the same category and reference.
    std::set<std::string> references;
    r.Objects("interfaces", false, [&](Reader& ir) {
        InterfaceSpec spec;
        // Two interfaces of the same category that both keep this default collide, so at least one
        // has to name a reference.
        std::string reference = "global";
        if (auto c = ir.String("category", true)) {
            if (auto g = CategoryFromName(*c))
                spec.category = *g;
            else
                ir.Error("category", "unknown category \"" + *c + "\"");
        }
        if (auto v = ir.String("reference", false))
            reference = *v;
        if (auto v = ir.Bool("failsToOpen", false))
            spec.failsToOpen = *v;
        if (!references.insert(platform::text::ToLowerAscii(GuidToString(spec.category)) + "\\" + platform::text::ToLowerAscii(reference)).second)
            ir.Error("reference", "\"" + reference + "\" is used twice in this category");
        spec.devicePath = MakeDevicePath(d.instanceId, spec.category, reference);
        d.interfaces.push_back(spec);
    });
    r.Objects("filters", false, [&](Reader& fr) {
        FilterSpec f;
        ReadFilter(fr, f, &d, references);
        // Each filter is also entered as an interface with the same path and failsToOpen value, so
        // the profile need not list it under "interfaces" as well. The entry is made before the
        // next line moves the filter away.
        d.interfaces.push_back({InterfaceCategoryOf(f.category), f.devicePath, f.failsToOpen});
        d.filters.push_back(std::move(f));
    });
}

// The system decides which keys are asked for. The rest is left to Finish, so a "guard" or
// "bandwidthMHz" on a satellite transponder is reported as an unknown field.
void ReadTransponder(Reader& r, TransponderSpec& t, DvbSystem system, const fs::path& baseDir)
{
    if (auto v = r.Integer("frequencyKHz", true, 1, 0xFFFFFFFFll))
        t.frequencyKHz = static_cast<std::uint32_t>(*v);
    if (auto v = ReadNamed(r, "modulation", kModulations, BDA_MOD_NOT_SET))
        t.modulation = *v;
    if (auto v = ReadNamed(r, "fec", kFecRates, BDA_BCC_RATE_NOT_SET))
        t.fecRate = *v;
    if (system == DvbSystem::Terrestrial) {
        if (auto v = ReadNamed(r, "guard", kGuards, BDA_GUARD_NOT_SET))
            t.guardInterval = *v;
        if (auto v = ReadNamed(r, "mode", kModes, BDA_XMIT_MODE_NOT_SET))
            t.transmissionMode = *v;
        if (auto v = r.Integer("bandwidthMHz", true, 5, 8))
            t.bandwidthMHz = static_cast<long>(*v);
    } else {
        // Cable and satellite transponders need a symbol rate, where terrestrial ones need a
        // bandwidth.
        if (auto v = r.Integer("symbolRateKsps", true, 1, 100000))
            t.symbolRateKsps = static_cast<std::uint32_t>(*v);
    }
    if (system == DvbSystem::Satellite) {
        // ReadNamed treats its key as optional, so this call is what reports a missing
        // polarisation. A profile that really wants none set has to write "auto".
        if (r.Get("polarisation", true))
            if (auto pol = ReadNamed(r, "polarisation", kPolarisations, BDA_POLARISATION_NOT_SET))
                t.polarisation = *pol;
        if (auto v = r.Integer("position", false, 0, kMaxSatellitePosition))
            t.position = static_cast<int>(*v);
    }
    if (auto v = r.Integer("strength", false, 0, kMaxSignalPercent))
        t.strength = static_cast<int>(*v);
    if (auto v = r.Integer("quality", false, 0, kMaxSignalPercent))
        t.quality = static_cast<int>(*v);
    if (auto v = r.String("ts", true)) {
        fs::path p(*v);
        // Relative paths start at baseDir, which LoadProfileFile sets to the folder of the
        // profile, so they do not depend on the working directory.
        if (p.is_relative())
            p = baseDir / p;
        t.tsFile = p.lexically_normal();
        // With the error code passed in, a path that cannot be queried counts as not found instead
        // of throwing. The file's contents are not looked at here.
        std::error_code ec;
        if (!fs::is_regular_file(t.tsFile, ec))
            r.Error("ts", "transport stream file not found: " + t.tsFile.string());
    }
}

void ReadFrontEnd(Reader& r, FrontEndSpec& f, const fs::path& baseDir, std::set<std::string>& ids)
{
    if (auto v = r.String("id", true)) {
        f.id = *v;
        if (!ids.insert(*v).second)
            r.Error("id", "\"" + *v + "\" names two front ends");
    }
    // Needed because f.system holds some value even when the text was missing or unknown, and the
    // steps below must not trust it in that case.
    bool systemKnown = false;
    if (auto v = r.String("system", true)) {
        static constexpr struct {
            const char* names[3];
            DvbSystem system;
        } kSystems[] = {
            {{"C", "DVB-C", "cable"}, DvbSystem::Cable},
            {{"T", "DVB-T", "terrestrial"}, DvbSystem::Terrestrial},
            {{"S", "DVB-S", "satellite"}, DvbSystem::Satellite},
        };
        for (const auto& s : kSystems)
            for (const char* n : s.names)
                if (platform::text::EqualsNoCase(n, *v)) {
                    f.system = s.system;
                    systemKnown = true;
                }
        if (!systemKnown)
            r.Error("system", "unknown system \"" + *v + "\" (expected C, T or S)");
    }
    // Defaults are set after the system is read, since the tolerance depends on it, and before the
    // optional fields, which overwrite them.
    f.toleranceKHz = f.system == DvbSystem::Satellite ? kDefaultToleranceKHzSatellite
                     : f.system == DvbSystem::Cable   ? kDefaultToleranceKHzCable
                                                      : kDefaultToleranceKHzTerrestrial;
    f.lockMs = kDefaultLockMs;
    f.settleMs = kDefaultSettleMs;
    f.noiseStrength = kDefaultNoiseStrength;
    f.noiseQuality = kDefaultNoiseQuality;
    if (auto v = r.Integer("toleranceKHz", false, 0, 1000000))
        f.toleranceKHz = static_cast<std::uint32_t>(*v);
    if (auto v = r.Integer("lockMs", false, 0, kMaxTimingMs))
        f.lockMs = static_cast<int>(*v);
    if (auto v = r.Integer("settleMs", false, 0, kMaxTimingMs))
        f.settleMs = static_cast<int>(*v);
    r.Object("noise", false, [&](Reader& n) {
        if (auto v = n.Integer("strength", false, 0, kMaxSignalPercent))
            f.noiseStrength = static_cast<int>(*v);
        if (auto v = n.Integer("quality", false, 0, kMaxNoiseQuality))
            f.noiseQuality = static_cast<int>(*v);
    });
    // Compared after defaults and overrides are both in place. A profile that sets lockMs to 800
    // and leaves settleMs out is refused, because the default of 600 is then too short.
    if (f.settleMs < f.lockMs)
        r.Error("settleMs", "must not be shorter than lockMs");
    r.Object("faults", false, [&](Reader& fr) {
        for (const std::int64_t khz : fr.Integers("refusedFrequenciesKHz", false, 1, 0xFFFFFFFFll))
            f.refusedFrequenciesKHz.push_back(static_cast<std::uint32_t>(khz));
    });
    if (systemKnown && f.system == DvbSystem::Satellite) {
        r.Object("lnb", true, [&](Reader& l) {
            if (auto v = l.Integer("lowKHz", true, 1, 0xFFFFFFFFll))
                f.lnb.lowKHz = static_cast<std::uint32_t>(*v);
            // Has to be read before switchKHz: a nonzero high value makes the switch frequency
            // required. With low 9750000 and high 10600000, leaving switchKHz out is an error;
            // with high absent or 0 it is optional.
            if (auto v = l.Integer("highKHz", false, 0, 0xFFFFFFFFll))
                f.lnb.highKHz = static_cast<std::uint32_t>(*v);
            else
                f.lnb.highKHz = 0;
            if (auto v = l.Integer("switchKHz", f.lnb.highKHz != 0, 0, 0xFFFFFFFFll))
                f.lnb.switchKHz = static_cast<std::uint32_t>(*v);
            // Equal values are refused as well, so a nonzero highKHz is strictly above lowKHz.
            if (f.lnb.highKHz != 0 && f.lnb.highKHz <= f.lnb.lowKHz)
                l.Error("highKHz", "must be above lowKHz");
        });
    } else if (r.Get("lnb", false)) {
        r.Error("lnb", "only a satellite front end has an LNB");
    }
    // Asking for the key marks it as seen, which keeps Finish from calling "transponders" an
    // unknown field on top of the error about the system.
    if (!systemKnown) {
        r.Get("transponders", false);  // the system decides what a transponder holds
        return;
    }
    // The list itself is required, but it may be empty.
    r.Objects("transponders", true, [&](Reader& tr) {
        TransponderSpec t;
        ReadTransponder(tr, t, f.system, baseDir);
        f.transponders.push_back(std::move(t));
    });
}

// Reads the chip and checks what can be judged field by field. Whether the parts fit each other is
// left to CheckChip, and whether the chip fits its device to CheckReferences.
void ReadChip(Reader& r, CaptureChipSpec& c)
{
    if (auto v = r.String("device", true))
        c.device = *v;
    if (auto v = r.String("bus", false)) {
        if (platform::text::EqualsNoCase(*v, "pci"))
            c.bus = ChipBus::Pci;
        else if (platform::text::EqualsNoCase(*v, "usb"))
            c.bus = ChipBus::Usb;
        else
            r.Error("bus", "unknown bus \"" + *v + "\" (pci or usb)");
    }
    if (auto v = r.Integer("vendorId", true, 0, 0xFFFF))
        c.vendorId = static_cast<WORD>(*v);
    if (auto v = r.Integer("deviceId", true, 0, 0xFFFF))
        c.deviceId = static_cast<WORD>(*v);
    // Required on PCI alone, which is why "bus" is read first. The PCI form of the instance id
    // contains the subsystem, the USB form does not.
    if (auto v = r.Integer("subsystemId", c.bus == ChipBus::Pci, 0, 0xFFFFFFFFll))
        c.subsystemId = static_cast<DWORD>(*v);
    r.NumberMap("registers", 0xFFFFFFFFll, 0xFFFFFFFFll,
                [&](std::int64_t k, std::int64_t v) { c.registers[static_cast<DWORD>(k)] = static_cast<DWORD>(v); });
    if (auto v = r.Integer("gpioInputLevels", false, 0, 0xFFFFFFFFll))
        c.gpioInputLevels = static_cast<DWORD>(*v);
    std::set<int> addresses;
    r.Objects("i2c", false, [&](Reader& ir) {
        I2cDeviceSpec d;
        if (auto v = ir.Integer("address", true, 0, 0xFF)) {
            d.address = static_cast<BYTE>(*v);
            // I2C keeps bit 0 of the address byte for the read/write direction, so 0xC0 is a valid
            // device address here and 0xC1 is not.
            if (d.address & 1)
                ir.Error("address", "must be an 8-bit address with bit 0 clear");
            // Unique addresses let IndexOfAddress stop at the first match.
            if (!addresses.insert(d.address).second)
                ir.Error("address", "two I2C devices answer at the same address");
        }
        // The kind has to be known before "size", "boardId" and "pllStepHz", which are each
        // allowed for one kind only.
        if (auto v = ir.String("kind", true)) {
            static constexpr struct {
                const char* name;
                I2cDeviceKind kind;
            } kI2cKinds[] = {{"eeprom", I2cDeviceKind::Eeprom},       {"tuner", I2cDeviceKind::Tuner},
                             {"demodulator", I2cDeviceKind::Demodulator}, {"gate", I2cDeviceKind::Gate},
                             {"pip", I2cDeviceKind::PipChip},          {"other", I2cDeviceKind::Other}};
            bool found = false;
            for (const auto& k : kI2cKinds)
                if (platform::text::EqualsNoCase(k.name, *v)) {
                    d.kind = k.kind;
                    found = true;
                }
            if (!found)
                ir.Error("kind", "unknown I2C device kind \"" + *v + "\"");
        }
        if (auto v = ir.String("model", false))
            d.model = *v;
        if (auto v = ir.Integer("size", false, 1, kMaxEepromSize)) {
            d.size = static_cast<unsigned>(*v);
            if (d.kind != I2cDeviceKind::Eeprom)
                ir.Error("size", "only an EEPROM has a size");
        }
        ir.NumberMap("bytes", kMaxSubAddress, 0xFF, [&](std::int64_t k, std::int64_t v) {
            d.bytes[static_cast<unsigned>(k)] = static_cast<BYTE>(v);
        });
        if (auto v = ir.Integer("boardId", false, 0, 0xFFFF)) {
            if (d.kind != I2cDeviceKind::Eeprom)
                ir.Error("boardId", "only the EEPROM holds a board id");
            // Stored low byte first: board id 0x1234 puts 0x34 at the offset and 0x12 behind it.
            // As this follows "bytes", the board id wins over values given there for the same two
            // places.
            d.bytes[kEepromBoardIdOffset] = static_cast<BYTE>(*v & 0xFF);
            d.bytes[kEepromBoardIdOffset + 1] = static_cast<BYTE>((*v >> 8) & 0xFF);
        }
        if (auto v = ir.Integer("pllStepHz", false, 1, kMaxPllStepHz)) {
            d.pllStepHz = static_cast<std::uint32_t>(*v);
            if (d.kind != I2cDeviceKind::Tuner)
                ir.Error("pllStepHz", "only a tuner has a PLL");
        }
        // Done after "boardId" so that the two bytes it writes are checked too. Sub-addresses
        // count from 0, so a size of 0x80 allows up to 0x7F.
        for (const auto& [sub, value] : d.bytes)
            if (d.kind == I2cDeviceKind::Eeprom && sub >= d.size)
                ir.Error("bytes", platform::text::Format("sub-address 0x%X lies past the EEPROM's %u bytes", sub, d.size));
        c.i2c.push_back(std::move(d));
    });
    r.Object("faults", false, [&](Reader& fr) {
        if (auto v = fr.Integer("failRequest", false, 0, 0x7FFFFFFF))
            c.faults.failRequest = static_cast<int>(*v);
        fr.Objects("nak", false, [&](Reader& nr) {
            I2cNakFault n;
            // Here the address takes any byte value; the test for a clear bit 0 applies to the
            // device list above.
            if (auto v = nr.Integer("address", true, 0, 0xFF))
                n.address = static_cast<BYTE>(*v);
            if (auto v = nr.Integer("times", true, 1, 0x7FFFFFFF))
                n.times = static_cast<int>(*v);
            c.faults.nak.push_back(n);
        });
    });
}

// Rows 1..24 of a teletext page can be described.
constexpr std::size_t kMaxTeletextRows = 24;

// "100".."8FF": a magazine digit 1..8 and the page's two hex digits.
std::optional<int> ParseTeletextPage(std::string_view text)
{
    // Exactly three characters are expected, and the first one must be a magazine digit from 1 to
    // 8, so "099" and "900" are both refused.
    if (text.size() != 3 || text[0] < '1' || text[0] > '8')
        return std::nullopt;
    // The result keeps the digits as hexadecimal places, so page "100" is 0x100 (256) and not the
    // number 100.
    int page = (text[0] - '0') << 8;
    for (int i = 1; i < 3; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])));
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        // The shift is 4 for the second character and 0 for the third: "1F5" gives 0x100, then
        // 0xF0, then 0x5, together 0x1F5.
        page |= digit << (8 - 4 * i);
    }
    return page;
}

// Takes the whole profile because channels and FM stations go into two separate lists of it.
// Entries are added even when they have errors; the caller sees those in the shared error list.
void ReadAnalog(Reader& r, BoardProfile& p)
{
    r.Objects("channels", false, [&](Reader& cr) {
        AnalogChannelSpec c;
        if (auto v = cr.String("name", false))
            c.name = *v;
        if (auto v = cr.Integer("frequencyHz", true, 1, 0xFFFFFFFFll))
            c.frequencyHz = static_cast<std::uint32_t>(*v);
        if (auto v = cr.String("standard", true)) {
            c.standard = *v;
            // The parse serves as a check only. The channel keeps the text itself.
            if (!ParseAnalogStandard(*v))
                cr.Error("standard", "unknown analog standard \"" + *v + "\" (PAL-BG, PAL-I, PAL-DK, SECAM-L, NTSC-M, ...)");
        }
        c.soundModes = cr.Strings("soundModes", false);
        // The comparison is exact, so "Stereo" with a capital letter is reported as unknown.
        for (const auto& m : c.soundModes)
            if (m != "mono" && m != "stereo" && m != "dual")
                cr.Error("soundModes", "unknown sound mode \"" + m + "\" (mono, stereo or dual)");
        if (auto v = cr.Integer("strength", false, 0, kMaxSignalPercent))
            c.strength = static_cast<int>(*v);
        if (auto v = cr.String("picture", false))
            c.picture = *v;
        cr.Objects("teletext", false, [&](Reader& tr) {
            TeletextPageSpec page;
            if (auto v = tr.String("page", true)) {
                const auto n = ParseTeletextPage(*v);
                if (n)
                    page.page = *n;
                else
                    tr.Error("page", "must be a page number \"100\"..\"8FF\" (magazine, then two hex digits)");
            }
            page.rows = tr.Strings("rows", false);
            // Counts the entries that were kept, and 24 is still allowed. The page is stored
            // either way, since the error already marks the profile as bad.
            if (page.rows.size() > kMaxTeletextRows)
                tr.Error("rows", "a page has at most " + std::to_string(kMaxTeletextRows) + " rows");
            c.teletext.push_back(std::move(page));
        });
        c.captions = cr.Strings("captions", false);
        p.analogChannels.push_back(std::move(c));
    });
    r.Objects("fm", false, [&](Reader& fr) {
        FmStationSpec s;
        if (auto v = fr.String("name", false))
            s.name = *v;
        if (auto v = fr.Integer("frequencyHz", true, 1, 0xFFFFFFFFll))
            s.frequencyHz = static_cast<std::uint32_t>(*v);
        if (auto v = fr.Integer("strength", false, 0, kMaxSignalPercent))
            s.strength = static_cast<int>(*v);
        if (auto v = fr.Bool("stereo", false))
            s.stereo = *v;
        // Read as a Number and not as an Integer, so a tone may have a fraction such as 440.5.
        if (auto v = fr.Number("toneHz", false, 20.0, 20000.0))
            s.toneHz = *v;
        p.fmStations.push_back(std::move(s));
    });
}

// Rebuilds the path a Reader would have given, because the checks below work on the finished
// structures: index 2 with "kind" gives "chip.i2c[2].kind", and without a second part the path
// names the device itself.
std::string I2cField(std::size_t index, std::string_view rest = {})
{
    return "chip.i2c[" + std::to_string(index) + "]" + (rest.empty() ? "" : "." + std::string(rest));
}

// Returns the position in c.i2c, or -1 when no device answers at the address.
int IndexOfAddress(const CaptureChipSpec& c, BYTE address)
{
    for (std::size_t i = 0; i < c.i2c.size(); ++i)
        if (c.i2c[i].address == address)
            return static_cast<int>(i);
    return -1;
}

// The chip's own consistency: what the chip computes is not set, each kind of device is there
// once with a model the simulation knows, and the addresses the board EEPROM gives the drivers
// (or their defaults) are those of the tuner, demodulator and gate.
void CheckChip(const CaptureChipSpec& c, std::vector<ProfileError>& errors)
{
    for (const auto& [offset, value] : c.registers) {
        const std::string field = platform::text::Format("chip.registers.0x%X", offset);
        // Offset 6, for instance, is refused because 6 leaves a remainder of 2 when divided by 4.
        if (offset >= kChipRegisterSpaceBytes || offset % 4 != 0)
            errors.push_back({field, platform::text::Format("not a register: offsets are multiples of 4 below 0x%X",
                                                            kChipRegisterSpaceBytes)});
        else if (offset == kRegVideoStatus || offset == kRegAudioStatus || offset == kRegFmLevel || offset == kRegFmStatus)
            errors.push_back({field, "the chip computes this register from the reception"});
    }
    // Maps each of the four single-instance kinds to the index of its first device. PipChip and
    // Other are never entered, so a chip may have several of them.
    std::map<I2cDeviceKind, std::size_t> firstOfKind;
    for (std::size_t i = 0; i < c.i2c.size(); ++i) {
        const I2cDeviceSpec& d = c.i2c[i];
        if (d.kind == I2cDeviceKind::Eeprom || d.kind == I2cDeviceKind::Tuner || d.kind == I2cDeviceKind::Demodulator ||
            d.kind == I2cDeviceKind::Gate) {
            // For a kind that is already there, emplace changes nothing and reports false, so the
            // map keeps the first index and the later device gets the error.
            if (!firstOfKind.emplace(d.kind, i).second)
                errors.push_back({I2cField(i, "kind"), "the chip has one device of this kind already"});
        }
        // One sub-address byte reaches 0x100 registers, the limit for all but the tuner, which has
        // its own count.
        unsigned registers = 0x100;
        if (d.kind == I2cDeviceKind::Tuner) {
            registers = kTunerRegisterCount;
            if (!platform::text::EqualsNoCase(d.model, kTunerModelA) && !platform::text::EqualsNoCase(d.model, kTunerModelB))
                errors.push_back({I2cField(i, "model"), platform::text::Format("unknown tuner \"%s\" (%s or %s)", d.model.c_str(),
                                                                               kTunerModelA, kTunerModelB)});
        } else if (d.kind == I2cDeviceKind::Demodulator &&
                   !platform::text::EqualsNoCase(d.model, kDemodulatorModel)) {
            errors.push_back({I2cField(i, "model"),
                              platform::text::Format("unknown demodulator \"%s\" (%s)", d.model.c_str(), kDemodulatorModel)});
        }
        // An EEPROM is left out because ReadChip has already checked its bytes against its size.
        if (d.kind != I2cDeviceKind::Eeprom)
            for (const auto& [sub, value] : d.bytes)
                if (sub >= registers)
                    errors.push_back({I2cField(i, platform::text::Format("bytes.0x%X", sub)),
                                      platform::text::Format("the device has registers 0 to 0x%X", registers - 1)});
    }
    const bool hasTuner = firstOfKind.count(I2cDeviceKind::Tuner) != 0;
    if (hasTuner && !firstOfKind.count(I2cDeviceKind::Demodulator))
        errors.push_back({I2cField(firstOfKind[I2cDeviceKind::Tuner]), "a tuner sits behind a demodulator, and the chip has none"});
    // The address check compares what the EEPROM says with where the tuner sits, so there is
    // nothing to compare unless both exist.
    if (!hasTuner || !firstOfKind.count(I2cDeviceKind::Eeprom))
        return;

    // Where the drivers look for the tuner, the demodulator and the gate.
    const std::size_t eepromIndex = firstOfKind[I2cDeviceKind::Eeprom];
    const I2cDeviceSpec& eeprom = c.i2c[eepromIndex];
    // Reads one EEPROM byte as an address or a mode. A byte the profile does not give, 0x00 and
    // 0xFF all count as no value.
    auto byteAt = [&](unsigned sub) -> std::optional<BYTE> {
        auto it = eeprom.bytes.find(sub);
        if (it == eeprom.bytes.end() || it->second == 0x00 || it->second == 0xFF)
            return std::nullopt;
        return it->second;
    };
    const WORD id = c.BoardId().value_or(0);
    unsigned tunerSub = 0;
    unsigned demodulatorSub = 0;
    for (const auto& row : kEepromAddressRows)
        for (WORD rowId : row.boardIds)
            if (rowId != 0 && rowId == id) {
                tunerSub = row.tunerSubAddress;
                demodulatorSub = row.demodulatorSubAddress;
            }
    BYTE tunerAddress = kDefaultTunerAddress;
    BYTE demodulatorAddress = kDefaultDemodulatorAddress;
    if (tunerSub != 0) {
        auto t = byteAt(tunerSub);
        auto dm = byteAt(demodulatorSub);
        // The two bytes count only as a pair. With 0xC2 for the tuner but 0xFF for the
        // demodulator, both addresses stay at their defaults.
        if (t && dm) {
            tunerAddress = *t;
            demodulatorAddress = *dm;
        }
    }
    struct Expect {
        BYTE address;
        I2cDeviceKind kind;
        unsigned sub;
        const char* what;
    } expects[] = {{tunerAddress, I2cDeviceKind::Tuner, tunerSub, "tuner"},
                   {demodulatorAddress, I2cDeviceKind::Demodulator, demodulatorSub, "demodulator"}};
    for (const auto& e : expects) {
        const int at = IndexOfAddress(c, e.address);
        // An address is right only when the device found there is of the expected kind; another
        // chip at the same address does not satisfy it.
        if (at >= 0 && c.i2c[static_cast<std::size_t>(at)].kind == e.kind)
            continue;
        // Chooses the field the author of the profile most likely has to change: the EEPROM byte
        // when it holds a value, otherwise the address of the device itself.
        const std::string field = e.sub != 0 && byteAt(e.sub) ? I2cField(eepromIndex, platform::text::Format("bytes.0x%X", e.sub))
                                                              : I2cField(firstOfKind[e.kind], "address");
        errors.push_back({field, platform::text::Format("board id 0x%X has the drivers look for the %s at 0x%02X, where none answers",
                                                        id, e.what, e.address)});
    }
    // Applies to two board ids, and then only when their mode byte selects a separate gate device.
    // A mode byte without a value compares unequal and skips the check.
    if ((id == kGateBoardIdA || id == kGateBoardIdB) && byteAt(kEepromGateModeSubAddress) == kGateModeDevice) {
        const auto gate = byteAt(kEepromGateAddressSubAddress);
        // A gate address without a value is handled like an address where nothing answers, and so
        // reports the same error.
        const int at = gate ? IndexOfAddress(c, *gate) : -1;
        if (at < 0 || c.i2c[static_cast<std::size_t>(at)].kind != I2cDeviceKind::Gate)
            errors.push_back({I2cField(eepromIndex, platform::text::Format("bytes.0x%X", kEepromGateAddressSubAddress)),
                              "the EEPROM selects a gate device, and no gate answers at the address it gives"});
    }
}

// Checks that cross the sections: references between devices, filters and front ends.
void CheckReferences(const BoardProfile& p, std::vector<ProfileError>& errors)
{
    // The indexes agree with the positions in the JSON lists: a skipped element would have left an
    // error, and with errors present this function is not called.
    for (size_t d = 0; d < p.devices.size(); ++d) {
        const auto& dev = p.devices[d];
        for (size_t f = 0; f < dev.filters.size(); ++f) {
            const auto& filter = dev.filters[f];
            const std::string field = "devices[" + std::to_string(d) + "].filters[" + std::to_string(f) + "].frontEnd";
            // A BDA tuner must name a front end. Other kinds may leave the field empty, but a name
            // they do give has to exist.
            const bool needsFrontEnd = filter.kind == FilterKind::BdaTuner;
            if (needsFrontEnd && filter.frontEnd.empty())
                errors.push_back({field, "missing (a BDA tuner names the front end it drives)"});
            else if (!filter.frontEnd.empty() && !p.FindFrontEnd(filter.frontEnd))
                errors.push_back({field, "names no front end: \"" + filter.frontEnd + "\""});
        }
    }
    if (p.chip)
        CheckChip(*p.chip, errors);
    if (p.chip) {
        const DeviceSpec* dev = p.FindDevice(p.chip->device);
        if (!dev) {
            errors.push_back({"chip.device", "names no device: \"" + p.chip->device + "\""});
        } else {
            const std::string& id = dev->instanceId;
            std::string expect;
            // For PCI vendor 0x1131, device 0x7134 and subsystem 1 the text is
            // "VEN_1131&DEV_7134&SUBSYS_00000001". The padded upper-case digits match the
            // upper-case instance id, in which the text may stand at any place.
            if (p.chip->bus == ChipBus::Pci)
                expect = platform::text::Format("VEN_%04X&DEV_%04X&SUBSYS_%08X", p.chip->vendorId, p.chip->deviceId,
                                                p.chip->subsystemId);
            else
                expect = platform::text::Format("VID_%04X&PID_%04X", p.chip->vendorId, p.chip->deviceId);
            if (id.find(expect) == std::string::npos)
                errors.push_back({"chip", "the ids do not match the instance id of device \"" + dev->id + "\" (expected \"" +
                                              expect + "\" in \"" + id + "\")"});
        }
    }
}

}  // namespace

// Errors about the whole text, such as bad JSON, have an empty field and show the message alone.
std::string ProfileError::Text() const
{
    return field.empty() ? message : field + ": " + message;
}

// Bad content is returned as errors, not thrown: the parser's exceptions are caught here. Relative
// transport stream paths are resolved against baseDir.
LoadResult ParseProfile(std::string_view jsonText, const fs::path& baseDir)
{
    LoadResult result;
    auto& errors = result.errors;
    Json root;
    try {
        root = Json::parse(jsonText.begin(), jsonText.end());
    } catch (const Json::exception& e) {
        // Syntax errors, and numbers too large for any type (which the parser reports as
        // out of range rather than as a syntax error).
        errors.push_back({"", std::string("not valid JSON: ") + e.what()});
        return result;
    }
    Reader r(root, "", errors);
    if (!r.IsObject()) {
        errors.push_back({"", "the profile must be a JSON object"});
        return result;
    }
    BoardProfile& p = result.profile;
    if (auto v = r.String("name", true))
        p.name = *v;
    if (auto v = r.String("description", false))
        p.description = *v;
    r.Object("platform", false, [&](Reader& pr) { ReadPlatform(pr, p.platform); });

    // Declared outside the callback so that the set lasts over all front ends and can catch an id
    // used twice.
    std::set<std::string> frontEndIds;
    r.Objects("frontEnds", false, [&](Reader& fr) {
        FrontEndSpec f;
        ReadFrontEnd(fr, f, baseDir, frontEndIds);
        p.frontEnds.push_back(std::move(f));
    });

    std::set<std::string> deviceIds;
    std::set<std::string> instanceIds;
    std::map<std::string, int> nextDriverKey;
    r.Objects("devices", false, [&](Reader& dr) {
        DeviceSpec d;
        ReadDevice(dr, d, deviceIds, instanceIds);
        p.devices.push_back(std::move(d));
    });
    // Driver keys are numbered per class in device order unless the profile fixes them.
    std::map<GUID, std::set<std::string>> usedKeys;
    // The fixed keys of all devices are collected first, so that a device early in the list is not
    // given a number that a later one has fixed.
    for (auto& d : p.devices)
        if (!d.driverKeyInstance.empty())
            usedKeys[d.classGuid].insert(d.driverKeyInstance);
    for (size_t i = 0; i < p.devices.size(); ++i) {
        auto& d = p.devices[i];
        // A device without a driver gets no key, and a fixed key stays as it is.
        if (!d.hasDriver || !d.driverKeyInstance.empty())
            continue;
        auto& used = usedKeys[d.classGuid];
        int n = 0;
        // Takes the lowest free number of the class. If the third of three devices fixes "0001",
        // the first gets "0000" and the second "0002".
        while (used.count(platform::text::Format("%04d", n)))
            ++n;
        d.driverKeyInstance = platform::text::Format("%04d", n);
        used.insert(d.driverKeyInstance);
    }

    // Software filters belong to no device, so one set covers all of them and a reference may
    // occur once per category in the whole profile.
    std::set<std::string> softwareReferences;
    r.Objects("softwareFilters", false, [&](Reader& fr) {
        FilterSpec f;
        ReadFilter(fr, f, nullptr, softwareReferences);
        p.softwareFilters.push_back(std::move(f));
    });
    r.Object("chip", false, [&](Reader& cr) {
        CaptureChipSpec c;
        ReadChip(cr, c);
        p.chip = std::move(c);
    });
    r.Object("analog", false, [&](Reader& ar) { ReadAnalog(ar, p); });
    // Must follow the last section read from the root, or sections not yet asked for would be
    // reported as unknown fields. Nested readers are finished by Object and Objects, but the root
    // reader has to be finished by hand.
    r.Finish();
    // With errors present, fields may be missing or left at defaults, and the cross checks would
    // report faults that merely follow from those already listed.
    if (errors.empty())
        CheckReferences(p, errors);
    return result;
}

LoadResult LoadProfileFile(const fs::path& file)
{
    // Opened in binary mode so that the parser gets the bytes as they stand, without newline
    // translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LoadResult result;
        result.errors.push_back({"", "cannot read the profile file " + file.string()});
        return result;
    }
    std::stringstream text;
    // An empty file leaves the text empty, which ParseProfile then reports as invalid JSON.
    text << in.rdbuf();
    LoadResult result = ParseProfile(text.str(), file.parent_path());
    // Set after parsing because ParseProfile sees only text and a folder. It is filled in even
    // when there are errors, but not when the file could not be opened.
    result.profile.file = file;
    return result;
}

}  // namespace machine
