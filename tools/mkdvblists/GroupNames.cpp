/*
 * Turns a scan table's file name into the text shown for its group. GroupNameFromFileName first
 * makes sure it has UTF-8, then lets SatelliteName or RegionName take the name apart, and finally
 * cleans up control characters and outer blanks. RegionName looks its prefix up through
 * CountryName. Results need not be unique: "uk" and "gb" give the same country.
 */
#include "tools/mkdvblists/GroupNames.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cctype>

namespace dvblists {

namespace {

struct Country {
    std::string_view code;
    std::string_view name;
};

// The places the scan tables cover, and their neighbours. "auto" tables list every
// channel of a band plan; "uk" is the tables' spelling of GB.
constexpr Country kCountries[] = {
    {"ad", "Andorra"},        {"ae", "United Arab Emirates"}, {"al", "Albania"},      {"ar", "Argentina"},
    {"at", "Austria"},        {"au", "Australia"},         {"auto", "All channels"},  {"ax", "Åland Islands"},
    {"ba", "Bosnia and Herzegovina"}, {"be", "Belgium"},   {"bg", "Bulgaria"},        {"br", "Brazil"},
    {"by", "Belarus"},        {"ca", "Canada"},            {"ch", "Switzerland"},     {"cl", "Chile"},
    {"cn", "China"},          {"co", "Colombia"},          {"cy", "Cyprus"},          {"cz", "Czech Republic"},
    {"de", "Germany"},        {"dk", "Denmark"},           {"ee", "Estonia"},         {"eg", "Egypt"},
    {"es", "Spain"},          {"fi", "Finland"},           {"fo", "Faroe Islands"},   {"fr", "France"},
    {"gb", "United Kingdom"}, {"ge", "Georgia"},           {"gr", "Greece"},          {"hk", "Hong Kong"},
    {"hr", "Croatia"},        {"hu", "Hungary"},           {"id", "Indonesia"},       {"ie", "Ireland"},
    {"il", "Israel"},         {"in", "India"},             {"ir", "Iran"},            {"is", "Iceland"},
    {"it", "Italy"},          {"jp", "Japan"},             {"ke", "Kenya"},           {"kr", "South Korea"},
    {"kz", "Kazakhstan"},     {"li", "Liechtenstein"},     {"lt", "Lithuania"},       {"lu", "Luxembourg"},
    {"lv", "Latvia"},         {"ma", "Morocco"},           {"mc", "Monaco"},          {"md", "Moldova"},
    {"me", "Montenegro"},     {"mk", "North Macedonia"},   {"mt", "Malta"},           {"mx", "Mexico"},
    {"my", "Malaysia"},       {"ng", "Nigeria"},           {"nl", "Netherlands"},     {"no", "Norway"},
    {"nz", "New Zealand"},    {"pe", "Peru"},              {"ph", "Philippines"},     {"pl", "Poland"},
    {"pt", "Portugal"},       {"ro", "Romania"},           {"rs", "Serbia"},          {"ru", "Russia"},
    {"sa", "Saudi Arabia"},   {"se", "Sweden"},            {"sg", "Singapore"},       {"si", "Slovenia"},
    {"sk", "Slovakia"},       {"th", "Thailand"},          {"tn", "Tunisia"},         {"tr", "Turkey"},
    {"tw", "Taiwan"},         {"tz", "Tanzania"},          {"ua", "Ukraine"},         {"ug", "Uganda"},
    {"uk", "United Kingdom"}, {"us", "United States"},     {"uy", "Uruguay"},         {"vn", "Vietnam"},
    {"za", "South Africa"},
};

constexpr unsigned char kFirstPrintable = 0x20;
constexpr std::string_view kCountrySeparator = " - ";
// Satellite tables mark the C-band beam of a satellite with this suffix.
constexpr std::string_view kCBandSuffix = "_C";
constexpr std::string_view kCBandName = " C-band";

std::string UnderscoresToSpaces(std::string_view s)
{
    std::string out(s);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Joins the parts between dashes with spaces. For "AMC10_C-135.0W" the first part loses "_C" and
// becomes "AMC10 C-band", then "135.0W" is added.
std::string SatelliteName(std::string_view fileName)
{
    std::string out;
    std::size_t pos = 0;
    while (pos <= fileName.size()) {
        std::size_t dash = fileName.find('-', pos);
        if (dash == std::string_view::npos)
            dash = fileName.size();
        std::string_view part = fileName.substr(pos, dash - pos);
        if (!out.empty())
            out += ' ';
        // The suffix is tested before underscores are replaced, as it would no longer match
        // afterwards. A part that is only "_C" has no satellite name before it and is treated as
        // plain text.
        if (part.size() > kCBandSuffix.size() && part.ends_with(kCBandSuffix))
            out += UnderscoresToSpaces(part.substr(0, part.size() - kCBandSuffix.size())) + std::string(kCBandName);
        else
            out += UnderscoresToSpaces(part);
        // After the last part this is one past the length, which ends the loop. After a trailing
        // dash it equals the length, giving one more, empty part.
        pos = dash + 1;
    }
    return out;
}

// Only the first dash separates country and place, so "de-Baden-Wuerttemberg" becomes "Germany -
// Baden-Wuerttemberg".
std::string RegionName(std::string_view fileName)
{
    const std::size_t dash = fileName.find('-');
    // Without a prefix there is no country to look up, so the whole name is used.
    if (dash == std::string_view::npos || dash == 0)
        return UnderscoresToSpaces(fileName);
    const std::string_view code = fileName.substr(0, dash);
    const std::string_view place = fileName.substr(dash + 1);
    std::string country(CountryName(code));
    // An unlisted code is still shown, in capitals: "xx-North_Side" becomes "XX - North Side".
    if (country.empty()) {
        country = std::string(code);
        for (char& c : country)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (place.empty())
        return country;
    return country + std::string(kCountrySeparator) + UnderscoresToSpaces(place);
}

}  // namespace

// The returned view points at a string literal, so callers may keep it. The first match wins.
std::string_view CountryName(std::string_view code)
{
    for (const auto& c : kCountries)
        if (platform::text::EqualsNoCase(c.code, code))
            return c.name;
    return {};
}

std::string GroupNameFromFileName(std::string_view fileName, DVBSystemType system)
{
    // Converted before anything is split. In UTF-8 the bytes for '-' and '_' never occur inside a
    // longer character, so the byte-wise work that follows cannot cut one apart.
    const std::string utf8 = platform::text::IsValidUtf8(fileName) ? std::string(fileName)
                                                                    : platform::text::Cp1252ToUtf8(fileName);
    std::string name = system == DVB_Satellite ? SatelliteName(utf8) : RegionName(utf8);
    // A combo box entry is one line.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < kFirstPrintable)
            c = ' ';
    const std::string_view trimmed = platform::text::Trim(name);
    // A name such as "___" turns into blanks alone; the file name is then used so that the group
    // does not end up with an empty label.
    return trimmed.empty() ? utf8 : std::string(trimmed);
}

}  // namespace dvblists
