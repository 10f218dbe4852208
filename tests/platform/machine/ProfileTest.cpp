// Board profiles: the installed ones load, a bad one is refused with the field named and
// leaves a PC without tuner hardware, the selection order, the platform facts and hot plug.
#include "platform/machine/Machine.h"
#include "platform/machine/PlatformFacts.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace {

using machine::Machine;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Compares each profile with its expected row. The name inside the file must equal the name it was
// looked up by, and the tuner check depends on the order of devices and filters, so reordering
// them in a profile can change the result.
TEST(InstalledProfiles, EveryProfileLoadsWithoutErrors)
{
    struct Expect {
        const char* name;
        std::size_t frontEnds;
        const char* firstTuner;  // "" when the board has none
    } table[] = {
        {"demo", 1, "Norvalix 7134 BDA DVBT Tuner"},
        {"hybrid", 1, "Norvalix 7135 Hybrid DVBT Tuner"},
        {"dvbs", 1, "Norvalix BDA DVBS Tuner"},
        {"dvbc", 1, "Norvalix BDA DVBC Tuner"},
        {"dual", 2, "Norvalix Dual DVBT Tuner"},
        {"usbbox", 1, "Norvalix M9205 BDA DVBT Tuner"},
        {"minibox", 1, "Norvalix MiniBox DVBT Tuner"},
        {"card7130", 1, "Norvalix Generic DVBT Tuner"},
        {"notuner", 0, ""},
    };
    for (const auto& e : table) {
        auto result = machine::LoadProfileFile(machine::ProfileFileFor(e.name));
        // errors.front() is evaluated only when loading failed, which is when there is an error to
        // show. The assertion ends the test there, since the rest would look at an unusable
        // profile.
        ASSERT_TRUE(result.Ok()) << e.name << ": " << result.errors.front().Text();
        const auto& p = result.profile;
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.frontEnds.size(), e.frontEnds) << e.name;
        // Stays empty if no device has a BDA tuner filter, which is what the notuner row expects.
        // Otherwise the first one found is kept, so the dual board is checked by its first tuner
        // only.
        std::string tuner;
        for (const auto& d : p.devices)
            for (const auto& f : d.filters)
                if (tuner.empty() && f.kind == machine::FilterKind::BdaTuner)
                    tuner = f.friendlyName;
        EXPECT_EQ(tuner, e.firstTuner) << e.name;
    }
}

// Pins the values of the default board, so an edit to demo.json has to be matched here.
TEST(InstalledProfiles, DemoBoardFacts)
{
    auto result = machine::LoadProfileFile(machine::ProfileFileFor("demo"));
    ASSERT_TRUE(result.Ok());
    const auto& p = result.profile;
    // The size is asserted, not just expected, because the next line takes element 0.
    ASSERT_EQ(p.devices.size(), 1u);
    const auto& card = p.devices[0];
    EXPECT_EQ(card.hardwareIds.front(), "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01");
    EXPECT_EQ(card.description, "Norvalix 7134 TV Card");
    EXPECT_EQ(card.driverProvider, "Norvalix");
    EXPECT_EQ(card.driverVersion, "2.1.0.14");
    ASSERT_TRUE(p.chip);
    // The same number appears as SUBSYS_1A7F1A70 in the hardware id above; a profile whose chip
    // ids differ from those of its device is refused.
    EXPECT_EQ(p.chip->subsystemId, 0x1A7F1A70u);
    // The top four bits of 0x1A7F1A70 are 1, which marks a board that is not a hybrid.
    EXPECT_EQ(p.chip->subsystemId >> 28, 1u) << "not a hybrid board";
    EXPECT_TRUE(p.chip->BoardId());
    ASSERT_EQ(p.frontEnds[0].transponders.size(), 3u);
    // Each of the three transponders carries the same parameters, so they are told apart by
    // frequency.
    for (const auto& t : p.frontEnds[0].transponders) {
        EXPECT_EQ(t.bandwidthMHz, 8);
        EXPECT_EQ(t.transmissionMode, BDA_XMIT_MODE_8K);
        EXPECT_EQ(t.guardInterval, BDA_GUARD_1_4);
        EXPECT_EQ(t.modulation, BDA_MOD_64QAM);
        EXPECT_EQ(t.fecRate, BDA_BCC_RATE_2_3);
    }
    EXPECT_FALSE(p.analogChannels.empty());
    EXPECT_FALSE(p.fmStations.empty());
    // Display names carry the instance id with '\' as '#', which is how device filters are
    // matched to their device.
    for (const auto& f : card.filters) {
        // Only the separators are changed in the key, not its case. The display name is raised to
        // upper case below, so the instance id must already be in upper case in the profile for
        // the two to match.
        std::string key = card.instanceId;
        for (char& c : key)
            if (c == '\\')
                c = '#';
        std::string upper = f.displayName;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The id is searched for anywhere in the name, because a display name has more text around
        // it.
        EXPECT_NE(upper.find(key), std::string::npos) << f.displayName;
    }
}

