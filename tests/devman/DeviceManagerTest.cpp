// The device manager through its exports, on the simulated machine: every board profile, the
// board match, sub-devices of composite boxes, refresh with hot plug, the driver facts, the
// checks on handles, indexes and filter types, and the filter lookup with its cache.
#include "devman/NXDevMan.h"

#include "platform/bda/BdaClasses.h"
#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Uuids.h"
#include "platform/ks/KsDevices.h"
#include "platform/ks/SetupApi.h"
#include "platform/machine/Machine.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using machine::Machine;
using nlohmann::json;

// The device class the simulated machine gives a device when its JSON names none: the profile
// cases expect it as ClassGuid, and the driver keys edited in the driver tests lie under it.
constexpr GUID kMediaClass = MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318");
// The second class the library reads. Devices get it here by setting "class" to "IMAGE".
constexpr GUID kImageClass = MakeGuid("6BDD1FC6-810F-11D0-BEC7-08002BE2092F");

// Hardware ids of the board table's rows.
constexpr const char* kDemoCardId = "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70";
// Its table row has tag 0x103, which the tests write as a plain number.
constexpr const char* kDvbsCardId = "PCI\\VEN_1131&DEV_7133&SUBSYS_1B7F1A73";
// Its table row has tag 0x104.
constexpr const char* kDvbcCardId = "PCI\\VEN_1131&DEV_7133&SUBSYS_1C7F1A73";
constexpr const char* kBoxMainId = "USB\\VID_10B9&PID_9205&MI_00";
constexpr const char* kBoxSubId = "USB\\VID_10B9&PID_9205&MI_01";
// The two instance ids of one box differ in the MI number and the last group, and share the part
// 6&1A2B3C4D&0. That shared part is what ties an interface to its main: an interface with 6&99&0
// counts as another box's.
constexpr const char* kBoxMainInstance = "USB\\VID_10B9&PID_9205&MI_00\\6&1A2B3C4D&0&0000";
constexpr const char* kBoxSubInstance = "USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&0001";

constexpr std::uint32_t kTagDemoCard = 0x101;
constexpr std::uint32_t kTagUsbBox = 0xA01;

// Leaves out class, status and present, so the machine's defaults apply and the device is a
// present, running one of the media class. Tests change single fields of the returned JSON to
// break one condition at a time. The description is derived from the id, so a test can find the
// device's line in the debug output by it.
json Device(const std::string& id, std::vector<std::string> hardwareIds, const std::string& instanceId)
{
    return {{"id", id},
            {"description", id + " description"},
            {"hardwareIds", std::move(hardwareIds)},
            {"instanceId", instanceId},
            {"driver", {{"provider", "Norvalix"}, {"version", "1.2.3.4"}}}};
}

// Lists the id with its revision first and the plain id second, so the table's row is met by the
// second entry. The slot ends the instance id and keeps cards apart: slot 3 gives an id ending in
// \4&1234&0&3. Two cards of one profile therefore need different slots.
json PciCard(const std::string& id, const std::string& hardwareId, int slot)
{
    return Device(id, {hardwareId + "&REV_01", hardwareId}, hardwareId + "&REV_01\\4&1234&0&" + std::to_string(slot));
}

// Replaces the whole simulated machine but leaves the library alone, which notices at its next
// init or refresh. The ASSERT leaves this helper, not the calling test, so after a failed load the
// test runs on and reports further failures.
void UseDevices(const std::vector<json>& devices)
{
    const json profile = {{"name", "test"}, {"devices", devices}};
    ASSERT_TRUE(Machine::Instance().LoadText(profile.dump(), "/")) << profile.dump(2);
}

// Does the same with one of the stored profiles. Tests that use it depend on the device ids in
// that profile, such as "card", "box" and "box-dvb".
void UseProfile(const std::string& name)
{
    ASSERT_TRUE(Machine::Instance().LoadFile(machine::ProfileFileFor(name))) << name;
}

// Gives the tags in list order, so comparing with a vector checks the number of devices, their
// identity and their order at once. Sub-devices and orphans do not appear, because the device list
// does not count them.
std::vector<std::uint32_t> Tags()
{
    std::vector<std::uint32_t> tags;
    for (int i = 0; i < NXDM_getDeviceCount(); ++i)
        tags.push_back(NXDM_getDeviceTag(NXDM_enumDeviceHandle(i)));
    return tags;
}

// Copies the id before the information goes back, since the string belongs to it. A refused handle
// gives an empty string, so the caller's comparison fails instead of reading through null.
std::string InstanceIdOf(NXDM_Device* device)
{
    NXDM_DeviceInfo* info = NXDM_getDeviceInfo(device);
    if (!info)
        return {};
    std::string id = info->instanceId;
    NXDM_releaseDeviceInfo(info);
    return id;
}

// The lambda takes unsigned char because toupper is undefined for negative values other than EOF,
// which a plain char of a UTF-8 text can be.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Counts lines, not occurrences: a line that holds the fragment twice counts once. Use it where
// the number of messages matters, and DebugLogged where one is enough.
int DebugLinesWith(const std::string& fragment)
{
    const auto lines = platform::DebugLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(fragment) != std::string::npos; }));
}

// Every case gives the library's lists back at its end, so the next case of the program starts
// with an empty library, as the main program does.
class Devman : public ::testing::Test {
protected:
    void TearDown() override { NXDM_release(); }
};
class BoardDiscovery : public Devman {};
class BoardMatch : public Devman {};
class DriverFacts : public Devman {};
class SubDevices : public Devman {};
class Refresh : public Devman {};
class Init : public Devman {};
class Diagnostics : public Devman {};
class CheckedArguments : public Devman {};

// ---- Every board profile ----------------------------------------------------------------------

struct ProfileCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and made
    // of letters, digits and underscores.
    const char* profile;
    std::uint32_t tag;
    std::uint32_t flags;
    // Kept apart from the description because the two can differ: the USB box has "Norvalix M9205
    // USB TV Box" here and "M9205 USB TV Box" as its description.
    const char* model;
    const char* description;
    const char* provider;
    // The four parts from left to right, so {2, 1, 0, 14} stands for 2.1.0.14.
    std::array<std::uint16_t, 4> version;
    // Attached interfaces. They are not part of the device count, which is 1 for the boxes as
    // well.
    int subDevices;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.profile;
}

// A value-parameterized test needs this base, so the fixture cannot derive from Devman and repeats
// its TearDown.
class BoardProfiles : public ::testing::TestWithParam<ProfileCase> {
protected:
    void TearDown() override { NXDM_release(); }
};

