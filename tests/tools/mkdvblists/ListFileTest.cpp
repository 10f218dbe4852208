// The list files: groups read from a folder of scan tables within their limits, the order
// of the groups and the place of the demo group, the bytes of the file as an independent
// reader sees them, the mkdvblists program, and the lists the build installs.
#include "tests/harness/Testing.h"
#include "tests/tools/mkdvblists/ListFileReader.h"
#include "tools/mkdvblists/DemoGroups.h"
#include "tools/mkdvblists/TransponderList.h"
#include "tools/mkdvblists/TuningConversion.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace {

using namespace dvblists;
namespace fs = std::filesystem;
using listcheck::Row;

// Replaces the file's content. Binary mode keeps the line endings as written, and the temporary
// stream closes at the end of the statement, so the data is on file before a reader or the program
// opens it.
void WriteText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Puts the fields in the order of the eleven integers of a stored row, so that a group in memory
// can be compared with what the independent reader found.
Row RowOf(const TuningParams& p)
{
    return {p.frequencyKHz,       p.symbolRate,       p.fecRate,             p.modulation,
            p.frequencyMultiplier, p.polarisationOrMode, p.inversionOrGuard, p.positionOrBandwidth,
            p.lofHighKHz,         p.lofLowKHz,        p.lofSwitchKHz};
}

bool HasWarning(const Diagnostics& diag, const std::string& fragment)
{
    return std::any_of(diag.warnings().begin(), diag.warnings().end(),
                       [&](const std::string& w) { return w.find(fragment) != std::string::npos; });
}

// Joins the warnings for failure messages, so that a failed expectation shows everything that was
// reported.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Takes kHz and appends three zeros to get the Hz of the table: 474000 is written as 474000000.
// The entry converts to the row {474000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0}. Other tests depend on
// the length of the text, 168 bytes for a six-digit frequency, and on its first line being the ten
// characters of "[CHANNEL]" and a newline.
std::string TerrestrialEntry(int frequencyKHz)
{
    return "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBT\n\tFREQUENCY = " + std::to_string(frequencyKHz) +
           "000\n\tBANDWIDTH_HZ = 8000000\n\tCODE_RATE_HP = 2/3\n\tMODULATION = QAM/64\n"
           "\tTRANSMISSION_MODE = 8K\n\tGUARD_INTERVAL = 1/4\n";
}

TEST(ScanFolder, KeepsAtMostTheRowLimitOfAGroup)
{
    // Five more than the 65535 rows a group may have.
    constexpr int kRows = 65540;
    constexpr int kFirstKHz = 40000;
    std::string table;
    // Each line gets its own frequency, since repeats would be dropped and the limit never
    // reached. They run from 40000 to 105539 kHz, inside the accepted 40000..1000000 kHz, and the
    // first one sits exactly on the lower bound.
    for (int i = 0; i < kRows; ++i)
        table += "T " + std::to_string(kFirstKHz + i) + "000 8MHz 2/3 NONE QAM64 8k 1/4 NONE\n";
    const fs::path dir = pravix::testing::TempDir("tables");
    WriteText(dir / "de-Huge", table);

    Diagnostics diag;
    const auto groups = ReadScanFolder(dir, DVB_Terrestrial, diag);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].rows.size(), 65535u);
    // The first rows are kept and the surplus is cut from the end, so the last frequency is 40000
    // + 65534 = 105534 kHz.
    EXPECT_EQ(groups[0].rows.front().frequencyKHz, kFirstKHz);
    EXPECT_EQ(groups[0].rows.back().frequencyKHz, kFirstKHz + 65534);
    EXPECT_TRUE(HasWarning(diag, "de-Huge: more than 65535 transponders; the last 5 are left out")) << Lines(diag.warnings());
}