// A small valid profile the error cases change one thing in.
Json ValidProfile(const fs::path& ts)
{
    // The error cases rely on this layout: filter 0 is the tuner, filter 1 the receiver, and I2C
    // device 0 the EEPROM, so whatever a case appends becomes filters[2] or i2c[1]. The doubled
    // backslashes are JSON escapes and each pair reads as one. The stream path is pasted into the
    // text as it is, so it must not hold characters that JSON requires to be escaped.
    return Json::parse(R"({
      "name": "test",
      "devices": [{
        "id": "card", "class": "MEDIA", "description": "Test Card",
        "hardwareIds": ["PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01"],
        "instanceId": "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01\\4&1&0&0010",
        "driver": {"provider": "Norvalix", "version": "2.1.0.14"},
        "filters": [
          {"category": "bdaNetworkTuner", "friendlyName": "Test Tuner", "frontEnd": "t"},
          {"category": "bdaReceiver", "friendlyName": "Test Capture"}
        ]}],
      "chip": {"device": "card", "vendorId": "0x1131", "deviceId": "0x7134", "subsystemId": "0x1A7F1A70",
               "i2c": [{"address": "0xA0", "kind": "eeprom", "boardId": "0x1001"}]},
      "frontEnds": [{"id": "t", "system": "T", "transponders": [
          {"frequencyKHz": 474000, "bandwidthMHz": 8, "ts": ")" + ts.string() + R"("}]}]
    })");
}

// The file holds a single character and is no transport stream. That is enough here, because
// loading a profile requires the file to exist but accepts this content. The temporary stream is
// closed at the end of its statement, so the file is complete before the path is returned.
fs::path SomeStreamFile()
{
    const fs::path ts = pravix::testing::TempDir("ts") / "any.ts";
    std::ofstream(ts) << "x";
    return ts;
}