// Runs once for each profile and compares the exports with one another as well as with the case:
// the flags, for example, must agree between the direct getter and the information record.
TEST_P(BoardProfiles, GiveOneBoardWithItsRowAndDriver)
{
    const ProfileCase& c = GetParam();
    UseProfile(c.profile);
    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 1);
    NXDM_Device* device = NXDM_enumDeviceHandle(0);
    EXPECT_EQ(NXDM_getDeviceTag(device), c.tag);
    EXPECT_EQ(NXDM_getDeviceFlags(device), c.flags);
    // The first init marks what it finds as new. The mark lasts until the next init or refresh
    // that finds the device again.
    EXPECT_EQ(NXDM_isNewDevice(device), 1);
    EXPECT_EQ(NXDM_isDeviceReady(device), 1);
    // Compares the whole value, so a problem bit or any further bit would fail the case too.
    EXPECT_EQ(NXDM_checkDeviceStatus(device), platform::DN_DRIVER_LOADED | platform::DN_STARTED);

    NXDM_DeviceInfo* info = NXDM_getDeviceInfo(device);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->modelName, c.model);
    EXPECT_STREQ(info->description, c.description);
    EXPECT_EQ(info->flags, c.flags);
    ASSERT_NE(info->providerName, nullptr);
    EXPECT_STREQ(info->providerName, c.provider);
    // A plain array would decay to a pointer. As a std::array the four parts are compared by
    // value.
    EXPECT_EQ(std::to_array(info->driverVersion), c.version);
    // The matched hardware id has to be a prefix of the device's own instance id. Letter case is
    // ignored here, as the next check covers the instance id's upper case on its own.
    EXPECT_TRUE(platform::text::StartsWithNoCase(info->instanceId, info->matchHardwareId)) << info->instanceId;
    EXPECT_EQ(std::string(info->instanceId), Upper(info->instanceId));
    NXDM_releaseDeviceInfo(info);

    // Unlike the information record, this pointer is not handed back: there is no release call for
    // it.
    platform::SP_DEVINFO_DATA* system = NXDM_getSystemDeviceInfo(device);
    ASSERT_NE(system, nullptr);
    // SetupAPI refuses a structure whose cbSize is not its exact size, so the library has to keep
    // this field filled in for later calls.
    EXPECT_EQ(system->cbSize, sizeof(platform::SP_DEVINFO_DATA));
    EXPECT_EQ(system->ClassGuid, kMediaClass);

    ASSERT_EQ(NXDM_getSubDeviceCount(device), c.subDevices);
    for (int i = 0; i < c.subDevices; ++i) {
        NXDM_Device* sub = NXDM_enumSubDeviceHandle(device, i);
        EXPECT_EQ(NXDM_getDeviceTag(sub), c.tag);
        // A sub-device has its main's tag but not its flags: for the USB box the main gives
        // NXDM_FLAG_BDA_ANALOG_TUNER, the interface this one flag alone.
        EXPECT_EQ(NXDM_getDeviceFlags(sub), NXDM_FLAG_SUB_DEVICE);
        EXPECT_NE(InstanceIdOf(sub).find("&MI_01\\"), std::string::npos);
    }
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDevMan: Current Devices"));
    EXPECT_TRUE(pravix::testing::DebugLogged(std::string("    Device ") + c.description + " ("));
    // An interface left without its main would be logged this way, so zero lines shows that the
    // ones counted above were all the profile had.
    EXPECT_EQ(DebugLinesWith("### Sub device without major"), 0);
}

// The lambda at the end replaces the numeric suffix by the profile's name, which gives names like
// Devman/BoardProfiles.GiveOneBoardWithItsRowAndDriver/demo. A new profile needs just a row here.
INSTANTIATE_TEST_SUITE_P(
    Devman, BoardProfiles,
    ::testing::Values(
        ProfileCase{"demo", kTagDemoCard, NXDM_FLAG_REMOTE_POWER, "Norvalix 7134 TV Card", "Norvalix 7134 TV Card", "Norvalix",
                    {2, 1, 0, 14}, 0},
        ProfileCase{"hybrid", 0x202, NXDM_FLAG_HYBRID_TUNER, "Norvalix 7135 Hybrid TV Card", "Norvalix 7135 Hybrid TV Card",
                    "Norvalix", {2, 1, 0, 14}, 0},
        ProfileCase{"dvbs", 0x103, NXDM_FLAG_NO_ANALOG_INPUTS | NXDM_FLAG_NO_ANALOG_TV, "Norvalix 7133 DVB-S Card",
                    "Norvalix 7133 DVB-S Card", "Norvalix", {2, 1, 0, 14}, 0},
        ProfileCase{"dvbc", 0x104, NXDM_FLAG_NO_ANALOG_INPUTS | NXDM_FLAG_NO_ANALOG_TV, "Norvalix 7133 DVB-C Card",
                    "Norvalix 7133 DVB-C Card", "Norvalix", {2, 1, 0, 14}, 0},
        ProfileCase{"dual", 0x401, NXDM_FLAG_NO_ANALOG_INPUTS | NXDM_FLAG_NO_ANALOG_TV, "Norvalix Dual DVB Card",
                    "Norvalix Dual DVB Card", "Norvalix", {2, 1, 0, 14}, 0},
        ProfileCase{"usbbox", kTagUsbBox, NXDM_FLAG_BDA_ANALOG_TUNER, "Norvalix M9205 USB TV Box", "M9205 USB TV Box", "Norvalix",
                    {1, 3, 2, 7}, 1},
        ProfileCase{"minibox", 0x901, NXDM_FLAG_BDA_ANALOG_TUNER, "Norvalix MiniBox USB TV", "MiniBox USB TV", "Norvalix",
                    {1, 1, 0, 3}, 1}),
    [](const auto& info) { return std::string(info.param.profile); });

// Finding nothing is a success: init still returns 0, and the device listing is left out of the
// debug output.
TEST_F(BoardDiscovery, APcWithoutBoardsHasNoDevices)
{
    UseProfile("notuner");
    EXPECT_EQ(NXDM_init(), 0);
    EXPECT_EQ(NXDM_getDeviceCount(), 0);
    EXPECT_EQ(NXDM_enumDeviceHandle(0), nullptr);
    EXPECT_FALSE(pravix::testing::DebugLogged("NXDevMan: Current Devices"));
}

// ---- The board match ----------------------------------------------------------------------------

TEST_F(BoardMatch, TheEarlierRowWinsWhateverTheOrderOfTheIds)
{
    // The DVB-S card's id comes first in the device's list, the demo card's row first in the table.
    UseDevices({Device("both", {kDvbsCardId, kDemoCardId}, std::string(kDemoCardId) + "\\4&1&0&8")});
    ASSERT_EQ(NXDM_init(), 0);
    // Exactly one entry: the device matches two rows, but the second match does not make a second
    // record.
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{kTagDemoCard});
}