TEST(ScanFolder, LimitsGroupsAndTableSizeAndIgnoresWhatIsNoTable)
{
    const fs::path dir = pravix::testing::TempDir("tables");
    WriteText(dir / "a-One", TerrestrialEntry(474000));
    // The padding is a comment, so the table would be readable if it were not for its size: 168 +
    // 400 = 568 bytes against a limit of 300.
    WriteText(dir / "b-Big", TerrestrialEntry(482000) + std::string(400, '#'));
    WriteText(dir / "c-Two", TerrestrialEntry(490000));
    WriteText(dir / "d-Three", TerrestrialEntry(498000));
    // Its content would give a warning if the file were read, so the count at the end shows that
    // it was passed over.
    WriteText(dir / ".hidden", "garbage");
    fs::create_directories(dir / "e-Folder");

    ListLimits limits;
    // The demo group is added later by ArrangeGroups, so reading a folder has to leave one place
    // for it.
    limits.maxGroups = 3;  // two tables and the demo group
    limits.maxTableBytes = 300;
    Diagnostics diag;
    const auto groups = ReadScanFolder(dir, DVB_Terrestrial, diag, limits);
    // The oversized table takes up no place: a-One and c-Two fill the two, and d-Three is the one
    // left out.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].source, "a-One");
    EXPECT_EQ(groups[1].source, "c-Two");
    EXPECT_TRUE(HasWarning(diag, "b-Big: ")) << Lines(diag.warnings());
    EXPECT_TRUE(HasWarning(diag, "more than 2 groups; the last 1 scan tables are left out")) << Lines(diag.warnings());
    // Exactly the two warnings above; neither the hidden file nor the subfolder may add one.
    EXPECT_EQ(diag.warnings().size(), 2u) << Lines(diag.warnings());
}

// Covers what is left out on purpose. Such entries are counted by reason in skips() and give no
// warning, as nothing is wrong with the table.
TEST(ScanFolder, DropsRepeatsAndTablesWithoutReceivableTransponders)
{
    const fs::path dir = pravix::testing::TempDir("tables");
    // The same entry twice and then a different one, so two rows remain, in the order of the
    // table.
    WriteText(dir / "de-Repeat", TerrestrialEntry(474000) + "\n" + TerrestrialEntry(474000) + TerrestrialEntry(482000));
    WriteText(dir / "uk-OnlyT2", "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBT2\n\tFREQUENCY = 690000000\n");

    Diagnostics diag;
    const auto groups = ReadScanFolder(dir, DVB_Terrestrial, diag);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Germany - Repeat");
    ASSERT_EQ(groups[0].rows.size(), 2u);
    EXPECT_EQ(groups[0].rows[0].frequencyKHz, 474000);
    EXPECT_EQ(groups[0].rows[1].frequencyKHz, 482000);
    EXPECT_TRUE(diag.warnings().empty()) << Lines(diag.warnings());
    // The first table accounts for the one repeat. The second is counted under two reasons: its
    // only transponder is DVB-T2, and that leaves the table without any row. at() throws when a
    // reason is missing, which fails the test too.
    EXPECT_EQ(diag.skips().at("repeated transponders"), 1);
    EXPECT_EQ(diag.skips().at("DVB-T2 transponders"), 1);
    EXPECT_EQ(diag.skips().at("tables without a receivable transponder"), 1);
}

TEST(ScanFolder, MissingFolderIsReported)
{
    Diagnostics diag;
    // The temporary folder exists but has no dvb-t in it. A missing folder gives an empty list and
    // a warning, so the caller can go on with the demo group alone.
    EXPECT_TRUE(ReadScanFolder(pravix::testing::TempDir("x") / "dvb-t", DVB_Terrestrial, diag).empty());
    EXPECT_TRUE(HasWarning(diag, "no scan-table folder"));
}

std::vector<std::string> NamesOf(const std::vector<TransponderGroup>& groups)
{
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.name);
    return names;
}

// Makes a group without rows, which is enough for tests of names and order. The source stands for
// the file name and falls back to the group name.
TransponderGroup NamedGroup(const std::string& name, const std::string& source = "")
{
    TransponderGroup g;
    g.name = name;
    g.source = source.empty() ? name : source;
    return g;
}