TEST(ProfileValidation, ErrorsNameTheField)
{
    const fs::path ts = SomeStreamFile();
    // The field must match exactly, including list indexes, while the message is only a part of
    // the expected text.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* field;
        const char* message;
    } cases[] = {
        {"missing name", [](Json& j) { j.erase("name"); }, "name", "missing"},
        {"wrong type", [](Json& j) { j["frontEnds"][0]["transponders"][0]["frequencyKHz"] = "abc"; },
         "frontEnds[0].transponders[0].frequencyKHz", "whole number"},
        {"unknown system", [](Json& j) { j["frontEnds"][0]["system"] = "ATSC"; }, "frontEnds[0].system", "unknown system"},
        {"missing TS file", [](Json& j) { j["frontEnds"][0]["transponders"][0]["ts"] = "nowhere/missing.ts"; },
         "frontEnds[0].transponders[0].ts", "not found"},
        {"missing TS field", [](Json& j) { j["frontEnds"][0]["transponders"][0].erase("ts"); },
         "frontEnds[0].transponders[0].ts", "missing"},
        {"unknown field", [](Json& j) { j["devices"][0]["colour"] = "red"; }, "devices[0].colour", "unknown field"},
        {"tuner without front end", [](Json& j) { j["devices"][0]["filters"][0].erase("frontEnd"); },
         "devices[0].filters[0].frontEnd", "missing"},
        {"front end that does not exist", [](Json& j) { j["devices"][0]["filters"][0]["frontEnd"] = "x"; },
         "devices[0].filters[0].frontEnd", "names no front end"},
        {"strength out of range", [](Json& j) { j["frontEnds"][0]["transponders"][0]["strength"] = 150; },
         "frontEnds[0].transponders[0].strength", "out of range"},
        // Numbers no 64-bit whole number holds are out of range, not converted into one.
        {"a number beyond every whole number", [](Json& j) { j["frontEnds"][0]["transponders"][0]["strength"] = 1e300; },
         "frontEnds[0].transponders[0].strength", "is out of range 0..100"},
        {"a negative number beyond every whole number",
         [](Json& j) { j["frontEnds"][0]["transponders"][0]["strength"] = -1e19; },
         "frontEnds[0].transponders[0].strength", "is out of range 0..100"},
        {"an unsigned number beyond every whole number",
         [](Json& j) { j["frontEnds"][0]["transponders"][0]["strength"] = 18446744073709551615ull; },
         "frontEnds[0].transponders[0].strength", "is out of range 0..100"},
        {"unknown category", [](Json& j) { j["devices"][0]["filters"][1]["category"] = "toaster"; },
         "devices[0].filters[1].category", "unknown category"},
        {"satellite without polarisation",
         [&ts](Json& j) {
             // Replaces the whole front end with a complete satellite one, LNB included, so that
             // the polarisation is what is left to complain about.
             j["frontEnds"][0] = Json::parse(R"({"id": "t", "system": "S", "lnb": {"lowKHz": 9750000, "highKHz": 10600000, "switchKHz": 11700000},
                 "transponders": [{"frequencyKHz": 11953000, "symbolRateKsps": 27500}]})");
             // The stream file is added afterwards because the literal above cannot hold a path
             // known only at run time.
             j["frontEnds"][0]["transponders"][0]["ts"] = ts.string();
         },
         "frontEnds[0].transponders[0].polarisation", "missing"},
        {"satellite without LNB", [](Json& j) { j["frontEnds"][0]["system"] = "S"; }, "frontEnds[0].lnb", "missing"},
        {"chip ids not those of its device", [](Json& j) { j["chip"]["subsystemId"] = "0x3A7F1A70"; }, "chip", "do not match"},
        {"odd I2C address", [](Json& j) { j["chip"]["i2c"][0]["address"] = "0xA1"; }, "chip.i2c[0].address", "bit 0 clear"},
        {"two devices with one id", [](Json& j) { j["devices"].push_back(j["devices"][0]); }, "devices[1].id", "names two devices"},
        {"a list that is an object", [](Json& j) { j["devices"] = Json::object(); }, "devices", "must be a list"},
        {"a register the chip computes", [](Json& j) { j["chip"]["registers"]["0x11C"] = 0; }, "chip.registers.0x11C",
         "computes this register"},
        {"a register off its boundary", [](Json& j) { j["chip"]["registers"]["0x1B2"] = 0; }, "chip.registers.0x1B2",
         "not a register"},
        {"an EEPROM past one sub-address byte", [](Json& j) { j["chip"]["i2c"][0]["size"] = 512; }, "chip.i2c[0].size",
         "out of range"},
        {"an unknown tuner",
         [](Json& j) {
             // The demodulator is added as well, because a tuner without one is an error of its
             // own, as the next case shows.
             j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "FM1216"}});
             j["chip"]["i2c"].push_back({{"address", "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
         },
         "chip.i2c[1].model", "unknown tuner"},
        {"a tuner without demodulator",
         [](Json& j) { j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "TDA8275A"}}); },
         "chip.i2c[1]", "has none"},
        {"two tuners",
         [](Json& j) {
             // The two tuners sit at different addresses, so the clash is in their kind. The error
             // falls on the second one, i2c[2], since the EEPROM is i2c[0].
             j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "TDA8275A"}});
             j["chip"]["i2c"].push_back({{"address", "0xC4"}, {"kind", "tuner"}, {"model", "TDA8275A"}});
         },
         "chip.i2c[2].kind", "one device of this kind"},
        {"the EEPROM names an address where no tuner is",
         [](Json& j) {
             // Byte 0x43 points to 0xC4 while the tuner is added at 0xC2. Byte 0x44 and the
             // demodulator agree on 0x96, so only the tuner's address is wrong, and the error
             // names the EEPROM byte that sends the search to the wrong place.
             j["chip"]["i2c"][0]["bytes"] = {{"0x43", "0xC4"}, {"0x44", "0x96"}};
             j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "TDA8275A"}});
             j["chip"]["i2c"].push_back({{"address", "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
         },
         "chip.i2c[0].bytes.0x43", "look for the tuner at 0xC4"},
        {"a blank EEPROM and a tuner away from the default",
         [](Json& j) {
             // The EEPROM has no bytes here, so the tuner is expected at the default 0xC2. With no
             // byte to blame, the error falls on the address of the tuner itself.
             j["chip"]["i2c"].push_back({{"address", "0xC0"}, {"kind", "tuner"}, {"model", "TDA8275A"}});
             j["chip"]["i2c"].push_back({{"address", "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
         },
         "chip.i2c[1].address", "look for the tuner at 0xC2"},
        {"a gate device the EEPROM selects is missing",
         [](Json& j) {
             // The tuner and the demodulator are present at 0xC2 and 0x96, so the complaint is
             // about the gate that byte 0x45 selects, for which no device was added.
             j["chip"]["i2c"][0]["boardId"] = "0x24";
             j["chip"]["i2c"][0]["bytes"] = {{"0x48", "0x01"}, {"0x45", "0x84"}};
             j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "TDA8275"}});
             j["chip"]["i2c"].push_back({{"address", "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
         },
         "chip.i2c[0].bytes.0x45", "no gate answers"},
        {"a tuner register past the tuner's",
         [](Json& j) {
             // 0x30 is 48, beyond the tuner's last register 0xF, which is 15. The key that is out
             // of range becomes part of the field name in the error.
             j["chip"]["i2c"].push_back({{"address", "0xC2"}, {"kind", "tuner"}, {"model", "TDA8275A"}, {"bytes", {{"0x30", 1}}}});
             j["chip"]["i2c"].push_back({{"address", "0x96"}, {"kind", "demodulator"}, {"model", "TDA8290"}});
         },
         "chip.i2c[1].bytes.0x30", "registers 0 to 0xF"},
        {"a PLL step on an EEPROM", [](Json& j) { j["chip"]["i2c"][0]["pllStepHz"] = 250000; }, "chip.i2c[0].pllStepHz",
         "only a tuner"},
        {"refused frequencies not a list", [](Json& j) { j["frontEnds"][0]["faults"]["refusedFrequenciesKHz"] = 474000; },
         "frontEnds[0].faults.refusedFrequenciesKHz", "must be a list of numbers"},
        {"refused frequency not a number",
         [](Json& j) { j["frontEnds"][0]["faults"]["refusedFrequenciesKHz"] = Json::array({474000, "soon"}); },
         "frontEnds[0].faults.refusedFrequenciesKHz[1]", "must be a number"},
        {"unknown front-end fault", [](Json& j) { j["frontEnds"][0]["faults"]["melts"] = true; },
         "frontEnds[0].faults.melts", "unknown field"},
        {"unknown analog standard",
         [](Json& j) { j["analog"]["channels"] = Json::parse(R"([{"frequencyHz": 175250000, "standard": "PAL-X"}])"); },
         "analog.channels[0].standard", "unknown analog standard"},
        {"teletext page out of range",
         [](Json& j) {
             // The page is text read as hexadecimal. All digits of 900 are valid, but teletext
             // magazines run from 1 to 8, so the number is out of range rather than malformed.
             j["analog"]["channels"] = Json::parse(R"([{"frequencyHz": 175250000, "standard": "PAL-BG",
                 "teletext": [{"page": "900", "rows": ["X"]}]}])");
         },
         "analog.channels[0].teletext[0].page", "page number"},
        {"teletext page not hexadecimal",
         [](Json& j) {
             // G is no hexadecimal digit, so this page cannot be read as a number; both kinds of
             // bad page give the same message.
             j["analog"]["channels"] = Json::parse(R"([{"frequencyHz": 175250000, "standard": "PAL-BG",
                 "teletext": [{"page": "1G0"}]}])");
         },
         "analog.channels[0].teletext[0].page", "page number"},
        {"too many teletext rows",
         [](Json& j) {
             j["analog"]["channels"] = Json::parse(R"([{"frequencyHz": 175250000, "standard": "PAL-BG",
                 "teletext": [{"page": "100"}]}])");
             // 25 rows is one more than the limit of 24, so this checks the boundary itself.
             j["analog"]["channels"][0]["teletext"][0]["rows"] = std::vector<std::string>(25, "row");
         },
         "analog.channels[0].teletext[0].rows", "at most 24"},
        {"unknown capture output",
         [](Json& j) {
             // The valid profile has two filters, so the added one is filters[2]. The error names
             // the list as a whole, not the entry in it that is unknown.
             j["devices"][0]["filters"].push_back(Json::parse(R"({"category": "videoInput", "friendlyName": "C",
                 "outputs": ["capture", "teletext"]})"));
         },
         "devices[0].filters[2].outputs", "unknown output"},
        {"outputs of a filter that has no choice",
         [](Json& j) {
             // The category is the same as in the case before, but the kind is set explicitly. It
             // is the kind that rules out a choice of outputs, whatever the list holds.
             j["devices"][0]["filters"].push_back(Json::parse(R"({"category": "videoInput", "kind": "mpegCapture",
                 "friendlyName": "C", "outputs": ["capture"]})"));
         },
         "devices[0].filters[2].outputs", "only a videoCapture"},
    };
    // Each case starts from a new valid profile, so the changes never add up.
    for (const auto& c : cases) {
        Json j = ValidProfile(ts);
        c.change(j);
        // The changed profile goes back through text, so the parser is tested from its real input.
        // The folder given is the base for relative paths; the stream path in the valid profile
        // does not depend on it.
        auto result = machine::ParseProfile(j.dump(), ts.parent_path());
        // Must stop here on failure, since the message below takes the first error of a list that
        // would be empty.
        ASSERT_FALSE(result.Ok()) << c.what;
        // One change may cause several errors, so the whole list is searched, and any further
        // errors are allowed. Field and message must belong to the same error.
        bool found = false;
        for (const auto& e : result.errors)
            found = found || (e.field == c.field && e.Text().find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << c.what << ": got " << result.errors.front().Text();
    }
    // The unchanged profile is fine.
    EXPECT_TRUE(machine::ParseProfile(ValidProfile(ts).dump(), ts.parent_path()).Ok());
}