// The hardware id is in lower case and the instance id in upper case, so the match has to fold the
// case of the device's ids.
TEST_F(BoardMatch, IdsCompareWithoutRegardToCase)
{
    UseDevices({Device("lower", {"pci\\ven_1131&dev_7134&subsys_1a7f1a70"}, "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70\\4&1&0&8")});
    ASSERT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{kTagDemoCard});
}

TEST_F(BoardMatch, OnlyTheFirstSixteenIdsCount)
{
    // Both lists start with the same 15 filler ids. The first then has the demo card's id at index
    // 15, the sixteenth and last one looked at. The second gets one more filler, which moves its
    // card id to index 16, just past the limit.
    std::vector<std::string> sixteenth, seventeenth;
    for (int i = 0; i < 15; ++i)
        sixteenth.push_back("PCI\\VEN_0000&DEV_" + std::to_string(1000 + i));
    seventeenth = sixteenth;
    seventeenth.push_back("PCI\\VEN_0000&DEV_2000");
    sixteenth.push_back(kDemoCardId);
    // A different card from the one above, so the tag shows which device was found: 0x103 in the
    // result would mean that the seventeenth id was read.
    seventeenth.push_back(kDvbsCardId);
    UseDevices({Device("sixteenth", sixteenth, "PCI\\VEN_0000&DEV_1000\\4&1&0&8"),
                Device("seventeenth", seventeenth, "PCI\\VEN_0000&DEV_1000\\4&1&0&9")});
    ASSERT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{kTagDemoCard});
}

// Each of the first four devices fails one condition: the started bit, the driver-loaded bit, the
// problem code, and presence. They use the demo card's id and the running one the DVB-S id, so a
// demo tag in the result would betray a device that slipped through.
TEST_F(BoardMatch, DevicesThatDoNotRunAreSkipped)
{
    json notStarted = PciCard("not-started", kDemoCardId, 1);
    notStarted["status"] = {{"flags", platform::DN_DRIVER_LOADED}};
    json noDriver = PciCard("no-driver-loaded", kDemoCardId, 2);
    noDriver["status"] = {{"flags", platform::DN_STARTED}};
    json problem = PciCard("problem", kDemoCardId, 3);
    // Both status bits are set here, so nothing but the problem code keeps the device out. It is
    // logged as eight hex digits, 0x1F as 0000001F.
    problem["status"] = {{"flags", platform::DN_DRIVER_LOADED | platform::DN_STARTED}, {"problem", 0x1F}};
    json unplugged = PciCard("unplugged", kDemoCardId, 4);
    unplugged["present"] = false;
    UseDevices({notStarted, noDriver, problem, unplugged, PciCard("running", kDvbsCardId, 5)});
    ASSERT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{0x103});
    EXPECT_TRUE(pravix::testing::DebugLogged("Device Problem=0000001F"));
}

// The image device stands first in the profile but second in the result, because the media class
// is read through before the image class.
TEST_F(BoardMatch, MediaThenImageClassOthersIgnored)
{
    json image = PciCard("image", kDvbsCardId, 1);
    image["class"] = "IMAGE";
    json other = PciCard("other", kDvbsCardId, 2);
    // A class can be given as a GUID as well as by name. This one is neither of the two that the
    // library reads.
    other["class"] = "{36FC9E60-C465-11CF-8056-444553540000}";
    UseDevices({image, other, PciCard("media", kDemoCardId, 3)});
    ASSERT_EQ(NXDM_init(), 0);
    // Two devices have the DVB-S id, so a single 0x103 means one was ignored. The class check that
    // follows shows that the image device is the one kept.
    ASSERT_EQ(Tags(), (std::vector<std::uint32_t>{kTagDemoCard, 0x103}));
    EXPECT_EQ(NXDM_getSystemDeviceInfo(NXDM_enumDeviceHandle(1))->ClassGuid, kImageClass);
}

TEST_F(BoardMatch, ADeviceThatCannotBeReadIsSkippedAndTheOthersOfItsClassAreRead)
{
    // Devices that vanish while the set is walked: the read of their index fails.
    json vanished = PciCard("vanished", kDvbsCardId, 1);
    // Makes the read of this one index fail with an error other than ERROR_NO_MORE_ITEMS, the code
    // by which SetupAPI ends the walk. Treating each failure as the end would lose the devices
    // behind it.
    vanished["enumError"] = static_cast<int>(ERROR_INVALID_DATA);
    json vanishedImage = PciCard("vanished-image", kDvbsCardId, 4);
    vanishedImage["class"] = "IMAGE";
    vanishedImage["enumError"] = static_cast<int>(ERROR_INVALID_DATA);
    json image = PciCard("image", kDvbsCardId, 5);
    image["class"] = "IMAGE";
    json later = PciCard("later", kDvbcCardId, 6);
    // Absent for the init, and plugged in below to give the refresh something to find.
    later["present"] = false;
    UseDevices({vanished, PciCard("card", kDemoCardId, 2), vanishedImage, image, later});
    ASSERT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), (std::vector<std::uint32_t>{kTagDemoCard, 0x103}));
    // One line for the failing device of each class. ERROR_INVALID_DATA is 13, hence 0000000D.
    EXPECT_EQ(DebugLinesWith("NXDM::querySysDevice(): error=0000000D"), 2);

    // A refresh reads past them too.
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("later", true));
    EXPECT_EQ(NXDM_refresh(), 1);
    // The new card is of the media class but comes after the image device: a refresh appends new
    // records and does not sort the list by class again.
    EXPECT_EQ(Tags(), (std::vector<std::uint32_t>{kTagDemoCard, 0x103, 0x104}));
}

// ---- Driver facts ---------------------------------------------------------------------------------

std::string DriverKeyPath(const std::string& instance)
{
    // The last part is the driver's number in four digits, so a device whose "key" is 7 has its
    // values under 0007.
    return platform::ClassKeyPath(kMediaClass) + "\\" + instance;
}

