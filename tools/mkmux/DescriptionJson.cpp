/*
 * Translates between JSON text and a MuxDescription, in both directions. On the way in,
 * LoadDescription parses a file and DescriptionFromJson walks the tree, creating an ObjectReader
 * for each nested object; these readers share one error string, and once it holds a message they
 * stop reading, so the first fault is the one reported. Absent optional fields leave the target
 * struct's value alone, which is how defaults work. On the way out, DescriptionToJson builds the
 * tree from small helpers using the same name tables, so field names and enum spellings must stay
 * in step on both sides.
 */
#include "tools/mkmux/DescriptionJson.h"

#include "tools/mkmux/SiEncoding.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

namespace muxgen {

namespace {

using nlohmann::json;

// Pairs the JSON spelling of an enum value with the value. The tables below are searched both
// ways, by ObjectReader::Enum from name to value and by NameOf from value to name, so one entry
// serves reading and writing. Names are compared exactly: "QPSK" is accepted, "qpsk" is not.
template <typename E>
struct EnumName {
    const char* name;
    E value;
};

constexpr EnumName<DeliverySystem> kSystems[] = {
    {"DVB-T", DeliverySystem::Terrestrial}, {"DVB-S", DeliverySystem::Satellite}, {"DVB-C", DeliverySystem::Cable}};
constexpr EnumName<Modulation> kModulations[] = {{"QPSK", Modulation::Qpsk},     {"16QAM", Modulation::Qam16},
                                                 {"32QAM", Modulation::Qam32},   {"64QAM", Modulation::Qam64},
                                                 {"128QAM", Modulation::Qam128}, {"256QAM", Modulation::Qam256}};
// "none" stands for a delivery without an inner code; ReadDelivery makes it the default for cable.
constexpr EnumName<CodeRate> kCodeRates[] = {{"1/2", CodeRate::Fec1_2}, {"2/3", CodeRate::Fec2_3},
                                             {"3/4", CodeRate::Fec3_4}, {"5/6", CodeRate::Fec5_6},
                                             {"7/8", CodeRate::Fec7_8}, {"none", CodeRate::None}};
constexpr EnumName<GuardInterval> kGuards[] = {{"1/32", GuardInterval::G1_32},
                                               {"1/16", GuardInterval::G1_16},
                                               {"1/8", GuardInterval::G1_8},
                                               {"1/4", GuardInterval::G1_4}};
constexpr EnumName<TransmissionMode> kModes[] = {
    {"2k", TransmissionMode::Mode2k}, {"8k", TransmissionMode::Mode8k}, {"4k", TransmissionMode::Mode4k}};
constexpr EnumName<Polarisation> kPolarisations[] = {{"H", Polarisation::Horizontal},
                                                     {"V", Polarisation::Vertical},
                                                     {"L", Polarisation::CircularLeft},
                                                     {"R", Polarisation::CircularRight}};
constexpr EnumName<ServiceType> kServiceTypes[] = {{"tv", ServiceType::Tv}, {"radio", ServiceType::Radio}};
constexpr EnumName<AudioCodec> kCodecs[] = {{"mp2", AudioCodec::Mp2}, {"ac3", AudioCodec::Ac3}};
constexpr EnumName<TeletextPageType> kPageTypes[] = {{"initial", TeletextPageType::Initial},
                                                     {"additional", TeletextPageType::AdditionalInfo},
                                                     {"schedule", TeletextPageType::Schedule}};

// Searches linearly for the value; the array size N is deduced from the reference, so the tables
// need no end marker.
template <typename E, std::size_t N>
const char* NameOf(const EnumName<E> (&table)[N], E v)
{
    for (const auto& e : table)
        if (e.value == v)
            return e.name;
    // Reached when an enum value has no table entry. No table contains "?", so ObjectReader::Enum
    // would refuse it on reading back; a new enum value therefore needs its entry here first.
    return "?";
}

// Reads the fields of one JSON object, remembering the first error with its path.
class ObjectReader {
public:
    // Keeps references to the JSON object and the error string, so both must outlive the reader.
    // If the value is not an object the error is set at once, and the calls that follow on this
    // reader do nothing.
    ObjectReader(const json& j, std::string path, std::string& error) : j_(j), path_(std::move(path)), error_(error)
    {
        if (!j_.is_object())
            Fail("", "must be an object");
    }