TEST(ProfileValidation, NotJsonAtAll)
{
    // Cut short, and a number too large for any type: both are refused, neither throws.
    for (const char* text : {"{ \"name\": ", "{ \"name\": \"x\", \"devices\": 7e777 }"}) {
        // The two texts fail in different ways inside the JSON library: the first is a syntax
        // error, while 7e777 is well formed but overflows a double, which raises another type of
        // exception. Both must end up as the same kind of error in the result.
        const auto result = machine::ParseProfile(text, "/");
        ASSERT_FALSE(result.Ok()) << text;
        EXPECT_NE(result.errors.front().message.find("not valid JSON"), std::string::npos) << text;
    }
}

TEST(MachineSelection, ABadProfileLeavesAPcWithoutTunerAndSaysWhy)
{
    const fs::path ts = SomeStreamFile();
    Json j = ValidProfile(ts);
    // The rest of the profile stays valid, so the board is refused as a whole because of one
    // field, with its good devices too.
    j["frontEnds"][0]["system"] = "X";
    const fs::path file = pravix::testing::TempDir("bad") / "bad.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before Load
    // reads it.
    std::ofstream(file) << j.dump();
    ::setenv(machine::kMachineEnvironmentVariable, file.c_str(), 1);
    auto& m = Machine::Instance();
    // The variable is removed right after the load because it belongs to the whole process and
    // would otherwise override the choice in later cases.
    EXPECT_FALSE(m.Load());
    ::unsetenv(machine::kMachineEnvironmentVariable);
    // A failed load still leaves a usable profile object, one with empty lists, so callers can go
    // through it without a special case.
    auto profile = m.Profile();
    EXPECT_TRUE(profile->devices.empty());
    EXPECT_TRUE(profile->frontEnds.empty());
    // The refused file did define a front end "t"; none of it may be taken over.
    EXPECT_FALSE(m.FrontEnd("t"));
    auto errors = m.LoadErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().field, "frontEnds[0].system");
    // The log must name both the field and the bad value, and then say what the machine is left
    // with.
    EXPECT_TRUE(pravix::testing::DebugLogged("frontEnds[0].system: unknown system \"X\""));
    EXPECT_TRUE(pravix::testing::DebugLogged("without tuner hardware"));
}