TEST(ArrangeGroups, SortsByNameAndPutsTheDemoWhereTheFirstStartLooks)
{
    // The input is unsorted and mixes cases. Sorting ignores case and places the Å with A, so the
    // order is Åland, austria, Germany. The table that is itself called Demo gives way and becomes
    // "Demo (2)", leaving the plain name to the real demo group, which then goes in as the second.
    const std::vector<TransponderGroup> tables = {NamedGroup("Germany - Berlin"), NamedGroup("austria - All"),
                                                  NamedGroup("Demo", "Demo"), NamedGroup("\xC3\x85land Islands - X")};
    // Terrestrial: the dialog's first start selects the second group.
    EXPECT_EQ(NamesOf(ArrangeGroups(tables, DemoGroup(DVB_Terrestrial), DVB_Terrestrial)),
              (std::vector<std::string>{"\xC3\x85land Islands - X", "Demo", "austria - All", "Demo (2)",
                                        "Germany - Berlin"}));
    // For satellite and cable the demo group stands first, not second.
    EXPECT_EQ(NamesOf(ArrangeGroups(tables, DemoGroup(DVB_Satellite), DVB_Satellite)).front(), "Demo");
    EXPECT_EQ(NamesOf(ArrangeGroups(tables, DemoGroup(DVB_Cable), DVB_Cable)).front(), "Demo");
    // Without any table the demo group is the only one.
    EXPECT_EQ(NamesOf(ArrangeGroups({}, DemoGroup(DVB_Terrestrial), DVB_Terrestrial)),
              std::vector<std::string>{"Demo"});
    // Two tables that read alike stay apart.
    EXPECT_EQ(NamesOf(ArrangeGroups({NamedGroup("Astra 19.2E", "Astra_19.2E"), NamedGroup("Astra 19.2E", "Astra-19.2E")},
                                    DemoGroup(DVB_Satellite), DVB_Satellite)),
              (std::vector<std::string>{"Demo", "Astra 19.2E", "Astra 19.2E (2)"}));
}

// Writes four groups that each stress something different: a name that is too long, characters
// with and without a place in Windows-1252, a group without rows, and an ordinary group behind
// them whose position shows whether the sizes before it add up.
TEST(ListFile, LayoutAndNamesAsAnIndependentReaderSeesThem)
{
    TransponderGroup longName = DemoGroup(DVB_Terrestrial);
    // 300 characters are 600 bytes in UTF-8 but 300 in Windows-1252. The limit therefore has to be
    // applied after the conversion, or the name would be cut too early.
    std::string e300;
    for (int i = 0; i < 300; ++i)
        e300 += "\xC3\xA9";  // é, one byte in Windows-1252
    longName.name = e300;
    TransponderGroup symbols = NamedGroup("Prix 5\xE2\x82\xAC \xCE\xA9");  // "Prix 5€ Ω": € exists in 1252, Ω not
    TransponderGroup empty = NamedGroup("Empty");
    const std::vector<TransponderGroup> groups = {longName, symbols, empty, DemoGroup(DVB_Terrestrial)};

    std::string error;
    // Gives no bytes when it refuses the groups, and then the error text says why.
    const auto bytes = SerializeTransponderList(DVB_Terrestrial, groups, &error);
    ASSERT_TRUE(bytes) << error;
    const fs::path file = pravix::testing::TempDir("list") / "terrlist.dat";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));

    const auto list = listcheck::ReadListFile(file);
    ASSERT_EQ(list.error, "");
    EXPECT_EQ(list.systemType, 1);
    EXPECT_EQ(list.groupCount, 4);
    EXPECT_TRUE(list.reservedZero);
    // A header of 48 bytes, four group heads of 256 name bytes plus a 4-byte count, and two groups
    // of three rows with eleven 4-byte integers each: 48 + 1040 + 264 = 1352.
    EXPECT_EQ(list.size, 48 + 4 * 260 + 2 * 3 * 44);
    ASSERT_EQ(list.groups.size(), 4u);
    std::string e255hex;
    // 255 of the 300 characters stay, one byte e9 each, so that the 256-byte field still ends with
    // a NUL.
    for (int i = 0; i < 255; ++i)
        e255hex += "e9";
    EXPECT_EQ(list.groups[0].nameHex, e255hex);
    EXPECT_TRUE(list.groups[0].nameTerminated);
    // The bytes of "Prix 5", then 80 for the euro sign, a space, and 3f, a question mark in place
    // of the omega that Windows-1252 cannot hold.
    EXPECT_EQ(list.groups[1].nameHex, "50726978203580203f");
    EXPECT_TRUE(list.groups[1].namePaddingZero);
    EXPECT_EQ(list.groups[2].rowCount, 0);
    // Behind the header, the long-named group with its three rows and two groups that are only a
    // head: 48 + 392 + 260 + 260 = 960.
    EXPECT_EQ(list.groups[3].offset, 48 + 260 + 3 * 44 + 260 + 260);
    ASSERT_EQ(list.groups[3].rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list.groups[3].rows[i], RowOf(groups[3].rows[i]));
}