    // Looks at the shared string, so it also turns false after a failure in a nested or enclosing
    // reader.
    bool ok() const { return error_.empty(); }
    const std::string& path() const { return path_; }

    // Called first on each reader, so a misspelt optional field is reported instead of silently
    // leaving its default in place. A field named "comment" is accepted in every object checked
    // this way, since JSON has no comments of its own.
    void Keys(std::initializer_list<std::string_view> allowed)
    {
        if (!ok())
            return;
        for (auto it = j_.begin(); it != j_.end(); ++it) {
            bool known = it.key() == "comment";
            for (auto k : allowed)
                known = known || it.key() == k;
            if (!known)
                return Fail(it.key(), "unknown field");
        }
    }

    // Returns null both for an absent field and after any earlier error, which is what turns the
    // typed readers below into no-ops once something has failed. A field written as JSON null is
    // present: it yields a pointer, and the type checks then reject it.
    const json* Find(const char* key) const
    {
        if (!ok() || !j_.is_object())
            return nullptr;
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }

    // Accepts a plain number or a string, because JSON has no hexadecimal notation. The value is
    // held in 64 bits and compared with max before narrowing, so a PID of 8192 with max 0x1FFF
    // gives "8192 is larger than 8191" rather than a truncated number.
    template <typename T>
    void Uint(const char* key, T& out, std::uint64_t max = std::numeric_limits<T>::max())
    {
        const json* v = Find(key);
        if (!v)
            return;
        std::uint64_t value = 0;
        // The parser stores non-negative integers as unsigned, so -5 and 1.5 fall through to the
        // last branch.
        if (v->is_number_unsigned()) {
            value = v->get<std::uint64_t>();
        } else if (v->is_string()) {
            const std::string s = v->get<std::string>();
            char* end = nullptr;
            // Base 0 lets the prefix choose the radix: "0x1FFF" is 8191, "100" is 100, and a
            // leading zero means octal, so "010" is 8.
            value = std::strtoull(s.c_str(), &end, 0);
            // An empty string also leaves end at the terminator, so it needs its own test. The
            // minus sign does too, because strtoull accepts "-1" and wraps it to the largest
            // unsigned value.
            if (s.empty() || *end != '\0' || s[0] == '-')
                return Fail(key, "\"" + s + "\" is not a number");
        } else {
            return Fail(key, "must be a non-negative integer or a \"0x...\" string");
        }
        if (value > max)
            return Fail(key, std::to_string(value) + " is larger than " + std::to_string(max));
        out = static_cast<T>(value);
    }

    void Int(const char* key, int& out, int min, int max)
    {
        const json* v = Find(key);
        if (!v)
            return;
        if (!v->is_number_integer())
            return Fail(key, "must be an integer");
        const auto value = v->get<std::int64_t>();
        // Both limits are inclusive, and the comparison is made in 64 bits, before the cast to
        // int.
        if (value < min || value > max)
            return Fail(key, "must be " + std::to_string(min) + ".." + std::to_string(max));
        out = static_cast<int>(value);
    }

    void Double(const char* key, double& out)
    {
        const json* v = Find(key);
        if (!v)
            return;
        // Integers pass as well, so a tone may be written 440 or 440.0.
        if (!v->is_number())
            return Fail(key, "must be a number");
        out = v->get<double>();
    }

    void Bool(const char* key, bool& out)
    {
        const json* v = Find(key);
        if (!v)
            return;
        if (!v->is_boolean())
            return Fail(key, "must be true or false");
        out = v->get<bool>();
    }

    void String(const char* key, std::string& out)
    {
        const json* v = Find(key);
        if (!v)
            return;
        if (!v->is_string())
            return Fail(key, "must be a string");
        out = v->get<std::string>();
    }

    void Time(const char* key, std::int64_t& out)
    {
        std::string s;
        String(key, s);
        // Separates an absent field, which keeps the caller's value, from one given as an empty
        // string, which goes on to ParseUtc; s is empty in both cases.
        if (!ok() || !Find(key))
            return;
        auto t = ParseUtc(s);
        if (!t)
            return Fail(key, "\"" + s + "\" is not a time like 2024-03-01T20:15:00Z");
        out = *t;
    }