// Two ways to lack the facts: the first device has no driver at all, the second has a driver key
// without the two values. Both must give a null provider, not an empty string, and the version
// 0.0.0.0.
TEST_F(DriverFacts, MissingDriverOrValuesLeaveTheFieldsEmpty)
{
    json noDriver = PciCard("no-driver", kDemoCardId, 1);
    noDriver["driver"] = false;
    json noVersion = PciCard("no-version", kDvbsCardId, 2);
    // Fixes the number of the driver key, so the test knows which key to open below.
    noVersion["driver"]["key"] = 7;
    UseDevices({noDriver, noVersion});
    // Has to come before the key is opened and edited, and the edits before NXDM_init, so that the
    // library meets the changed values.
    platform::SetupDiOpenClassRegKey(&kMediaClass, platform::KEY_READ);  // the driver keys are written
    platform::RegKey key;
    ASSERT_EQ(key.Open(platform::RegRoot::LocalMachine, DriverKeyPath("0007")), ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteValue("DriverVersion"), ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteValue("ProviderName"), ERROR_SUCCESS);

    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        NXDM_DeviceInfo* info = NXDM_getDeviceInfo(NXDM_enumDeviceHandle(i));
        EXPECT_EQ(info->providerName, nullptr);
        EXPECT_EQ(std::to_array(info->driverVersion), (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
        NXDM_releaseDeviceInfo(info);
    }
}

TEST_F(DriverFacts, ProviderNameIsCutAndOnlyATextCounts)
{
    json longName = PciCard("long", kDemoCardId, 1);
    // The provider given here is just a placeholder: the long name is written over it in the
    // registry below. The version has a two-digit part to show that parts are read as numbers, not
    // as single digits.
    longName["driver"] = {{"provider", "x"}, {"version", "5.10.0.3"}, {"key", 1}};
    json binary = PciCard("binary", kDvbsCardId, 2);
    binary["driver"]["key"] = 2;
    UseDevices({longName, binary});
    platform::SetupDiOpenClassRegKey(&kMediaClass, platform::KEY_READ);
    // 300 bytes, the last characters two bytes each: byte 255 falls inside one of them.
    std::string utf8 = std::string(254, 'P');
    // 254 bytes of 'P' and 23 characters of two bytes make 254 + 46 = 300. The first two-byte
    // character takes bytes 255 and 256, so a cut at 255 would keep half of it, and the whole
    // character has to go.
    for (int i = 0; i < 23; ++i)
        utf8 += "\xC3\xA9";
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, DriverKeyPath("0001"), "ProviderName", utf8);
    platform::RegKey key;
    ASSERT_EQ(key.Open(platform::RegRoot::LocalMachine, DriverKeyPath("0002")), ERROR_SUCCESS);
    // Stored as binary data and without a terminating zero. The library has to go by the value's
    // type: taken as text, these bytes could be read past their end.
    const std::vector<BYTE> unterminated(256, 'B');
    ASSERT_EQ(key.SetBinary("ProviderName", unterminated), ERROR_SUCCESS);

    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 2);
    // Two information records are held at once here and given back later, so each call has to hand
    // out a record of its own.
    NXDM_DeviceInfo* cut = NXDM_getDeviceInfo(NXDM_enumDeviceHandle(0));
    ASSERT_NE(cut->providerName, nullptr);
    EXPECT_EQ(std::string(cut->providerName), std::string(254, 'P')) << "at most 255 bytes, whole characters";
    EXPECT_EQ(std::to_array(cut->driverVersion), (std::array<std::uint16_t, 4>{5, 10, 0, 3}));
    NXDM_DeviceInfo* binaryInfo = NXDM_getDeviceInfo(NXDM_enumDeviceHandle(1));
    EXPECT_EQ(binaryInfo->providerName, nullptr);
    NXDM_releaseDeviceInfo(cut);
    NXDM_releaseDeviceInfo(binaryInfo);
}

// ---- Sub-devices -----------------------------------------------------------------------------------

TEST_F(SubDevices, AnInterfaceWithoutItsRunningMainStaysAnOrphan)
{
    json main = Device("box", {kBoxMainId}, kBoxMainInstance);
    // The driver is loaded but not started, so the main is present and still does not count as
    // running.
    main["status"] = {{"flags", platform::DN_DRIVER_LOADED}};
    UseDevices({main, Device("box-dvb", {kBoxSubId}, kBoxSubInstance)});
    ASSERT_EQ(NXDM_init(), 0);
    // The orphan is kept and logged but is not a device of its own, so the count stays 0.
    EXPECT_EQ(NXDM_getDeviceCount(), 0);
    EXPECT_EQ(DebugLinesWith(std::string("### Sub device without major: ") + kBoxSubInstance), 1);
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDevMan: All Subdevices:"));
}

TEST_F(SubDevices, OnlyInterfacesOfTheSameBoxAttach)
{
    // A second box of the same model (another device part) brings its own main interface later.
    UseDevices({Device("box", {kBoxMainId}, kBoxMainInstance), Device("box-dvb", {kBoxSubId}, kBoxSubInstance),
                Device("other-dvb", {kBoxSubId}, "USB\\VID_10B9&PID_9205&MI_01\\6&99&0&0001")});
    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 1);
    NXDM_Device* box = NXDM_enumDeviceHandle(0);
    ASSERT_EQ(NXDM_getSubDeviceCount(box), 1);
    EXPECT_EQ(InstanceIdOf(NXDM_enumSubDeviceHandle(box, 0)), kBoxSubInstance);
    // The stranger is reported once and does not take a place in the first box's list.
    EXPECT_EQ(DebugLinesWith("### Sub device without major: USB\\VID_10B9&PID_9205&MI_01\\6&99&0&0001"), 1);
}

// A box holds eight sub-devices. The instance ids end in 0001 to 0009: index 7 is the last one
// attached, 0008, index 8 gives null, and 0009 stays an orphan.
TEST_F(SubDevices, ANinthInterfaceIsNotAttached)
{
    std::vector<json> devices = {Device("box", {kBoxMainId}, kBoxMainInstance)};
    // The counter is appended to "000", so it has to stay a single digit for the last group to
    // keep its four digits.
    for (int i = 1; i <= 9; ++i)
        devices.push_back(Device("dvb" + std::to_string(i), {kBoxSubId}, "USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&000" + std::to_string(i)));
    UseDevices(devices);
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = NXDM_enumDeviceHandle(0);
    ASSERT_EQ(NXDM_getSubDeviceCount(box), 8);
    EXPECT_EQ(InstanceIdOf(NXDM_enumSubDeviceHandle(box, 7)), "USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&0008");
    EXPECT_EQ(NXDM_enumSubDeviceHandle(box, 8), nullptr);
    EXPECT_EQ(DebugLinesWith("### Sub device without major: USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&0009"), 1);
}

// ---- Refresh -----------------------------------------------------------------------------------------

