// Scan-table transponders turned into list rows: the words each kind of entry gives, the
// entries left out on purpose and those reported as not understood; the reader's
// tolerance of damaged tables; the group names.
#include "tests/harness/Testing.h"
#include "tools/mkdvblists/GroupNames.h"
#include "tools/mkdvblists/ScanTable.h"
#include "tools/mkdvblists/TuningConversion.h"

#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace dvblists;
using Words = std::array<std::int32_t, 11>;

// Lays the fields out in the order of the word list above kCases, so one comparison covers a whole
// row. The order here, in that list and in the expected rows has to change together. A swap in
// just one of them compares unrelated words, and where both hold 0 or -1 it would go unnoticed.
Words WordsOf(const TuningParams& p)
{
    return {p.frequencyKHz,       p.symbolRate,       p.fecRate,             p.modulation,
            p.frequencyMultiplier, p.polarisationOrMode, p.inversionOrGuard, p.positionOrBandwidth,
            p.lofHighKHz,         p.lofLowKHz,        p.lofSwitchKHz};
}

// One table text with its expected outcome, of which there are three: a row, a deliberate skip, or
// a warning. A case without a row has to name a skip or a warning fragment, because an empty
// fragment is found in every string and would check nothing.
struct ConversionCase {
    const char* name;
    DVBSystemType system;
    const char* table;
    std::optional<Words> row;       // expected row, or none
    // The initialisers are positional, so a case that expects a warning writes "" here first. That
    // empty string is also what sends the test to its warning branch.
    const char* skip = "";          // expected reason of a deliberate skip
    const char* warning = "";       // expected fragment of the warning
};