TEST(MachineSelection, EnvironmentBeforeRegistryBeforeDemo)
{
    ::unsetenv(machine::kMachineEnvironmentVariable);
    // With the environment variable removed and no Machine value in the registry, the choice falls
    // through to the default.
    auto s = machine::SelectProfile();
    EXPECT_EQ(s.source, "default");
    EXPECT_EQ(s.file, platform::paths::DataDir() / "machine" / "demo.json");

    // The registry holds a bare profile name, which is turned into a file with the .json
    // extension; the environment variable below holds a full path.
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Machine", "dvbs");
    s = machine::SelectProfile();
    EXPECT_EQ(s.source, "registry");
    EXPECT_EQ(s.file.filename(), "dvbs.json");

    ::setenv(machine::kMachineEnvironmentVariable, "/somewhere/board.json", 1);
    // The registry value is still set, so this shows that the environment wins over it. The path
    // comes back although no such file is made here: selecting does not check that the file
    // exists.
    s = machine::SelectProfile();
    EXPECT_EQ(s.source, "environment");
    EXPECT_EQ(s.file, fs::path("/somewhere/board.json"));
    ::unsetenv(machine::kMachineEnvironmentVariable);

    // A name never reaches outside the profile folder.
    EXPECT_EQ(machine::ProfileFileFor("dual"), platform::paths::DataDir() / "machine" / "dual.json");
    EXPECT_EQ(machine::ProfileFileFor("../x").filename(), "x");
    EXPECT_NE(machine::ProfileFileFor("../x").parent_path(), platform::paths::DataDir() / "machine");
}