TEST_F(Refresh, NoChangeUnplugAndPlugIn)
{
    // Walks one box through four states: unchanged, without its DVB interface, gone altogether,
    // and back.
    UseProfile("usbbox");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = NXDM_enumDeviceHandle(0);
    NXDM_Device* dvb = NXDM_enumSubDeviceHandle(box, 0);
    ASSERT_NE(dvb, nullptr);
    EXPECT_EQ(NXDM_isNewDevice(dvb), 1);

    // The return value tells whether something new was found. An unchanged machine gives 0, keeps
    // the same handles for the main and its interface, and clears their new marks.
    EXPECT_EQ(NXDM_refresh(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 1);
    EXPECT_EQ(NXDM_enumDeviceHandle(0), box);
    EXPECT_EQ(NXDM_isNewDevice(box), 0);
    EXPECT_EQ(NXDM_enumSubDeviceHandle(box, 0), dvb);
    EXPECT_EQ(NXDM_isNewDevice(dvb), 0);

    // The DVB interface alone goes and comes back.
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box-dvb", false));
    // A removal alone also returns 0, so a caller that must notice lost devices has to look at the
    // lists and not at this value.
    EXPECT_EQ(NXDM_refresh(), 0);
    EXPECT_EQ(NXDM_getSubDeviceCount(box), 0);
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box-dvb", true));
    // A new sub-device is enough for 1, even though the list of main devices has not changed.
    EXPECT_EQ(NXDM_refresh(), 1);
    ASSERT_EQ(NXDM_getSubDeviceCount(box), 1);
    EXPECT_EQ(NXDM_isNewDevice(NXDM_enumSubDeviceHandle(box, 0)), 1);
    // The marks are kept per record: the interface that came back is new, while its main, which
    // stayed, is not.
    EXPECT_EQ(NXDM_isNewDevice(box), 0);

    // The whole box is unplugged: its handle is dropped.
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box", false));
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box-dvb", false));
    EXPECT_EQ(NXDM_refresh(), 0);
    EXPECT_EQ(NXDM_getDeviceCount(), 0);
    // The caller still holds the old pointer. The library has to turn it away with a zero tag.
    EXPECT_EQ(NXDM_getDeviceTag(box), 0u) << "a dropped handle is refused";

    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box", true));
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box-dvb", true));
    EXPECT_EQ(NXDM_refresh(), 1);
    ASSERT_EQ(NXDM_getDeviceCount(), 1);
    // Not compared with the old handle, since nothing promises that a new record lies at another
    // address.
    NXDM_Device* again = NXDM_enumDeviceHandle(0);
    EXPECT_EQ(NXDM_isNewDevice(again), 1);
    EXPECT_EQ(NXDM_getDeviceTag(again), kTagUsbBox);
    ASSERT_EQ(NXDM_getSubDeviceCount(again), 1);
    EXPECT_EQ(NXDM_isNewDevice(NXDM_enumSubDeviceHandle(again, 0)), 1);
}

TEST_F(Refresh, ADeviceWithAProblemIsDroppedAndComesBackNew)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* card = NXDM_enumDeviceHandle(0);
    // Both status bits stay set and only the problem code changes. Code 10 is logged as 0000000A
    // and shows up as DN_HAS_PROBLEM in the status.
    ASSERT_TRUE(Machine::Instance().SetDeviceStatus("card", platform::DN_DRIVER_LOADED | platform::DN_STARTED, 10));
    // The status is asked afresh on each call, so the handle reports the problem before any
    // refresh. The refresh below is what drops the record.
    EXPECT_EQ(NXDM_checkDeviceStatus(card) & platform::DN_HAS_PROBLEM, platform::DN_HAS_PROBLEM);
    EXPECT_EQ(NXDM_isDeviceReady(card), 0);
    EXPECT_TRUE(pravix::testing::DebugLogged("Device Problem=0000000A"));
    EXPECT_EQ(NXDM_refresh(), 0);
    EXPECT_EQ(NXDM_getDeviceCount(), 0);

    ASSERT_TRUE(Machine::Instance().SetDeviceStatus("card", platform::DN_DRIVER_LOADED | platform::DN_STARTED, 0));
    EXPECT_EQ(NXDM_refresh(), 1);
    EXPECT_EQ(NXDM_getDeviceCount(), 1);
}

// No refresh runs after the card is gone, so its handle is still a known one. The zero comes from
// the failed status query, which the debug line proves, and not from a refused handle.
TEST_F(Refresh, AGoneDeviceHasNoStatus)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* card = NXDM_enumDeviceHandle(0);
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("card", false));
    EXPECT_EQ(NXDM_checkDeviceStatus(card), 0u);
    EXPECT_EQ(NXDM_isDeviceReady(card), 0);
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM::__checkDeviceStatus(): CM_Get_DevNode_Status() Fail! (0000000D)"));
}

// ---- Init and release --------------------------------------------------------------------------------

// A second user of the library in the same process (a second main window) finds the boards of
// its time; records of devices that still run stay, with their handles and strings.
TEST_F(Init, ASecondCallKeepsTheDevicesStillThereAndFindsTheRest)
{
    json later = PciCard("later", kDvbsCardId, 2);
    // Hidden from the first init, so the second has one device to keep and one to add.
    later["present"] = false;
    UseDevices({PciCard("card", kDemoCardId, 1), later});
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* card = NXDM_enumDeviceHandle(0);
    NXDM_DeviceInfo* info = NXDM_getDeviceInfo(card);
    // A copy of the text, against which the caller's record is compared after the second init. Had
    // the library rebuilt the card's record, the pointer in the information could have gone stale.
    const std::string instanceId = info->instanceId;

    ASSERT_TRUE(Machine::Instance().SetDevicePresent("later", true));
    // A second init without a release works like a refresh: the card keeps its handle and loses
    // its new mark, and the other card is added as new. It returns 0 all the same, where a refresh
    // returns 1.
    EXPECT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), (std::vector<std::uint32_t>{kTagDemoCard, 0x103}));
    EXPECT_EQ(NXDM_enumDeviceHandle(0), card);
    EXPECT_EQ(NXDM_isNewDevice(card), 0);
    EXPECT_EQ(NXDM_isNewDevice(NXDM_enumDeviceHandle(1)), 1);
    EXPECT_EQ(info->instanceId, instanceId) << "the caller's strings stay valid";
    NXDM_releaseDeviceInfo(info);

    // Another machine altogether: only its boards.
    UseProfile("usbbox");
    // The same call with the old card gone: its record is dropped, and the box is read with its
    // interface attached.
    EXPECT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{kTagUsbBox});
    EXPECT_EQ(NXDM_getSubDeviceCount(NXDM_enumDeviceHandle(0)), 1);

    // After a release the lists are built again.
    NXDM_release();
    EXPECT_EQ(NXDM_getDeviceCount(), 0);
    UseDevices({PciCard("card", kDemoCardId, 1)});
    ASSERT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{kTagDemoCard});
}