// Words: frequency kHz, symbol rate, FEC, modulation, multiplier, polarisation/mode,
// inversion/guard, position/bandwidth, LNB high, low, switch.
const ConversionCase kCases[] = {
    // Terrestrial.
    {"TerrestrialEightMHz", DVB_Terrestrial,
     "[CH21]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 474000000\n BANDWIDTH_HZ = 8000000\n CODE_RATE_HP = 2/3\n"
     " CODE_RATE_LP = NONE\n MODULATION = QAM/64\n TRANSMISSION_MODE = 8K\n GUARD_INTERVAL = 1/4\n HIERARCHY = NONE\n"
     " INVERSION = AUTO\n",
     Words{474000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0}},
    {"TerrestrialSevenMHzVhf", DVB_Terrestrial,
     "[CH5]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 177500000\n BANDWIDTH_HZ = 7000000\n CODE_RATE_HP = 3/4\n"
     " MODULATION = QAM/16\n TRANSMISSION_MODE = 2K\n GUARD_INTERVAL = 1/32\n",
     Words{177500, 0, 3, 1, 1000, 1, 1, 7, 0, 0, 0}},
    {"TerrestrialAutoValuesAreNotSet", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 474000000\n BANDWIDTH_HZ = 0\n CODE_RATE_HP = AUTO\n"
     " MODULATION = QAM/AUTO\n TRANSMISSION_MODE = AUTO\n GUARD_INTERVAL = AUTO\n",
     Words{474000, 0, -1, -1, 1000, -1, -1, -1, 0, 0, 0}},
    {"TerrestrialMissingValuesAreNotSet", DVB_Terrestrial, "[CHANNEL]\n FREQUENCY = 506000000\n",
     Words{506000, 0, -1, -1, 1000, -1, -1, -1, 0, 0, 0}},
    {"TerrestrialQpskSixMHz", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 533000000\n BANDWIDTH_HZ = 6000000\n CODE_RATE_HP = 7/8\n"
     " MODULATION = QPSK\n TRANSMISSION_MODE = 8K\n GUARD_INTERVAL = 1/16\n",
     Words{533000, 0, 8, 20, 1000, 2, 2, 6, 0, 0, 0}},
    {"TerrestrialOffsetAndLowerCase", DVB_Terrestrial,
     "[channel]\n delivery_system = dvbt\n frequency = 474167000\n bandwidth_hz = 8000000\n code_rate_hp = 4/5\n"
     " modulation = qam/256\n transmission_mode = 8k\n guard_interval = 1/8\n",
     Words{474167, 0, 5, 11, 1000, 2, 3, 8, 0, 0, 0}},
    {"TerrestrialFecThreeFifthsAndFiveSixths", DVB_Terrestrial,
     "[A]\n FREQUENCY = 490000000\n CODE_RATE_HP = 3/5\n[B]\n FREQUENCY = 498000000\n CODE_RATE_HP = 5/6\n",
     Words{490000, 0, 4, -1, 1000, -1, -1, -1, 0, 0, 0}},
    {"TerrestrialT2IsLeftOut", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT2\n FREQUENCY = 690000000\n BANDWIDTH_HZ = 8000000\n"
     " TRANSMISSION_MODE = 32K\n GUARD_INTERVAL = 1/128\n",
     std::nullopt, "DVB-T2"},
    {"Terrestrial32KIsNotUnderstood", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 690000000\n TRANSMISSION_MODE = 32K\n", std::nullopt, "",
     "TRANSMISSION_MODE \"32K\""},
    {"TerrestrialGuard1of128IsNotUnderstood", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 690000000\n GUARD_INTERVAL = 1/128\n", std::nullopt, "",
     "GUARD_INTERVAL \"1/128\""},
    {"TerrestrialTenMHzIsNotUnderstood", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 690000000\n BANDWIDTH_HZ = 10000000\n", std::nullopt, "",
     "BANDWIDTH_HZ \"10000000\""},
    {"SatelliteEntryInTerrestrialTable", DVB_Terrestrial,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 11953000\n", std::nullopt, "", "not a terrestrial system"},
    {"TerrestrialFrequencyInKHzByMistake", DVB_Terrestrial, "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n FREQUENCY = 5060000\n",
     std::nullopt, "", "outside 40000..1000000 kHz"},

    // Satellite.
    {"SatelliteHorizontal", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 11953000\n POLARIZATION = HORIZONTAL\n SYMBOL_RATE = 27500000\n"
     " INNER_FEC = 3/4\n MODULATION = QPSK\n INVERSION = AUTO\n",
     Words{11953000, 27500000, 3, 20, 1000, 1, 1, 0, 0, 0, 0}},
    {"SatelliteVerticalInversionOff", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 10847000\n POLARIZATION = VERTICAL\n SYMBOL_RATE = 22000000\n"
     " INNER_FEC = 5/6\n MODULATION = QPSK\n INVERSION = OFF\n",
     Words{10847000, 22000000, 6, 20, 1000, 2, 2, 0, 0, 0, 0}},
    {"SatelliteLeftCircularInversionOn", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12226000\n POLARIZATION = LEFT\n SYMBOL_RATE = 27500000\n"
     " INNER_FEC = 1/2\n INVERSION = ON\n",
     Words{12226000, 27500000, 1, 20, 1000, 3, 3, 0, 0, 0, 0}},
    {"SatelliteRightCircularAutoFecDefaultsQpsk", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 3880000\n POLARIZATION = RIGHT\n SYMBOL_RATE = 1850000\n"
     " INNER_FEC = AUTO\n",
     Words{3880000, 1850000, -1, 20, 1000, 4, 1, 0, 0, 0, 0}},
    {"SatelliteS2IsLeftOut", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS2\n FREQUENCY = 11362000\n POLARIZATION = HORIZONTAL\n SYMBOL_RATE = 22000000\n"
     " INNER_FEC = 2/3\n MODULATION = PSK/8\n",
     std::nullopt, "DVB-S2"},
    {"Satellite8PskMarkedDvbSIsLeftOut", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12207000\n POLARIZATION = HORIZONTAL\n SYMBOL_RATE = 27500000\n"
     " MODULATION = PSK/8\n",
     std::nullopt, "8PSK"},
    {"SatelliteFec8of9IsNotUnderstood", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12207000\n POLARIZATION = H\n SYMBOL_RATE = 27500000\n"
     " INNER_FEC = 8/9\n",
     std::nullopt, "", "INNER_FEC \"8/9\""},
    {"SatelliteWithoutSymbolRate", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12207000\n POLARIZATION = HORIZONTAL\n", std::nullopt, "",
     "no SYMBOL_RATE"},
    {"SatelliteWithoutPolarisation", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12207000\n SYMBOL_RATE = 27500000\n", std::nullopt, "",
     "no POLARIZATION"},
    {"SatelliteFrequencyInMHzByMistake", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 4090\n POLARIZATION = VERTICAL\n SYMBOL_RATE = 14029000\n",
     std::nullopt, "", "FREQUENCY \"4090\" is outside"},
    {"SatelliteSymbolRateTooHigh", DVB_Satellite,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBS\n FREQUENCY = 12207000\n POLARIZATION = V\n SYMBOL_RATE = 201500000\n",
     std::nullopt, "", "SYMBOL_RATE \"201500000\" is outside"},

    // Cable.
    {"CableQam64WithoutInnerCode", DVB_Cable,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBC/ANNEX_A\n FREQUENCY = 394000000\n SYMBOL_RATE = 6900000\n INNER_FEC = NONE\n"
     " MODULATION = QAM/64\n INVERSION = AUTO\n",
     Words{394000, 6900000, 0, 3, 1000, -1, -1, -1, 0, 0, 0}},
    {"CableQam128AutoFec", DVB_Cable,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBC/ANNEX_A\n FREQUENCY = 113000000\n SYMBOL_RATE = 6875000\n INNER_FEC = AUTO\n"
     " MODULATION = QAM/128\n",
     Words{113000, 6875000, -1, 7, 1000, -1, -1, -1, 0, 0, 0}},
    {"CableQam256", DVB_Cable,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBC/ANNEX_A\n FREQUENCY = 858000000\n SYMBOL_RATE = 6952000\n INNER_FEC = 3/5\n"
     " MODULATION = QAM/256\n",
     Words{858000, 6952000, 4, 11, 1000, -1, -1, -1, 0, 0, 0}},
    {"CableQam32And16", DVB_Cable,
     "[A]\n FREQUENCY = 306000000\n SYMBOL_RATE = 6900000\n MODULATION = QAM/32\n"
     "[B]\n FREQUENCY = 314000000\n SYMBOL_RATE = 6900000\n MODULATION = QAM/16\n",
     Words{306000, 6900000, -1, 2, 1000, -1, -1, -1, 0, 0, 0}},
    {"CableSymbolRateInKsps", DVB_Cable,
     "[CHANNEL]\n DELIVERY_SYSTEM = DVBC/ANNEX_A\n FREQUENCY = 394000000\n SYMBOL_RATE = 6900\n MODULATION = QAM/64\n",
     std::nullopt, "", "SYMBOL_RATE \"6900\" is outside"},
    {"CableAnnexBIsLeftOut", DVB_Cable, "[CHANNEL]\n DELIVERY_SYSTEM = DVBC/ANNEX_B\n FREQUENCY = 57000000\n",
     std::nullopt, "annex B"},

    // The one-line form of older tables.
    {"LegacyTerrestrialLine", DVB_Terrestrial, "# Berlin\nT 474000000 8MHz 2/3 NONE QAM64 8k 1/4 NONE\n",
     Words{474000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0}},
    {"LegacyTerrestrialAutoLine", DVB_Terrestrial, "T 177500000 7MHz AUTO NONE AUTO AUTO AUTO NONE\n",
     Words{177500, 0, -1, -1, 1000, -1, -1, 7, 0, 0, 0}},
    {"LegacySatelliteLine", DVB_Satellite, "S 11953000 H 27500000 3/4\n",
     Words{11953000, 27500000, 3, 20, 1000, 1, 1, 0, 0, 0, 0}},
    {"LegacyCircularSatelliteLine", DVB_Satellite, "S1 12245000 R 27500000 AUTO\n",
     Words{12245000, 27500000, -1, 20, 1000, 4, 1, 0, 0, 0, 0}},
    {"LegacyS2LineIsLeftOut", DVB_Satellite, "S2 11362000 H 22000000 2/3 AUTO 8PSK\n", std::nullopt, "DVB-S2"},
    {"LegacyCableLine", DVB_Cable, "C 394000000 6900000 NONE QAM64\n",
     Words{394000, 6900000, 0, 3, 1000, -1, -1, -1, 0, 0, 0}},
    {"LegacyShortLineHasNoSymbolRate", DVB_Cable, "C 394000000\n", std::nullopt, "", "no SYMBOL_RATE"},

    // Frequencies that are not usable.
    {"MissingFrequency", DVB_Terrestrial, "[CHANNEL]\n DELIVERY_SYSTEM = DVBT\n BANDWIDTH_HZ = 8000000\n",
     std::nullopt, "", "no FREQUENCY"},
    {"FrequencyNotANumber", DVB_Terrestrial, "[CHANNEL]\n FREQUENCY = abc\n", std::nullopt, "",
     "FREQUENCY \"abc\" is not a whole number"},
    {"FrequencyWithUnit", DVB_Terrestrial, "[CHANNEL]\n FREQUENCY = 474000000 Hz\n", std::nullopt, "",
     "is not a whole number"},
    {"NegativeFrequency", DVB_Terrestrial, "[CHANNEL]\n FREQUENCY = -474000000\n", std::nullopt, "", "is outside"},
    {"FrequencyPastSixtyFourBits", DVB_Cable,
     "[CHANNEL]\n FREQUENCY = 99999999999999999999\n SYMBOL_RATE = 6900000\n", std::nullopt, "", "is not a whole number"},
    {"FrequencyPastThirtyTwoBits", DVB_Satellite,
     "[CHANNEL]\n FREQUENCY = 4294967296000\n POLARIZATION = H\n SYMBOL_RATE = 27500000\n", std::nullopt, "",
     "is outside"},
};

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the same namespace
// as ConversionCase. Without it a failing case would be shown as a dump of the struct's bytes
// instead of its name.
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state of its own; it only ties the suite name to the parameter type, and GoogleTest
// builds a new object for each case.
class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// Runs the reader and the converter one after the other on a case's text, then checks that exactly
// one of the three outcomes came back. The converter gets the first entry only, so a table with
// sections [A] and [B] is judged by the row of [A]: for CableQam32And16 that is 306000 kHz with
// modulation 2.
TEST_P(Conversion, GivesTheExpectedRowOrReason)
{
    const auto& c = GetParam();
    // Collects what the reader has to say about the text. What the converter has to say comes back
    // in the result instead, so the two are checked separately.
    Diagnostics diag;
    // The second argument names the source in messages; the check on r.where below looks for this
    // same word followed by a colon.
    const auto entries = ParseScanTable(c.table, "table", diag);
    // Has to stop the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(entries.empty());
    // The system passed in stands for the folder a table comes from, and it fixes the unit of
    // FREQUENCY. Terrestrial and cable entries give Hz, so 474000000 becomes 474000, while
    // satellite entries already give kHz and 11953000 stays as it is. An entry without
    // DELIVERY_SYSTEM is taken as this system; one that names a foreign system gives a warning.
    const ConversionResult r = ConvertEntry(entries.front(), c.system);
    if (c.row) {
        // The streamed front() is evaluated only when the expectation fails, and then there is at
        // least one warning to take.
        EXPECT_TRUE(diag.warnings().empty()) << diag.warnings().front();
        // Fatal, because the next check dereferences the row. Both texts are printed, as either
        // may hold the reason why the row is missing.
        ASSERT_TRUE(r.row.has_value()) << r.warning << r.skipReason;
        EXPECT_EQ(WordsOf(*r.row), *c.row);
        // A converted entry must carry neither text; a row together with a warning would be two
        // outcomes at once.
        EXPECT_TRUE(r.warning.empty());
        EXPECT_TRUE(r.skipReason.empty());
        return;
    }
    EXPECT_FALSE(r.row.has_value());
    // Looks at the first character, which is the terminating NUL when the case names no skip.
    if (*c.skip) {
        // Fragments are compared rather than whole messages, so the wording around them may
        // change. The fragment itself, such as "annex B", is fixed.
        EXPECT_NE(r.skipReason.find(c.skip), std::string::npos) << r.skipReason;
        EXPECT_TRUE(r.warning.empty()) << r.warning;
    } else {
        // Several fragments include the quoted value, such as FREQUENCY "4090", so they also prove
        // that the message repeats the text as the table had it and not a converted number.
        EXPECT_NE(r.warning.find(c.warning), std::string::npos) << r.warning;
        // A warning must say where the entry stands, because the user has to find it in the table.
        // Only the source name is checked here; the line numbers are covered by the reader's own
        // test.
        EXPECT_NE(r.where.find("table:"), std::string::npos) << r.where;
        EXPECT_TRUE(r.skipReason.empty());
    }
}

// The case name becomes part of the test name, as in
// Cases/Conversion.GivesTheExpectedRowOrReason/CableQam256. GoogleTest accepts only letters,
// digits and underscores there and wants no name twice, which a new case has to respect.
INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Feeds one text with many kinds of damage and checks both halves of the result: the transponders
// that survive and the warnings, by table line. The numbers in the trailing comments count lines
// of the text, so inserting a line shifts the expected values below.
TEST(ScanTableReader, SkipsDamagedLinesAndKeepsTheTransponders)
{
    // CRLF endings, a key before any section, garbage, a doubled key, an unclosed
    // header, a one-line transponder closing a section.
    const std::string table =
        "# comment\r\n"
        "FREQUENCY = 100000000\r\n"          // 2: outside a section
        "[[CHANNEL]\r\n"                     // 3
        "\tFREQUENCY = 474000000\r\n"
        "this is not a table line\r\n"       // 5
        "\tFREQUENCY = 482000000\r\n"        // 6: given twice, the later counts
        "[CH 2: Name (HD)\r\n"               // 7: no closing bracket
        "\tFREQUENCY = 490000000\r\n"
        "T 498000000 8MHz 2/3 NONE QAM64 8k 1/4 NONE\r\n"  // 9
        "\tFREQUENCY = 506000000\r\n"        // 10: after a one-line transponder: outside
        "\x01\x02 binary junk \xff\r\n";     // 11
    Diagnostics diag;
    const auto entries = ParseScanTable(table, "de-Test", diag);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].line, 3);
    // For a key given twice, both the value and the line number are those of the later occurrence,
    // so a later message about the value points at the text that counted.
    EXPECT_EQ(entries[0].Find("FREQUENCY")->value, "482000000");
    EXPECT_EQ(entries[0].Find("FREQUENCY")->line, 6);
    // The header without a closing bracket still opens a section. Otherwise this frequency would
    // land in the entry before it and replace 482000000.
    EXPECT_EQ(entries[1].Find("FREQUENCY")->value, "490000000");
    EXPECT_EQ(entries[2].line, 9);
    // The one-line form is expanded into the same keys and units as a section, 8MHz into 8000000
    // Hz, so the converter needs to know only one form.
    EXPECT_EQ(entries[2].Find("BANDWIDTH_HZ")->value, "8000000");

    // One warning for each damaged line, in the order of the text.
    const std::vector<std::string> expected = {
        "de-Test:2: FREQUENCY outside any [section]",
        "de-Test:5: line not understood",
        "de-Test:6: FREQUENCY given twice",
        "de-Test:7: section header without a closing bracket",
        "de-Test:10: FREQUENCY outside any [section]",
        "de-Test:11: line not understood",
    };
    // The equal count also proves that nothing else was reported, such as the CRLF endings or the
    // doubled bracket. It guards the indexing in the loop as well.
    ASSERT_EQ(diag.warnings().size(), expected.size());
    // rfind with position 0 can match only at the start, so this is a prefix test. What follows
    // the prefix, such as quoted text, is left open.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(diag.warnings()[i].rfind(expected[i], 0), 0u) << diag.warnings()[i];
    // Outside text is quoted printable and short.
    EXPECT_EQ(diag.warnings()[5].find('\x01'), std::string::npos);
}