// Unlike ReadScanFolder, which cuts and warns, the serializer refuses the whole list. The first
// call has one group too many; the second has a single group, the terrestrial demo, whose three
// rows exceed the limit of two.
TEST(ListFile, RefusesGroupsPastTheLimits)
{
    ListLimits limits;
    limits.maxGroups = 2;
    limits.maxRowsPerGroup = 2;
    std::string error;
    EXPECT_FALSE(SerializeTransponderList(DVB_Cable, {NamedGroup("a"), NamedGroup("b"), NamedGroup("c")}, &error, limits));
    EXPECT_NE(error.find("3 groups"), std::string::npos) << error;
    EXPECT_FALSE(SerializeTransponderList(DVB_Terrestrial, {DemoGroup(DVB_Terrestrial)}, &error, limits));
    EXPECT_NE(error.find("3 rows"), std::string::npos) << error;
}

// ---- The program -----------------------------------------------------------------------

std::string Mkdvblists()
{
    return (pravix::testing::BinDir() / "mkdvblists").string();
}

// With the "de-" in front this makes a file name of 255 bytes, the longest that common Linux file
// systems take. The group name "Germany - " plus 252 characters is 262 bytes and so has to be cut.
const std::string kLongPlace(252, 'x');

// Builds the folder tree that the program tests share. Seven terrestrial tables give six groups,
// since uk-OnlyT2 has nothing to offer, and with the demo group that makes seven. Those groups
// hold seven rows, or ten with the demo's three. The tests below spell out these counts, so a
// change here has to be carried there.
fs::path MakeTables()
{
    const fs::path root = pravix::testing::TempDir("dvb");
    const fs::path t = root / "dvb-t";
    // Three entries, two rows: the last one is DVB-T2 and is left out. The second one checks that
    // AUTO reaches the file as -1.
    WriteText(t / "de-Berlin",
              "# DVB-T Berlin\n"
              "[CH27: Das Erste, RBB]\n\tDELIVERY_SYSTEM = DVBT\n\tFREQUENCY = 522000000\n\tBANDWIDTH_HZ = 8000000\n"
              "\tCODE_RATE_HP = 2/3\n\tCODE_RATE_LP = NONE\n\tMODULATION = QAM/16\n\tTRANSMISSION_MODE = 8K\n"
              "\tGUARD_INTERVAL = 1/8\n\tHIERARCHY = NONE\n\tINVERSION = AUTO\n\n"
              "[CH5]\n\tDELIVERY_SYSTEM = DVBT\n\tFREQUENCY = 177500000\n\tBANDWIDTH_HZ = 7000000\n"
              "\tCODE_RATE_HP = AUTO\n\tMODULATION = QAM/AUTO\n\tTRANSMISSION_MODE = AUTO\n\tGUARD_INTERVAL = AUTO\n\n"
              "[CH48]\n\tDELIVERY_SYSTEM = DVBT2\n\tFREQUENCY = 690000000\n\tBANDWIDTH_HZ = 8000000\n");
    WriteText(t / "at-All", "T 474000000 8MHz 3/4 NONE QAM64 8k 1/8 NONE\n");
    WriteText(t / "fr-Mont\xC3\xA9limar", TerrestrialEntry(586000));
    // Names no DELIVERY_SYSTEM, so it counts as terrestrial because of the folder it is in.
    WriteText(t / "auto-Default", "[CHANNEL]\n\tFREQUENCY = 474000000\n\tBANDWIDTH_HZ = 8000000\n");
    // The trailing numbers are the table lines the warnings must name. substr(10) drops the
    // "[CHANNEL]" line of the helper's text so that its keys belong to [CH2]; the adjacent
    // literals are joined before the + is applied.
    WriteText(t / "xx-Broken",
              "garbage at the top\n"                        // 1
              "[CH1]\n\tBANDWIDTH_HZ = 8000000\n"           // 2: no FREQUENCY
              "\x7f\x45LF\x02\x01\n"                          // 4
              "[CH2]\n" + TerrestrialEntry(650000).substr(10));  // 5
    WriteText(t / "uk-OnlyT2", "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBT2\n\tFREQUENCY = 690000000\n");
    WriteText(t / ("de-" + kLongPlace), TerrestrialEntry(626000));

    const fs::path s = root / "dvb-s";
    std::string astra;
    // One entry for each polarisation; H, V, L and R must come out as 1, 2, 3 and 4 in the sixth
    // word.
    for (const auto& [frequencyKHz, pol] : {std::pair{"11772000", "HORIZONTAL"}, std::pair{"11786000", "VERTICAL"},
                                            std::pair{"11776000", "LEFT"}, std::pair{"11782000", "RIGHT"}})
        astra += std::string("[CHANNEL]\n\tDELIVERY_SYSTEM = DVBS\n\tFREQUENCY = ") + frequencyKHz +
                 "\n\tPOLARIZATION = " + pol + "\n\tSYMBOL_RATE = 27500000\n\tINNER_FEC = 3/4\n"
                 "\tMODULATION = QPSK\n\tINVERSION = AUTO\n\n";
    // The one DVB-S2 entry that the summary has to count and the list must not hold.
    astra += "[CHANNEL]\n\tDELIVERY_SYSTEM = DVBS2\n\tFREQUENCY = 11362000\n\tPOLARIZATION = HORIZONTAL\n"
             "\tSYMBOL_RATE = 22000000\n\tINNER_FEC = 2/3\n\tMODULATION = PSK/8\n";
    WriteText(s / "Astra-19.2E", astra);
    WriteText(s / "Hot_Bird-13.0E", "S 12597000 V 27500000 3/4\n");
    return root;  // no dvb-c
}