// Both classes are refused first, then the image class alone is opened again. The profile holds
// one image device, so the later success has something to find.
TEST_F(Init, FailsOnlyWhenNeitherClassCanBeRead)
{
    json image = PciCard("image", kDvbsCardId, 1);
    image["class"] = "IMAGE";
    UseDevices({image});
    Machine::Instance().SetDeviceClassFault(kMediaClass, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Machine::Instance().SetDeviceClassFault(kImageClass, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(NXDM_init(), 0);
    // One line per class. ERROR_ACCESS_DENIED is 5, logged as 00000005.
    EXPECT_EQ(DebugLinesWith("NXDM_init(): Cannot get device info set (00000005)"), 2);
    EXPECT_EQ(NXDM_getDeviceCount(), 0);

    // One class that can be read is enough, and the failed call did not count as the first.
    Machine::Instance().SetDeviceClassFault(kImageClass, 0);
    // The media class still refuses here, so the image class alone carries this init.
    EXPECT_EQ(NXDM_init(), 0);
    EXPECT_EQ(Tags(), std::vector<std::uint32_t>{0x103});
}

// Uses a box with its interface and an interface of another box. The attached one goes with its
// main at the release, so both old handles are refused afterwards.
TEST_F(Init, ReleaseKeepsOrphansAndFreesTheRest)
{
    UseDevices({Device("box", {kBoxMainId}, kBoxMainInstance), Device("box-dvb", {kBoxSubId}, kBoxSubInstance),
                Device("orphan", {kBoxSubId}, "USB\\VID_10B9&PID_9205&MI_01\\6&99&0&0001")});
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = NXDM_enumDeviceHandle(0);
    NXDM_Device* dvb = NXDM_enumSubDeviceHandle(box, 0);
    NXDM_release();
    EXPECT_EQ(NXDM_getDeviceCount(), 0);
    EXPECT_EQ(NXDM_getDeviceTag(box), 0u);
    EXPECT_EQ(NXDM_getDeviceTag(dvb), 0u);
    // Built again, the orphan is not listed twice.
    platform::ClearDebugLines();
    ASSERT_EQ(NXDM_init(), 0);
    // The record kept through the release and the same device read again must end up as one line.
    // The description and the instance id together pick out the device listing, not the message
    // about a missing main.
    EXPECT_EQ(DebugLinesWith("    Device orphan description (USB\\VID_10B9&PID_9205&MI_01\\6&99&0&0001)"), 1);
}

TEST_F(Init, AnInterfaceLeftWithoutItsMainIsReadAfreshByTheNextUse)
{
    // The box's main interface does not run: its DVB interface stays an orphan through the release.
    json main = Device("box", {kBoxMainId}, kBoxMainInstance);
    // Without the started bit the main is skipped, which leaves its interface an orphan.
    main["status"] = {{"flags", platform::DN_DRIVER_LOADED}};
    UseDevices({main, Device("box-dvb", {kBoxSubId}, kBoxSubInstance)});
    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 0);
    NXDM_release();

    // Plugged in again, whole and running, with its driver's newer texts.
    json dvb = Device("box-dvb", {kBoxSubId}, kBoxSubInstance);
    // The instance id is the same and the text is not, so a record carried over from before would
    // show itself by the old description, "box-dvb description".
    dvb["description"] = "M9205 DVB-T interface";
    UseDevices({Device("box", {kBoxMainId}, kBoxMainInstance), dvb});
    ASSERT_EQ(NXDM_init(), 0);
    ASSERT_EQ(NXDM_getDeviceCount(), 1);
    NXDM_Device* box = NXDM_enumDeviceHandle(0);
    ASSERT_EQ(NXDM_getSubDeviceCount(box), 1);
    NXDM_Device* sub = NXDM_enumSubDeviceHandle(box, 0);
    NXDM_DeviceInfo* info = NXDM_getDeviceInfo(sub);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->description, "M9205 DVB-T interface");
    NXDM_releaseDeviceInfo(info);
    EXPECT_EQ(NXDM_isDeviceReady(sub), 1);
    // Although an orphan with this id was known before the release, the interface counts as new
    // for this use.
    EXPECT_EQ(NXDM_isNewDevice(sub), 1);
}

// ---- Diagnostics ---------------------------------------------------------------------------------------

TEST_F(Diagnostics, ALongLineIsCutToItsBufferOnACharacterBoundary)
{
    // The single 'x' sets the parity. The line begins with 11 bytes of "    Device " and the 'x',
    // 12 in all, so two-byte characters follow from there. A limit of 1023 leaves 1011 bytes: 505
    // characters fill 1010 and the line ends at 12 + 1010 = 1022.
    std::string description = "x";
    for (int i = 0; i < 600; ++i)
        description += "\xC3\xA9";
    json card = PciCard("card", kDemoCardId, 1);
    card["description"] = description;
    // The description is 1 + 600 * 2 = 1201 bytes long, which overruns the line buffer whatever
    // follows it.
    UseDevices({card});
    ASSERT_EQ(NXDM_init(), 0);
    const auto lines = platform::DebugLines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("    Device x"); });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->size(), 1022u) << "1023 bytes would end inside a character";
    EXPECT_TRUE(platform::text::IsValidUtf8(*line));
}

// ---- Checked handles and indexes ----------------------------------------------------------------------

TEST_F(CheckedArguments, NullForeignAndDroppedHandlesGiveNothing)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* card = NXDM_enumDeviceHandle(0);
    // One index below the list and one just past its end, as the profile has a single card. The
    // same bounds hold for the card's empty list of sub-devices.
    EXPECT_EQ(NXDM_enumDeviceHandle(-1), nullptr);
    EXPECT_EQ(NXDM_enumDeviceHandle(1), nullptr);
    EXPECT_EQ(NXDM_enumSubDeviceHandle(card, 0), nullptr);
    EXPECT_EQ(NXDM_enumSubDeviceHandle(card, -1), nullptr);

    // Zeroed memory the size of many records: not a handle of the library.
    std::vector<std::uint64_t> zeros(4096, 0);
    // The memory is aligned for 64-bit values and larger than a record, so a check that looked at
    // the fields would read zeros and not crash. The calls must refuse the address all the same.
    auto* foreign = reinterpret_cast<NXDM_Device*>(zeros.data());
    // Runs every call that takes a device handle. The ones without a result pass by returning at
    // all.
    for (NXDM_Device* bad : {static_cast<NXDM_Device*>(nullptr), foreign}) {
        EXPECT_EQ(NXDM_getSubDeviceCount(bad), 0);
        EXPECT_EQ(NXDM_enumSubDeviceHandle(bad, 0), nullptr);
        EXPECT_EQ(NXDM_getDeviceInfo(bad), nullptr);
        EXPECT_EQ(NXDM_getDeviceFlags(bad), 0u);
        EXPECT_EQ(NXDM_getDeviceTag(bad), 0u);
        EXPECT_EQ(NXDM_getSystemDeviceInfo(bad), nullptr);
        EXPECT_EQ(NXDM_checkDeviceStatus(bad), 0u);
        EXPECT_EQ(NXDM_isDeviceReady(bad), 0);
        EXPECT_EQ(NXDM_isNewDevice(bad), 0);
        EXPECT_EQ(NXDM_queryFilter(bad, 0, ""), nullptr);
        NXDM_queryAllFilters(bad, 0);
        // 0 means that nothing was released, 1 that the filter was found and given back.
        EXPECT_EQ(NXDM_releaseFilter(bad, 0, nullptr), 0);
        NXDM_releaseAllFilters(bad, 0);
        EXPECT_EQ(NXDM_getFilterCount(bad, 0), 0);
        EXPECT_EQ(NXDM_getFilter(bad, 0, 0), nullptr);
    }

    // Device information given back twice, or never handed out, is left alone.
    NXDM_DeviceInfo* info = NXDM_getDeviceInfo(card);
    NXDM_releaseDeviceInfo(info);
    NXDM_releaseDeviceInfo(info);
    NXDM_releaseDeviceInfo(nullptr);
    NXDM_DeviceInfo own{};
    // The record lives on the test's stack, so a release that freed whatever it was given would
    // damage memory here.
    NXDM_releaseDeviceInfo(&own);

    ASSERT_TRUE(Machine::Instance().SetDevicePresent("card", false));
    // The third kind of bad handle: one that was valid until this refresh dropped it.
    ASSERT_EQ(NXDM_refresh(), 0);
    EXPECT_EQ(NXDM_getDeviceInfo(card), nullptr);
    EXPECT_EQ(NXDM_isDeviceReady(card), 0);
}