TEST(MachineSelection, RegistryChoiceIsLoaded)
{
    ::unsetenv(machine::kMachineEnvironmentVariable);
    // The variable is removed first, as it would win over this registry value.
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Machine", "dvbc");
    // An earlier case may have loaded another board: load as the program starts.
    ASSERT_TRUE(Machine::Instance().Load());
    auto profile = Machine::Instance().Profile();
    EXPECT_EQ(profile->name, "dvbc");
    // Asserted before the next line dereferences it. The front end is looked up by its own id,
    // which in this profile is the same word as the profile's name.
    ASSERT_TRUE(Machine::Instance().FrontEnd("dvbc"));
    EXPECT_EQ(Machine::Instance().FrontEnd("dvbc")->Spec().system, machine::DvbSystem::Cable);
}

// The board is chosen from the settings of the home in use: a machine loaded for one home is
// chosen again from the next home's registry on its first use there.
TEST(MachineSelection, ANewHomeChoosesItsOwnBoard)
{
    ::unsetenv(machine::kMachineEnvironmentVariable);
    const std::string key(platform::paths::kProgramKey);
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, key, "Machine", "dvbs");
    // There is no call to Load here: asking for the profile is enough to make the choice for the
    // current home.
    EXPECT_EQ(Machine::Instance().Profile()->name, "dvbs");
    // Kept so that the test can return to it at the end, which also leaves the home as later cases
    // expect it.
    const fs::path first = platform::paths::Home();
    platform::paths::SetHome(pravix::testing::TempDir("second-home"));
    // The value has to be written again, because the new home has a registry of its own and does
    // not see the first one's.
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, key, "Machine", "dvbc");
    EXPECT_EQ(Machine::Instance().Profile()->name, "dvbc");
    EXPECT_TRUE(Machine::Instance().FrontEnd("dvbc"));
    platform::paths::SetHome(first);
    // Going back must choose from the first home's registry again, where dvbs is still set,
    // instead of keeping the board loaded last.
    EXPECT_EQ(Machine::Instance().Profile()->name, "dvbs");
}