// Runs the program as a user would and reads its three files with the independent reader, so an
// error shared by writer and reader code cannot hide.
TEST(MkdvblistsProgram, WritesTheThreeListsFromTheTables)
{
    const fs::path root = MakeTables();
    // The seed folder does not exist yet; the program has to create it.
    const fs::path out = pravix::testing::TempDir("out") / "seed";
    const auto r = pravix::testing::RunTool(Mkdvblists(), {root.string(), out.string()});
    // Damaged tables and a missing folder give warnings, but the run still counts as a success.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Terrestrial: sorted, the demo group second, a name cut to 255 bytes.
    const auto terr = listcheck::ReadListFile(out / "terrlist.dat");
    ASSERT_EQ(terr.error, "");
    EXPECT_EQ(terr.systemType, 1);
    EXPECT_TRUE(terr.reservedZero);
    // Seven of the 262 bytes fall away. All of them are x, so cutting the UTF-8 text here gives
    // the same as cutting the stored bytes.
    const std::string longName = ("Germany - " + kLongPlace).substr(0, 255);
    EXPECT_EQ(terr.Names(), (std::vector<std::string>{"All channels - Default", "Demo", "Austria - All",
                                                      "France - Mont\xC3\xA9limar", "Germany - Berlin", longName,
                                                      "XX - Broken"}));
    EXPECT_EQ(terr.groupCount, 7);
    const auto* demo = terr.Find("Demo");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->rows, (std::vector<Row>{{474000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0},
                                            {522000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0},
                                            {618000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0}}));
    // Rows keep the order of the table, so 522000 stands before 177500; only the groups are
    // sorted.
    EXPECT_EQ(terr.Find("Germany - Berlin")->rows, (std::vector<Row>{{522000, 0, 2, 1, 1000, 2, 3, 8, 0, 0, 0},
                                                                     {177500, 0, -1, -1, 1000, -1, -1, 7, 0, 0, 0}}));
    EXPECT_EQ(terr.Find("Austria - All")->rows, (std::vector<Row>{{474000, 0, 3, 3, 1000, 2, 3, 8, 0, 0, 0}}));
    // The é is stored as the single byte e9 between "Mont" and "limar", not as the two bytes of
    // the UTF-8 file name.
    EXPECT_EQ(terr.Find("France - Mont\xC3\xA9limar")->nameHex, "4672616e6365202d204d6f6e74e96c696d6172");
    // Two hex digits for each of the 255 bytes.
    EXPECT_EQ(terr.Find(longName)->nameHex.size(), 2u * 255);
    EXPECT_TRUE(terr.Find(longName)->nameTerminated);

    // The damaged table: its warnings name file and line; only the sound transponder stays.
    const auto* broken = terr.Find("XX - Broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->rows, (std::vector<Row>{{650000, 0, 2, 3, 1000, 2, 4, 8, 0, 0, 0}}));
    // An entry without a frequency is reported at the line of its header, here 2, since there is
    // no line with the missing key to point at.
    for (const char* w : {"warning: xx-Broken:1: line not understood", "warning: xx-Broken:2: no FREQUENCY",
                          "warning: xx-Broken:4: line not understood"})
        EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;

    // Satellite: the demo group first; each polarisation, no DVB-S2 row, LNB words 0.
    const auto sat = listcheck::ReadListFile(out / "satlist.dat");
    ASSERT_EQ(sat.error, "");
    EXPECT_EQ(sat.systemType, 2);
    EXPECT_EQ(sat.Names(), (std::vector<std::string>{"Demo", "Astra 19.2E", "Hot Bird 13.0E"}));
    EXPECT_EQ(sat.Find("Astra 19.2E")->rows, (std::vector<Row>{{11772000, 27500000, 3, 20, 1000, 1, 1, 0, 0, 0, 0},
                                                                {11786000, 27500000, 3, 20, 1000, 2, 1, 0, 0, 0, 0},
                                                                {11776000, 27500000, 3, 20, 1000, 3, 1, 0, 0, 0, 0},
                                                                {11782000, 27500000, 3, 20, 1000, 4, 1, 0, 0, 0, 0}}));
    EXPECT_EQ(sat.Find("Hot Bird 13.0E")->rows, (std::vector<Row>{{12597000, 27500000, 3, 20, 1000, 2, 1, 0, 0, 0, 0}}));

    // Cable: no tables, so the demo group alone, and a warning that says so.
    const auto cab = listcheck::ReadListFile(out / "cablist.dat");
    ASSERT_EQ(cab.error, "");
    EXPECT_EQ(cab.systemType, 0);
    EXPECT_EQ(cab.Names(), std::vector<std::string>{"Demo"});
    EXPECT_NE(r.err.find("dvb-c: no scan-table folder"), std::string::npos) << r.err;

    // Three demo rows, two from Berlin and one from each of the five other groups.
    EXPECT_NE(r.out.find("terrlist.dat: 7 groups, 10 transponders"), std::string::npos) << r.out;
    // One from de-Berlin and one from uk-OnlyT2, which shows that the summary also counts tables
    // that gave no group.
    EXPECT_NE(r.out.find("DVB-T2 transponders 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DVB-S2 transponders 1"), std::string::npos) << r.out;
}