// ---- Filter lookup ------------------------------------------------------------------------------------

// COM on this thread and the device filters of both platform libraries.
class FilterLookup : public ::testing::Test {
protected:
    // COM has to be running on the thread before filters can be bound, and the two registrations
    // supply the filters that the lookups enumerate.
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        bda::RegisterBdaClasses();
        ks::RegisterKsDevices();
    }
    // The library goes first: its cached filters are COM objects, and their references have to be
    // given back while COM is still initialized.
    void TearDown() override
    {
        NXDM_release();
        CoUninitialize();
    }
    static NXDM_Device* Main(int index = 0) { return NXDM_enumDeviceHandle(index); }
};

// Counts the enumerations of one category.
class EnumerationCounter {
public:
    // Joins the device enumeration as one more provider that adds no entries, so counting does not
    // change what a lookup finds. The callback holds this object's address, so the object must
    // stay in place, and the destructor has to unregister it.
    explicit EnumerationCounter(REFGUID category)
        : cookie_(dshow::RegisterDeviceProvider([this, category](REFGUID asked) {
              if (asked == category)
                  ++count_;
              return std::vector<dshow::DeviceEntry>{};
          }))
    {
    }
    ~EnumerationCounter() { dshow::UnregisterDeviceProvider(cookie_); }
    int Count() const { return count_; }

private:
    // Declared before the cookie and so initialized first: the callback that uses the count is
    // registered while the cookie is being initialized.
    std::atomic<int> count_{0};
    int cookie_;
};

TEST_F(FilterLookup, AFilterIsBoundOnceAndThenServedFromTheCache)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    EnumerationCounter tunerEnumerations(KSCATEGORY_BDA_NETWORK_TUNER);
    // An empty part fits any display name, so this asks for the first tuner that belongs to the
    // device.
    NXDM_Filter* tuner = NXDM_queryFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, "");
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(tunerEnumerations.Count(), 1);
    ASSERT_NE(tuner->friendlyName, nullptr);
    EXPECT_STREQ(tuner->friendlyName, "Norvalix 7134 BDA DVBT Tuner");
    EXPECT_EQ(tuner->type, NXDM_FILTER_BDA_NETWORK_TUNER);
    ASSERT_NE(tuner->filter, nullptr);
    // Copied, because the name is cut up and changed below. In it the device path has '#' where
    // the instance id has a backslash, which is why the expected text is written that way.
    const std::string display = tuner->displayName;
    EXPECT_EQ(display, Upper(display));
    EXPECT_NE(display.find("PCI#VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01#4&2A1B3C4D&0&0010"), std::string::npos);

    // The last 12 characters of the name, enough to test a match on a part instead of on the empty
    // string.
    const std::string part = display.substr(display.size() - 12);
    EXPECT_EQ(NXDM_queryFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, part.c_str()), tuner);
    EXPECT_EQ(tunerEnumerations.Count(), 1) << "a cached filter needs no enumeration";
    EXPECT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_BDA_NETWORK_TUNER), 1);
    EXPECT_EQ(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, 0), tuner);
    EXPECT_EQ(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, 1), nullptr);
    EXPECT_EQ(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, -1), nullptr);

    // Display names are kept in upper case: a lower-case part finds nothing, cached or not.
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Guards the test itself: if the 12 characters held no letters, both texts would be equal and
    // the next check would prove nothing.
    ASSERT_NE(lower, part);
    EXPECT_EQ(NXDM_queryFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, lower.c_str()), nullptr);
    // No cached filter fits, so the lookup goes on to enumerate the category once more, 2 in all.
    // The miss leaves the cache as it was.
    EXPECT_EQ(tunerEnumerations.Count(), 2);
    EXPECT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_BDA_NETWORK_TUNER), 1);
}

TEST_F(FilterLookup, OnlyTheDevicesOwnFiltersAreFound)
{
    UseProfile("usbbox");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = Main();
    NXDM_Device* dvb = NXDM_enumSubDeviceHandle(box, 0);
    // The library does not look through a main's sub-devices. A caller has to ask each handle for
    // its own filters.
    EXPECT_EQ(NXDM_queryFilter(box, NXDM_FILTER_BDA_NETWORK_TUNER, ""), nullptr) << "the tuner is the DVB interface's";
    NXDM_Filter* tuner = NXDM_queryFilter(dvb, NXDM_FILTER_BDA_NETWORK_TUNER, "");
    ASSERT_NE(tuner, nullptr);
    EXPECT_STREQ(tuner->friendlyName, "Norvalix M9205 BDA DVBT Tuner");
    NXDM_Filter* analog = NXDM_queryFilter(box, NXDM_FILTER_TV_TUNER, "");
    ASSERT_NE(analog, nullptr);
    EXPECT_STREQ(analog->friendlyName, "M9205 TvTuner");
    EXPECT_EQ(NXDM_queryFilter(box, NXDM_FILTER_CAPTURE, ""), nullptr);
    // A lookup can end before any filter is looked at, when the category gives no enumerator. The
    // result is null as well, and this line tells the cases apart.
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM_queryFilter(): CreateClassEnumerator Fail!"));
}