    // Matches the string against the table and leaves out untouched unless a name fits. On failure
    // the message lists the accepted names, for example "tv, radio".
    template <typename E, std::size_t N>
    void Enum(const char* key, E& out, const EnumName<E> (&table)[N])
    {
        std::string s;
        String(key, s);
        if (!ok() || !Find(key))
            return;
        for (const auto& e : table)
            if (s == e.name) {
                out = e.value;
                return;
            }
        std::string names;
        for (const auto& e : table)
            names += std::string(names.empty() ? "" : ", ") + e.name;
        Fail(key, "\"" + s + "\" is not one of " + names);
    }

    // Calls `each(element, path)` for every element of an array field.
    template <typename F>
    void Array(const char* key, F&& each)
    {
        const json* v = Find(key);
        if (!v)
            return;
        if (!v->is_array())
            return Fail(key, "must be an array");
        // Stops at the first element that fails. The path passed on carries the index, so nested
        // readers report places such as services[2].audio[0].
        for (std::size_t i = 0; i < v->size() && ok(); ++i)
            each((*v)[i], Sub(key) + "[" + std::to_string(i) + "]");
    }

    std::string Sub(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

    // Keeps the first message and drops later ones, so callers may go on after a failure without
    // hiding its cause. A field gives "services[0].pmtPid: ...", an empty key names the object
    // itself, and the root object, whose path is empty, is called "description".
    void Fail(const std::string& key, const std::string& message)
    {
        if (error_.empty())
            error_ = (key.empty() ? (path_.empty() ? std::string("description") : path_) : Sub(key)) + ": " + message;
    }

private:
    const json& j_;
    std::string path_;
    std::string& error_;
};

// Fills d over the values it arrives with. Fields are not checked against the system: a
// polarisation on a cable delivery is read and stored, though DeliveryToJson does not write it
// back.
void ReadDelivery(const json& j, const std::string& path, Delivery& d, std::string& error)
{
    ObjectReader r(j, path, error);
    r.Keys({"system", "frequencyKHz", "bandwidthMHz", "transmissionMode", "guardInterval", "modulation", "codeRate",
            "symbolRateKsps", "polarisation", "orbitalPosition"});
    // Must come before the other fields, because the defaults below depend on it and must be set
    // before the explicit values overwrite them. With a satellite system and no "codeRate" the
    // result is 3/4; with "codeRate": "5/6" it is 5/6.
    r.Enum("system", d.system, kSystems);
    // Defaults that suit the system when the description does not say.
    if (d.system == DeliverySystem::Satellite) {
        d.modulation = Modulation::Qpsk;
        d.codeRate = CodeRate::Fec3_4;
    } else if (d.system == DeliverySystem::Cable) {
        d.symbolRateKsps = 6900;
        d.codeRate = CodeRate::None;
    }
    r.Uint("frequencyKHz", d.frequencyKHz);
    r.Int("bandwidthMHz", d.bandwidthMHz, 5, 8);
    r.Enum("transmissionMode", d.transmissionMode, kModes);
    r.Enum("guardInterval", d.guardInterval, kGuards);
    r.Enum("modulation", d.modulation, kModulations);
    r.Enum("codeRate", d.codeRate, kCodeRates);
    r.Uint("symbolRateKsps", d.symbolRateKsps, 100000);
    r.Enum("polarisation", d.polarisation, kPolarisations);
    std::string orbital;
    r.String("orbitalPosition", orbital);
    if (r.ok() && !orbital.empty()) {
        // "19.2E", "30W", "0.8W"
        unsigned whole = 0, tenth = 0;
        char side = 0;
        int used = 0;
        // Tries the form with a tenth first. "19.2E" gives whole 19, tenth 2, side E and used 5;
        // "30W" stops at the missing point, so the shorter pattern below takes it.
        const bool withTenth = std::sscanf(orbital.c_str(), "%u.%1u%c%n", &whole, &tenth, &side, &used) == 3;
        if (!withTenth) {
            tenth = 0;
            used = 0;
            std::sscanf(orbital.c_str(), "%u%c%n", &whole, &side, &used);
        }
        // used must equal the length, which refuses trailing text: in "19.25E" the one-digit field
        // takes 2, the side becomes '5' and used is 5 of 6. A scan that ends early never reaches
        // %n, so used stays 0 and "19" is refused too.
        if (used != static_cast<int>(orbital.size()) || (side != 'E' && side != 'W') || whole > 180)
            return r.Fail("orbitalPosition", "\"" + orbital + "\" is not a position like 19.2E or 30W");
        // Tenths of a degree keep the position an integer: 19.2E becomes 192 with east set, 0.8W
        // becomes 8 with east clear.
        d.orbitalPositionTenths = static_cast<int>(whole * 10 + tenth);
        d.east = side == 'E';
    }
}

void ReadTeletext(const json& j, const std::string& path, Teletext& t, std::string& error)
{
    ObjectReader r(j, path, error);
    r.Keys({"pid", "language", "pages"});
    // 0x1FFF is the largest value of a 13-bit PID; the other PID fields carry the same limit.
    r.Uint("pid", t.pid, 0x1FFF);
    r.String("language", t.language);
    r.Array("pages", [&](const json& pj, const std::string& pp) {
        ObjectReader pr(pj, pp, error);
        pr.Keys({"page", "type", "subpages", "rows"});
        TeletextPage page;
        pr.Int("page", page.page, 100, 899);
        // page.type stays unset when the field is absent, and TeletextPageToJson then omits it.
        // The local variable is needed because Enum writes to a plain enum; its starting value is
        // never kept in a successful result.
        if (pr.Find("type")) {
            TeletextPageType type = TeletextPageType::AdditionalInfo;
            pr.Enum("type", type, kPageTypes);
            page.type = type;
        }
        // Appends one subpage's rows to out. Failures go through the page's reader with an empty
        // key, so the message is prefixed with the page's path, and rp says which array was wrong.
        auto readRows = [&](const json& rows, const std::string& rp, std::vector<std::string>& out) {
            if (!rows.is_array())
                return pr.Fail("", rp + " must be an array of rows");
            for (const auto& row : rows) {
                if (!row.is_string())
                    return pr.Fail("", rp + " must hold strings");
                out.push_back(row.get<std::string>());
            }
        };
        // "rows" is the short form of a page without subpages.
        if (const json* rows = pr.Find("rows")) {
            // A page may give both forms: the rows then become the first subpage and the entries
            // of "subpages" follow.
            page.subpages.emplace_back();
            readRows(*rows, pr.Sub("rows"), page.subpages.back());
        }
        pr.Array("subpages", [&](const json& sj, const std::string& sp) {
            page.subpages.emplace_back();
            readRows(sj, sp, page.subpages.back());
        });
        t.pages.push_back(std::move(page));
    });
}

void ReadEvent(const json& j, const std::string& path, Event& e, std::string& error)
{
    ObjectReader r(j, path, error);
    r.Keys({"eventId", "start", "durationSeconds", "language", "name", "text", "extendedText", "content"});
    r.Uint("eventId", e.eventId);
    // The start time is required here; the other fields of an event may be left out. After this
    // failure Time and the reads below find nothing.
    if (!r.Find("start"))
        r.Fail("start", "missing");
    r.Time("start", e.startUtc);
    // The upper limit is 359999 seconds, 99:59:59, the longest duration that fits in two digits of
    // hours.
    r.Int("durationSeconds", e.durationSeconds, 1, 99 * 3600 + 3599);
    r.String("language", e.language);
    r.String("name", e.name);
    r.String("text", e.text);
    r.String("extendedText", e.extendedText);
    r.Uint("content", e.content);
}

// Reads one service with its audio tracks, teletext and events. Elements are appended even when
// reading them failed; that does no harm, because DescriptionFromJson discards the whole
// description if an error is set.
void ReadService(const json& j, const std::string& path, Service& s, std::string& error)
{
    ObjectReader r(j, path, error);
    r.Keys({"serviceId", "name", "provider", "type", "scrambled", "pmtPid", "pcrPid", "videoPid", "ecmPid",
            "videoBitrateKbps", "colour", "audio", "teletext", "generateEvents", "events"});
    r.Uint("serviceId", s.serviceId);
    r.String("name", s.name);
    r.String("provider", s.provider);
    r.Enum("type", s.type, kServiceTypes);
    r.Bool("scrambled", s.scrambled);
    r.Uint("pmtPid", s.pmtPid, 0x1FFF);
    r.Uint("pcrPid", s.pcrPid, 0x1FFF);
    r.Uint("videoPid", s.videoPid, 0x1FFF);
    r.Uint("ecmPid", s.ecmPid, 0x1FFF);
    r.Int("videoBitrateKbps", s.videoBitrateKbps, 1, 100000);
    std::string colour;
    r.String("colour", colour);
    if (r.ok() && !colour.empty()) {
        unsigned rgb = 0;
        int used = 0;
        // The length test and used together demand '#' and six digits: "#1F5FBF" gives 0x1F5FBF
        // with used 7, while "#1F5FB" is too short. An empty string counts as no colour.
        if (colour.size() != 7 || std::sscanf(colour.c_str(), "#%6x%n", &rgb, &used) != 1 || used != 7)
            return r.Fail("colour", "\"" + colour + "\" is not a colour like #1F5FBF");
        s.colour = rgb;
    }
    r.Array("audio", [&](const json& aj, const std::string& ap) {
        AudioTrack a;
        ObjectReader ar(aj, ap, error);
        ar.Keys({"pid", "codec", "language", "toneHz", "bitrateKbps"});
        ar.Uint("pid", a.pid, 0x1FFF);
        ar.Enum("codec", a.codec, kCodecs);
        ar.String("language", a.language);
        ar.Double("toneHz", a.toneHz);
        ar.Int("bitrateKbps", a.bitrateKbps, 0, 640);
        s.audio.push_back(std::move(a));
    });
    // Teletext is set only when the field is present, so a service without it stays distinct from
    // one whose teletext has no pages.
    if (const json* tj = r.Find("teletext")) {
        Teletext t;
        ReadTeletext(*tj, r.Sub("teletext"), t, error);
        s.teletext = std::move(t);
    }
    r.Bool("generateEvents", s.generateEvents);
    r.Array("events", [&](const json& ej, const std::string& ep) {
        Event e;
        ReadEvent(ej, ep, e, error);
        s.events.push_back(std::move(e));
    });
}

}  // namespace

// Gives the same spelling as the JSON field, so callers outside the file share one set of names.
const char* AudioCodecName(AudioCodec c)
{
    return NameOf(kCodecs, c);
}

const char* ServiceTypeName(ServiceType t)
{
    return NameOf(kServiceTypes, t);
}

// Builds the description from an already parsed tree. It returns either a complete description or
// nothing, with error naming the first field at fault.
std::optional<MuxDescription> DescriptionFromJson(const json& j, std::string& error)
{
    // Required before any reader is made: a message left from an earlier call would count as a
    // failure and stop all reading.
    error.clear();
    MuxDescription d;
    ObjectReader r(j, "", error);
    r.Keys({"bitrate", "durationMs", "transportStreamId", "originalNetworkId", "networkId", "networkName", "delivery",
            "baseTime", "localTime", "epgDaysBefore", "epgDaysAfter", "caSystemId", "emmPid", "otherTransports",
            "services"});
    r.Uint("bitrate", d.bitrate);
    r.Int("durationMs", d.durationMs, 1, std::numeric_limits<int>::max());
    r.Uint("transportStreamId", d.transportStreamId);
    r.Uint("originalNetworkId", d.originalNetworkId);
    r.Uint("networkId", d.networkId);
    r.String("networkName", d.networkName);
    // Optional at the top level, where absence keeps the default delivery; entries of
    // "otherTransports" must have one.
    if (const json* dj = r.Find("delivery"))
        ReadDelivery(*dj, "delivery", d.delivery, error);
    // Tested first so that an absent base time stays unset instead of becoming 0. If the time
    // cannot be parsed, 0 is stored, but the error check at the end discards d.
    if (r.Find("baseTime")) {
        std::int64_t t = 0;
        r.Time("baseTime", t);
        d.baseTimeUtc = t;
    }
    if (const json* lj = r.Find("localTime")) {
        ObjectReader lr(*lj, "localTime", error);
        lr.Keys({"country", "region", "standardOffsetMinutes", "europeanSummerTime"});
        lr.String("country", d.localTime.country);
        lr.Int("region", d.localTime.region, 0, 63);
        // Minutes relative to UTC, limited to 13 hours either way, that is -780 to 780.
        lr.Int("standardOffsetMinutes", d.localTime.standardOffsetMinutes, -13 * 60, 13 * 60);
        lr.Bool("europeanSummerTime", d.localTime.europeanSummerTime);
    }
    r.Int("epgDaysBefore", d.epgDaysBefore, 0, 30);
    r.Int("epgDaysAfter", d.epgDaysAfter, 0, 30);
    r.Uint("caSystemId", d.caSystemId);
    r.Uint("emmPid", d.emmPid, 0x1FFF);
    r.Array("otherTransports", [&](const json& tj, const std::string& tp) {
        NetworkTransport t;
        ObjectReader tr(tj, tp, error);
        tr.Keys({"transportStreamId", "originalNetworkId", "delivery", "services"});
        tr.Uint("transportStreamId", t.transportStreamId);
        tr.Uint("originalNetworkId", t.originalNetworkId);
        if (const json* dj = tr.Find("delivery"))
            ReadDelivery(*dj, tr.Sub("delivery"), t.delivery, error);
        else
            tr.Fail("delivery", "missing");
        tr.Array("services", [&](const json& sj, const std::string& sp) {
            NetworkTransport::ServiceEntry e;
            ObjectReader sr(sj, sp, error);
            sr.Keys({"serviceId", "type"});
            sr.Uint("serviceId", e.serviceId);
            sr.Enum("type", e.type, kServiceTypes);
            t.services.push_back(e);
        });
        d.otherTransports.push_back(std::move(t));
    });
    r.Array("services", [&](const json& sj, const std::string& sp) {
        Service s;
        ReadService(sj, sp, s, error);
        d.services.push_back(std::move(s));
    });
    // Failures do not leave the function early, so this one test covers all the reads above,
    // including those in nested readers.
    if (!error.empty())
        return std::nullopt;
    return d;
}

// Adds the file name to whatever went wrong, so a field error reads like "mux.json:
// services[0].name: must be a string".
std::optional<MuxDescription> LoadDescription(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    // The arguments ask for no callback and no exceptions; a syntax error then yields a discarded
    // value, which is tested next.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded()) {
        error = file.string() + " is not valid JSON";
        return std::nullopt;
    }
    auto d = DescriptionFromJson(j, error);
    if (!d)
        error = file.string() + ": " + error;
    return d;
}

// Writes only the fields that matter to the system, so settings stored for another system are lost
// in a round trip. The fields ReadDelivery has system defaults for are written explicitly, so
// those defaults do not replace them on reading.
json DeliveryToJson(const Delivery& d)
{
    json j{{"system", NameOf(kSystems, d.system)}, {"frequencyKHz", d.frequencyKHz}};
    switch (d.system) {
    case DeliverySystem::Terrestrial:
        j["bandwidthMHz"] = d.bandwidthMHz;
        j["transmissionMode"] = NameOf(kModes, d.transmissionMode);
        j["guardInterval"] = NameOf(kGuards, d.guardInterval);
        j["modulation"] = NameOf(kModulations, d.modulation);
        j["codeRate"] = NameOf(kCodeRates, d.codeRate);
        break;
    case DeliverySystem::Satellite: {
        char pos[16];
        // Splits the tenths again: 192 becomes "19.2E". A whole degree keeps its zero, so 300 west
        // is written "30.0W", which ReadDelivery reads back as 300.
        std::snprintf(pos, sizeof pos, "%d.%d%c", d.orbitalPositionTenths / 10, d.orbitalPositionTenths % 10,
                      d.east ? 'E' : 'W');
        j["polarisation"] = NameOf(kPolarisations, d.polarisation);
        j["orbitalPosition"] = pos;
        j["symbolRateKsps"] = d.symbolRateKsps;
        j["modulation"] = NameOf(kModulations, d.modulation);
        j["codeRate"] = NameOf(kCodeRates, d.codeRate);
        break;
    }
    case DeliverySystem::Cable:
        j["symbolRateKsps"] = d.symbolRateKsps;
        j["modulation"] = NameOf(kModulations, d.modulation);
        j["codeRate"] = NameOf(kCodeRates, d.codeRate);
        break;
    }
    return j;
}

// The two optional fields are left out when empty or zero, which keeps the written events short;
// the reader then leaves the defaults of a new Event.
json EventToJson(const Event& e)
{
    json j{{"eventId", e.eventId},   {"start", FormatUtc(e.startUtc)}, {"durationSeconds", e.durationSeconds},
           {"language", e.language}, {"name", e.name},                 {"text", e.text}};
    if (!e.extendedText.empty())
        j["extendedText"] = e.extendedText;
    if (e.content)
        j["content"] = e.content;
    return j;
}

// Always writes the "subpages" form, even for a page that was described with the shorter "rows".
json TeletextPageToJson(const TeletextPage& p)
{
    json j{{"page", p.page}, {"subpages", p.subpages}};
    if (p.type)
        j["type"] = NameOf(kPageTypes, *p.type);
    return j;
}

// Mirror of DescriptionFromJson: a field added to one must be added to the other, and to the
// reader's list of allowed keys, or the written description is refused as having an unknown field.
json DescriptionToJson(const MuxDescription& d)
{
    json j{{"bitrate", d.bitrate},
           {"durationMs", d.durationMs},
           {"transportStreamId", d.transportStreamId},
           {"originalNetworkId", d.originalNetworkId},
           {"networkId", d.networkId},
           {"networkName", d.networkName},
           {"delivery", DeliveryToJson(d.delivery)},
           {"localTime",
            {{"country", d.localTime.country},
             {"region", d.localTime.region},
             {"standardOffsetMinutes", d.localTime.standardOffsetMinutes},
             {"europeanSummerTime", d.localTime.europeanSummerTime}}},
           {"epgDaysBefore", d.epgDaysBefore},
           {"epgDaysAfter", d.epgDaysAfter},
           {"caSystemId", d.caSystemId},
           {"emmPid", d.emmPid}};
    if (d.baseTimeUtc)
        j["baseTime"] = FormatUtc(*d.baseTimeUtc);
    // Created as an array explicitly, as are the lists below. A default json value is null, which
    // an empty list would leave in place and ObjectReader::Array would reject.
    json others = json::array();
    for (const auto& t : d.otherTransports) {
        json services = json::array();
        for (const auto& s : t.services)
            services.push_back({{"serviceId", s.serviceId}, {"type", NameOf(kServiceTypes, s.type)}});
        others.push_back({{"transportStreamId", t.transportStreamId},
                          {"originalNetworkId", t.originalNetworkId},
                          {"delivery", DeliveryToJson(t.delivery)},
                          {"services", services}});
    }
    j["otherTransports"] = others;
    json services = json::array();
    for (const auto& s : d.services) {
        json sj{{"serviceId", s.serviceId}, {"name", s.name},        {"provider", s.provider},
                {"type", NameOf(kServiceTypes, s.type)}, {"scrambled", s.scrambled}, {"pmtPid", s.pmtPid},
                {"pcrPid", s.pcrPid},       {"videoPid", s.videoPid}, {"ecmPid", s.ecmPid},
                {"videoBitrateKbps", s.videoBitrateKbps}, {"generateEvents", s.generateEvents}};
        // Tests whether a colour is set, not its value, so black is still written as "#000000".
        if (s.colour) {
            char buf[8];
            // The mask limits the number to six hex digits, which with '#' and the terminator
            // exactly fill the 8 bytes.
            std::snprintf(buf, sizeof buf, "#%06X", *s.colour & 0xFFFFFF);
            sj["colour"] = buf;
        }
        json audio = json::array();
        for (const auto& a : s.audio)
            audio.push_back({{"pid", a.pid},
                             {"codec", NameOf(kCodecs, a.codec)},
                             {"language", a.language},
                             {"toneHz", a.toneHz},
                             {"bitrateKbps", a.bitrateKbps}});
        sj["audio"] = audio;
        if (s.teletext) {
            json pages = json::array();
            for (const auto& p : s.teletext->pages)
                pages.push_back(TeletextPageToJson(p));
            sj["teletext"] = {{"pid", s.teletext->pid}, {"language", s.teletext->language}, {"pages", pages}};
        }
        json events = json::array();
        for (const auto& e : s.events)
            events.push_back(EventToJson(e));
        sj["events"] = events;
        services.push_back(sj);
    }
    j["services"] = services;
    return j;
}

}  // namespace muxgen