// With a report file (as the build runs it) what was left out goes there, and the console
// gets a count instead of a warning per entry; the lists are the same.
TEST(MkdvblistsProgram, ReportFileTakesWhatWasLeftOut)
{
    const fs::path root = MakeTables();
    const fs::path dir = pravix::testing::TempDir("out");
    const fs::path report = dir / "report.txt";
    const auto r = pravix::testing::RunTool(Mkdvblists(), {root.string(), (dir / "seed").string(), "--report",
                                                           report.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The word must not appear at all, not even for the missing dvb-c folder, which is reported in
    // the file instead.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("scan-table entries left out, listed in " + report.string()), std::string::npos) << r.out;
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* w : {"xx-Broken:1: line not understood", "xx-Broken:2: no FREQUENCY", "dvb-c: no scan-table folder"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    EXPECT_EQ(listcheck::ReadListFile(dir / "seed" / "terrlist.dat").groupCount, 7);

    // The folder for the report does not exist and is not created, which is an error, not
    // something to pass over: the exit code is 1.
    const auto bad = pravix::testing::RunTool(Mkdvblists(), {root.string(), (dir / "seed").string(), "--report",
                                                             (dir / "none" / "report.txt").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("cannot write the report"), std::string::npos) << bad.err;
}

// The root folder itself is missing. The program still succeeds and writes all three lists, each
// with the demo group and its rows.
TEST(MkdvblistsProgram, WithoutTablesWritesTheDemoGroups)
{
    const fs::path out = pravix::testing::TempDir("out");
    const auto r = pravix::testing::RunTool(Mkdvblists(), {(out / "none").string(), out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"terrlist.dat", "satlist.dat", "cablist.dat"}) {
        const auto list = listcheck::ReadListFile(out / name);
        ASSERT_EQ(list.error, "") << name;
        EXPECT_EQ(list.Names(), std::vector<std::string>{"Demo"}) << name;
        EXPECT_FALSE(list.groups.front().rows.empty()) << name;
    }
    for (const char* folder : {"dvb-t", "dvb-s", "dvb-c"})
        EXPECT_NE(r.err.find(std::string(folder) + ": no scan-table folder"), std::string::npos) << r.err;
}

// Wrong usage ends with 2 and a run that fails with 1, so a caller can tell them apart.
TEST(MkdvblistsProgram, BadArgumentsAndUnwritableOutput)
{
    auto r = pravix::testing::RunTool(Mkdvblists(), {});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);

    const fs::path dir = pravix::testing::TempDir("out");
    // A plain file stands where the output folder should go. Its size is checked at the end to
    // show that the program left it as it was.
    WriteText(dir / "file", "x");
    r = pravix::testing::RunTool(Mkdvblists(), {MakeTables().string(), (dir / "file").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(dir / "file"), 1u);
}

// ---- The lists the build installs --------------------------------------------------------

struct InstalledList {
    const char* file;
    // The number in the file's header: 0 for cable, 1 for terrestrial, 2 for satellite. It is cast
    // to DVBSystemType below, so it has to match that enum.
    std::int32_t systemType;
    const char* table;      // a scan table of Debian's package ...
    const char* groupName;  // ... and the group it gives
};

const InstalledList kInstalled[] = {
    {"terrlist.dat", 1, "dvb-t/de-Berlin", "Germany - Berlin"},
    {"satlist.dat", 2, "dvb-s/Hotbird-13.0E", "Hotbird 13.0E"},
    {"cablist.dat", 0, "dvb-c/de-Berlin", "Germany - Berlin"},
};

// Checks the real output of the build, whose content depends on the scan tables present at build
// time. The checks are therefore rules that hold for any set of tables, plus one known group for
// each list.
TEST(InstalledLists, AreWholeAndSortedWithTheDemoGroupInPlace)
{
    for (const auto& c : kInstalled) {
        SCOPED_TRACE(c.file);
        const fs::path file = pravix::testing::DataDir() / "seed" / c.file;
        // A fatal check leaves the whole test, so the lists after this one are not looked at.
        ASSERT_TRUE(fs::exists(file));
        const auto list = listcheck::ReadListFile(file);
        ASSERT_EQ(list.error, "");
        EXPECT_EQ(list.systemType, c.systemType);
        EXPECT_EQ(list.groupCount, static_cast<std::int32_t>(list.groups.size()));
        EXPECT_TRUE(list.reservedZero);
        const auto system = static_cast<DVBSystemType>(c.systemType);
        // A list built without tables holds only the demo group, at index 0. Otherwise it stands
        // where the first start looks, which is the second place for terrestrial.
        const std::size_t demoIndex = list.groups.size() > 1 ? FirstStartGroupIndex(system) : 0;
        // Guards the indexing on the next line.
        ASSERT_GT(list.groups.size(), demoIndex);
        EXPECT_EQ(list.groups[demoIndex].name, "Demo");

        std::set<std::string> names;
        for (const auto& g : list.groups) {
            EXPECT_FALSE(g.name.empty());
            EXPECT_TRUE(g.nameTerminated && g.namePaddingZero) << g.name;
            // insert reports false for a name that is already in the set, so this finds repeated
            // names wherever they stand.
            EXPECT_TRUE(names.insert(g.name).second) << "twice: " << g.name;
            EXPECT_GT(g.rowCount, 0) << g.name;
            for (const auto& row : g.rows) {
                EXPECT_EQ(row[4], 1000) << g.name;
                // The OR of the three LNB words is 0 only when each of them is 0.
                EXPECT_EQ(row[8] | row[9] | row[10], 0) << g.name;  // the dialog supplies the LNB
                // The bounds come from the converter's own module, both ends included.
                const auto range = FrequencyRangeOf(system);
                EXPECT_TRUE(row[0] >= range.low && row[0] <= range.high) << g.name << " " << row[0];
            }
        }
        // The scan tables may be absent on the machine that runs the test, so the named group is
        // asked for only when its table is there.
        if (fs::exists(fs::path("/usr/share/dvb") / c.table)) {
            const auto* g = list.Find(c.groupName);
            ASSERT_NE(g, nullptr) << c.groupName;
            EXPECT_GT(g->rowCount, 0);
        }
    }
}

// The demo groups must hold what the simulated boards' profiles offer, or a first scan on
// those boards finds nothing.
struct ProfileCheck {
    const char* profile;
    const char* file;
};

// Translates a word of the board profile into the number a list row uses. A missing key gives -1,
// the same as "auto", since a row also stores -1 for a value that is not set. An unknown word
// fails the test and gives -2, a value none of the tables holds, and the test goes on.
std::int32_t NamedValue(const nlohmann::json& t, const char* key, const std::vector<std::pair<std::string, int>>& table)
{
    if (!t.contains(key))
        return -1;
    const std::string v = t[key].get<std::string>();
    for (const auto& [name, value] : table)
        if (name == v)
            return value;
    ADD_FAILURE() << key << " " << v;
    return -2;
}

TEST(InstalledLists, DemoGroupsHoldTheTranspondersOfTheTestBoards)
{
    // These numbers are the codes of the list rows and are not consecutive: 64QAM is 3 but 128QAM
    // is 7, and 5/6 is 6 while 7/8 is 8. They are written out here so that the comparison does not
    // lean on the converter.
    const std::vector<std::pair<std::string, int>> modulations = {
        {"16QAM", 1}, {"32QAM", 2}, {"64QAM", 3}, {"128QAM", 7}, {"256QAM", 11}, {"QPSK", 20}, {"auto", -1}};
    const std::vector<std::pair<std::string, int>> fecs = {{"1/2", 1}, {"2/3", 2}, {"3/4", 3}, {"3/5", 4},
                                                           {"4/5", 5}, {"5/6", 6}, {"7/8", 8}, {"auto", -1}};
    const std::vector<std::pair<std::string, int>> modes = {{"2K", 1}, {"8K", 2}, {"auto", -1}};
    const std::vector<std::pair<std::string, int>> guards = {{"1/32", 1}, {"1/16", 2}, {"1/8", 3}, {"1/4", 4}, {"auto", -1}};
    const std::vector<std::pair<std::string, int>> polarisations = {{"H", 1}, {"V", 2}, {"L", 3}, {"R", 4}};

    for (const ProfileCheck c : {ProfileCheck{"demo.json", "terrlist.dat"}, ProfileCheck{"dvbs.json", "satlist.dat"},
                                 ProfileCheck{"dvbc.json", "cablist.dat"}}) {
        SCOPED_TRACE(c.profile);
        const fs::path profile = pravix::testing::DataDir() / "machine" / c.profile;
        // Skipping ends the whole test, so the profiles that follow are not compared either.
        if (!fs::exists(profile))
            GTEST_SKIP() << "no board profile " << profile;
        std::ifstream in(profile);
        const auto j = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(j.is_object());
        const auto list = listcheck::ReadListFile(pravix::testing::DataDir() / "seed" / c.file);
        ASSERT_EQ(list.error, "");
        const auto* demo = list.Find("Demo");
        ASSERT_NE(demo, nullptr);
        // Only the first front end of a profile is compared with the demo group.
        const auto& frontEnd = j["frontEnds"].at(0);
        const std::string system = frontEnd["system"].get<std::string>();
        const auto& transponders = frontEnd["transponders"];
        // Together with the search below this makes the match complete: every transponder of the
        // board must be found, and the group may not hold a different number of rows.
        EXPECT_EQ(demo->rows.size(), transponders.size());
        for (const auto& t : transponders) {
            const int f = t["frequencyKHz"].get<int>();
            // Rows are found by frequency alone, the first word, so the order in the profile does
            // not matter.
            const auto row = std::find_if(demo->rows.begin(), demo->rows.end(), [&](const Row& r) { return r[0] == f; });
            ASSERT_NE(row, demo->rows.end()) << f;
            EXPECT_EQ((*row)[3], NamedValue(t, "modulation", modulations)) << f;
            EXPECT_EQ((*row)[2], NamedValue(t, "fec", fecs)) << f;
            // Words 5 and 6 change their meaning with the system: for terrestrial they are mode
            // and guard interval, for satellite polarisation and inversion. Word 7 is the
            // bandwidth in MHz or the satellite position, so each has to be compared under its own
            // branch.
            if (system == "T") {
                EXPECT_EQ((*row)[5], NamedValue(t, "mode", modes)) << f;
                EXPECT_EQ((*row)[6], NamedValue(t, "guard", guards)) << f;
                EXPECT_EQ((*row)[7], t["bandwidthMHz"].get<int>()) << f;
            } else {
                // The profile gives thousands of symbols per second and the row gives symbols, so
                // 27500 has to match 27500000.
                EXPECT_EQ((*row)[1], t["symbolRateKsps"].get<int>() * 1000) << f;
            }
            if (system == "S") {
                EXPECT_EQ((*row)[5], NamedValue(t, "polarisation", polarisations)) << f;
                EXPECT_EQ((*row)[7], t["position"].get<int>()) << f;
            }
        }
    }
}

}  // namespace