TEST_F(FilterLookup, QueryAllTwiceAddsNothingTheSecondTime)
{
    UseProfile("dual");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_queryAllFilters(Main(), NXDM_FILTER_BDA_NETWORK_TUNER);
    // One board with two tuners, so the cache has to hold several filters per type.
    ASSERT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_BDA_NETWORK_TUNER), 2);
    NXDM_Filter* first = NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, 0);
    NXDM_queryAllFilters(Main(), NXDM_FILTER_BDA_NETWORK_TUNER);
    EXPECT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_BDA_NETWORK_TUNER), 2);
    // The same pointer, not just the same count: filters handed out earlier have to survive a
    // repeated query.
    EXPECT_EQ(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, 0), first);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i)
        names.push_back(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, i)->friendlyName);
    EXPECT_EQ(names, (std::vector<std::string>{"Norvalix Dual DVBT Tuner", "Norvalix BDA DVBS Tuner"}));

    NXDM_releaseAllFilters(Main(), NXDM_FILTER_BDA_NETWORK_TUNER);
    EXPECT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_BDA_NETWORK_TUNER), 0);
}

TEST_F(FilterLookup, ReleaseNeedsTheDeviceAndTypeTheFilterWasCachedUnder)
{
    UseProfile("usbbox");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = Main();
    NXDM_Device* dvb = NXDM_enumSubDeviceHandle(box, 0);
    NXDM_Filter* tuner = NXDM_queryFilter(dvb, NXDM_FILTER_BDA_NETWORK_TUNER, "");
    ASSERT_NE(tuner, nullptr);
    // The right type on the wrong device is refused, then the right device with the wrong type.
    // The count that follows shows that the filter stayed cached through both.
    EXPECT_EQ(NXDM_releaseFilter(box, NXDM_FILTER_BDA_NETWORK_TUNER, tuner), 0);
    EXPECT_EQ(NXDM_releaseFilter(dvb, NXDM_FILTER_BDA_RECEIVER_COMPONENT, tuner), 0);
    EXPECT_EQ(NXDM_getFilterCount(dvb, NXDM_FILTER_BDA_NETWORK_TUNER), 1);
    // Taken out of the record beforehand, because the record must not be used once the filter is
    // released.
    IBaseFilter* filter = tuner->filter;
    // Keeps the object alive past the library's release. The test's own Release can then return 0
    // only if no other reference is left.
    filter->AddRef();
    EXPECT_EQ(NXDM_releaseFilter(dvb, NXDM_FILTER_BDA_NETWORK_TUNER, tuner), 1);
    EXPECT_EQ(NXDM_getFilterCount(dvb, NXDM_FILTER_BDA_NETWORK_TUNER), 0);
    EXPECT_EQ(filter->Release(), 0u) << "the library gave its reference back";
}

TEST_F(FilterLookup, TypesOutsideTheSevenAndANullPartAreRefused)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    // A filter that really is cached, so the refusals in the loop are due to the type alone.
    NXDM_Filter* tuner = NXDM_queryFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, "");
    ASSERT_NE(tuner, nullptr);
    // One below the range, the first value above it, and one far outside, where an unchecked index
    // would leave the arrays.
    for (int type : {-1, NXDM_FILTER_TYPE_COUNT, 1000}) {
        EXPECT_EQ(NXDM_getFilterCount(Main(), type), 0);
        EXPECT_EQ(NXDM_getFilter(Main(), type, 0), nullptr);
        EXPECT_EQ(NXDM_queryFilter(Main(), type, ""), nullptr);
        NXDM_queryAllFilters(Main(), type);
        EXPECT_EQ(NXDM_releaseFilter(Main(), type, tuner), 0);
        NXDM_releaseAllFilters(Main(), type);
    }
    // Null is refused, unlike the empty string, which fits any filter.
    EXPECT_EQ(NXDM_queryFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, nullptr), nullptr);
    EXPECT_EQ(NXDM_releaseFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, nullptr), 0);
    // The tuner is still in its place, so none of the refused releases touched the cache.
    EXPECT_EQ(NXDM_getFilter(Main(), NXDM_FILTER_BDA_NETWORK_TUNER, 0), tuner);
}

TEST_F(FilterLookup, AFilterThatCannotBeBoundIsSkipped)
{
    json card = PciCard("card", kDemoCardId, 1);
    // The filter that fails comes first, so a lookup that gave up at the first failure would not
    // reach the working one.
    card["filters"] = json::array({{{"category", "crossbar"}, {"friendlyName", "Refusing Crossbar"}, {"reference", "refusing"}, {"failsToOpen", true}},
                                   {{"category", "crossbar"}, {"friendlyName", "Working Crossbar"}, {"reference", "working"}}});
    UseDevices({card});
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Filter* crossbar = NXDM_queryFilter(Main(), NXDM_FILTER_CROSSBAR, "");
    ASSERT_NE(crossbar, nullptr);
    EXPECT_STREQ(crossbar->friendlyName, "Working Crossbar");
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM_queryFilter(): Cannot bind to filter!"));
    // Meets the refusing filter again and finds the working one in the cache already. The count of
    // 1 shows that neither was added.
    NXDM_queryAllFilters(Main(), NXDM_FILTER_CROSSBAR);
    EXPECT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_CROSSBAR), 1);
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM_queryAllFilters(): Cannot bind to filter!"));
}

TEST_F(FilterLookup, DroppedDevicesGiveTheirFiltersBack)
{
    UseProfile("usbbox");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_Device* box = Main();
    NXDM_Device* dvb = NXDM_enumSubDeviceHandle(box, 0);
    // One filter on the main and one on its interface, to see that dropping the box empties both
    // caches.
    IBaseFilter* analog = NXDM_queryFilter(box, NXDM_FILTER_TV_TUNER, "")->filter;
    IBaseFilter* digital = NXDM_queryFilter(dvb, NXDM_FILTER_BDA_NETWORK_TUNER, "")->filter;
    analog->AddRef();
    digital->AddRef();
    // The main interface stops: it goes with its attached DVB interface.
    ASSERT_TRUE(Machine::Instance().SetDeviceStatus("box", platform::DN_DRIVER_LOADED, 0));
    // The DVB interface itself still runs, so it is the loss of its main that makes the library
    // let go of its filter.
    NXDM_refresh();
    EXPECT_EQ(analog->Release(), 0u);
    EXPECT_EQ(digital->Release(), 0u) << "the sub-device's filters are released with it";
}

TEST_F(FilterLookup, ReleaseGivesEveryFilterBack)
{
    UseProfile("demo");
    ASSERT_EQ(NXDM_init(), 0);
    NXDM_queryAllFilters(Main(), NXDM_FILTER_CROSSBAR);
    ASSERT_EQ(NXDM_getFilterCount(Main(), NXDM_FILTER_CROSSBAR), 1);
    IBaseFilter* crossbar = NXDM_getFilter(Main(), NXDM_FILTER_CROSSBAR, 0)->filter;
    crossbar->AddRef();
    // Called without releasing the filters first: the release has to empty the caches itself.
    // TearDown calls it a second time, on a library that is already empty.
    NXDM_release();
    EXPECT_EQ(crossbar->Release(), 0u);
}

}  // namespace