// An empty table is not a damaged one, so neither entries nor warnings may come out of it.
TEST(ScanTableReader, EmptyAndCommentOnlyTablesGiveNoEntries)
{
    for (const char* table : {"", "\n\n", "# only\n# comments\n", "   \t\n"}) {
        // A new collector for each text, so that a warning is blamed on the table that caused it.
        Diagnostics diag;
        EXPECT_TRUE(ParseScanTable(table, "t", diag).empty()) << table;
        EXPECT_TRUE(diag.warnings().empty()) << table;
    }
}

// The system is part of the case because satellite names follow other rules: they have no country
// prefix, and their hyphens turn into spaces.
struct NameCase {
    const char* file;
    DVBSystemType system;
    const char* name;
};

// Outside satellite tables the part before the first hyphen is the country code and later hyphens
// stay, so au-Melbourne-Selby gives "Australia - Melbourne-Selby". An unknown code is put in
// capitals, and a name without a hyphen is kept. A hex escape swallows every hex digit that
// follows it; these work because an l comes next, and a letter from a to f would need a split
// literal.
const NameCase kNames[] = {
    {"de-Berlin", DVB_Terrestrial, "Germany - Berlin"},
    {"uk-CrystalPalace", DVB_Terrestrial, "United Kingdom - CrystalPalace"},
    {"se-Arvika_Orshultaberget", DVB_Terrestrial, "Sweden - Arvika Orshultaberget"},
    {"au-Melbourne-Selby", DVB_Terrestrial, "Australia - Melbourne-Selby"},
    {"auto-Default", DVB_Terrestrial, "All channels - Default"},
    {"ax-Smedsbole", DVB_Terrestrial, "\xC3\x85land Islands - Smedsbole"},
    {"xx-Somewhere", DVB_Terrestrial, "XX - Somewhere"},
    {"de-", DVB_Terrestrial, "Germany"},
    {"Berlin", DVB_Terrestrial, "Berlin"},
    {"fr-Mont\xC3\xA9limar", DVB_Terrestrial, "France - Mont\xC3\xA9limar"},
    {"fr-Mont\xE9limar", DVB_Terrestrial, "France - Mont\xC3\xA9limar"},  // a Latin-1 file name
    {"de-Line\nBreak", DVB_Terrestrial, "Germany - Line Break"},
    {"at-Kabelsignal", DVB_Cable, "Austria - Kabelsignal"},
    {"de-Kabel_Deutschland-Hannover", DVB_Cable, "Germany - Kabel Deutschland-Hannover"},
    {"Astra-19.2E", DVB_Satellite, "Astra 19.2E"},
    {"Astra-1KR-19.2E", DVB_Satellite, "Astra 1KR 19.2E"},
    {"AMC10_C-135.0W", DVB_Satellite, "AMC10 C-band 135.0W"},
    {"Hellas_Sat_3-39.0E", DVB_Satellite, "Hellas Sat 3 39.0E"},
};

TEST(GroupNames, ReadableNamesFromFileNames)
{
    // Non-fatal and labelled with the file name, so one run shows all names that differ.
    for (const auto& c : kNames)
        EXPECT_EQ(GroupNameFromFileName(c.file, c.system), c.name) << c.file;
}

}  // namespace