TEST(PlatformFacts, DemoIsWindowsXpServicePack2WithDirectX9)
{
    ::unsetenv(machine::kMachineEnvironmentVariable);
    // Loaded explicitly, because an earlier case may have left another board in this shared
    // instance.
    ASSERT_TRUE(Machine::Instance().Load());
    OSVERSIONINFOA info;
    EXPECT_FALSE(machine::GetVersionExA(&info)) << "size field not set";
    // As with the Win32 function of this name, the caller states the size of the structure before
    // the call.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(machine::GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
    EXPECT_EQ(machine::DirectXVersionCode(), 0x900u);
    // The names are given in mixed case on purpose, since Windows file names do not depend on
    // case; d3d8.dll below is the same library as D3D8.DLL here.
    for (const char* dll : {"DDRAW.DLL", "dinput.dll", "D3D8.DLL", "D3D9.DLL"})
        EXPECT_TRUE(machine::SystemLibraryPresent(dll)) << dll;
    EXPECT_FALSE(machine::SystemLibraryPresent("D3D10.DLL"));
    EXPECT_FALSE(machine::SystemFileVersion("d3d8.dll").empty());
    // Starts as the opposite of the expected answer, so the check fails if the call does not write
    // to it.
    BOOL wow64 = TRUE;
    ASSERT_TRUE(machine::IsWow64Process(&wow64));
    EXPECT_FALSE(wow64);
}

TEST(PlatformFacts, AnOlderPcFromItsProfile)
{
    const fs::path ts = SomeStreamFile();
    Json j = ValidProfile(ts);
    // Adds a platform section to the valid profile, which has none, so every fact checked below
    // comes from this text.
    j["platform"] = Json::parse(R"({"os": {"platformId": 1, "major": 4, "minor": 10, "build": 2222, "servicePack": " A "},
                                    "directX": {"version": "0x0801"}, "wow64": true})");
    // Loads from text, so neither the environment nor the registry has a say in which board is
    // used.
    ASSERT_TRUE(Machine::Instance().LoadText(j.dump(), ts.parent_path()));
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(machine::GetVersionExA(&info));
    // The platformId of 1 in the profile is the value of this constant, the Windows 95 family as
    // opposed to NT.
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwBuildNumber, 2222u);
    // Which Direct3D libraries are present follows from the DirectX version: with 0x0801 the one
    // for version 9 is missing and the one for version 8 is there.
    EXPECT_FALSE(machine::SystemLibraryPresent("D3D9.DLL"));
    EXPECT_TRUE(machine::SystemLibraryPresent("D3D8.DLL"));
    // Starts as FALSE, the reverse of the test above, because TRUE is expected here.
    BOOL wow64 = FALSE;
    machine::IsWow64Process(&wow64);
    EXPECT_TRUE(wow64);
}

TEST(MachineHotPlug, DevicesComeAndGoAndListenersHearOfLoads)
{
    const fs::path ts = SomeStreamFile();
    int loads = 0;
    // The listener refers to the local counter, so it has to be removed before this test returns;
    // otherwise a later load would write to a variable that no longer exists.
    const int token = Machine::Instance().AddLoadListener([&] { ++loads; });
    ASSERT_TRUE(Machine::Instance().LoadText(ValidProfile(ts).dump(), ts.parent_path()));
    EXPECT_EQ(loads, 1);
    // Holds on to the profile as it is now. Changing a device puts a new profile in place rather
    // than altering this one, so a reader can keep using its snapshot without seeing it change.
    auto before = Machine::Instance().Profile();
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("card", false));
    EXPECT_FALSE(Machine::Instance().Profile()->devices[0].present);
    EXPECT_TRUE(before->devices[0].present) << "an earlier snapshot does not change";
    // Only the driver-loaded flag is passed, together with problem number 10. The problem flag
    // checked on the next line is added because of that number.
    EXPECT_TRUE(Machine::Instance().SetDeviceStatus("card", machine::DN_DRIVER_LOADED, 10));
    EXPECT_TRUE(Machine::Instance().Profile()->devices[0].status & machine::DN_HAS_PROBLEM);
    // An unknown device id is reported by the return value.
    EXPECT_FALSE(Machine::Instance().SetDevicePresent("nothing", false));
    Machine::Instance().RemoveLoadListener(token);
    Machine::Instance().LoadEmpty();
    // Still 1 for two reasons: the device changes above do not count as loads, and the listener
    // was gone before LoadEmpty ran.
    EXPECT_EQ(loads, 1);
}

}  // namespace
