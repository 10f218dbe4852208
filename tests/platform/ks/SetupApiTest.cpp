// The SetupAPI and configuration-manager view against the board profiles: device sets by
// class, properties, instance ids, driver keys, interfaces with their paths, device status,
// hot plug and the Win32 buffer and error conventions.
#include "platform/ks/SetupApi.h"

#include "platform/machine/Machine.h"
#include "tests/harness/Testing.h"

#include <cstring>
#include <vector>

namespace {

using namespace platform;
using machine::Machine;

// Checks the SetupAPI and CM calls against a machine loaded from a named profile, both for what
// they return and for the last error they leave. Tests begin by loading a profile or JSON text,
// since Machine::Instance() is one object that they share and change. Devices() and
// InterfacePaths() walk a set to its end, destroy it and hand back copies, so a test can compare
// boards from before and after a change. The device nodes and driver keys gathered this way then
// lead on to CM_Get_DevNode_Status and the class registry keys.
constexpr GUID kMedia = MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318");
constexpr GUID kImage = MakeGuid("6BDD1FC6-810F-11D0-BEC7-08002BE2092F");
constexpr GUID kCaptureCategory = MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");
constexpr GUID kTunerCategory = MakeGuid("71985F48-1CA1-11D3-9CC8-00C04F7971E0");

// ASSERT_TRUE returns from this helper alone: when a load fails, the calling test is marked failed
// but still runs on.
void UseProfile(const char* name)
{
    ASSERT_TRUE(Machine::Instance().LoadFile(machine::ProfileFileFor(name))) << name;
}

// Holds copies, so it outlives the device set it came from. devInst is the exception in kind: it
// is a handle into the loaded machine and stops naming a device once a profile is loaded again.
struct DeviceRecord {
    std::string description;
    std::vector<std::string> hardwareIds;
    std::string instanceId;
    std::string driverKey;
    DEVINST devInst = 0;
};

// Asks twice, the Win32 way: the first call has no buffer and must fail while reporting the size,
// the second reads into a buffer of just that size.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, DWORD expectType)
{
    DWORD type = 0;
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, property, &type, buffer.data(), needed, &needed));
    EXPECT_EQ(type, expectType);
    // Keeps the null bytes as well, because a REG_MULTI_SZ value has nulls between its strings.
    // Callers that want a plain REG_SZ cut the result with c_str().
    return std::string(buffer.begin(), buffer.end());
}

// Walks a device set as the device manager does.
std::vector<DeviceRecord> Devices(const GUID& cls, DWORD flags = DIGCF_PRESENT | DIGCF_PROFILE)
{
    std::vector<DeviceRecord> out;
    HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, flags);
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_NE(set, INVALID_HANDLE_VALUE_DEVINFO);
    // The loop has no bound of its own; it ends when the enumeration fails, and the last error
    // then has to say that the items ran out rather than that something else went wrong.
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data;
        // The size must be set before the call: a record with a wrong cbSize is refused with
        // ERROR_INVALID_USER_BUFFER.
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        EXPECT_EQ(data.ClassGuid, cls);
        DeviceRecord r;
        r.devInst = data.DevInst;
        std::string desc = Property(set, data, SPDRP_DEVICEDESC, REG_SZ);
        r.description = desc.c_str();
        std::string ids = Property(set, data, SPDRP_HARDWAREID, REG_MULTI_SZ);
        // Steps from string to string until an empty one ends the list. With the bytes "A", 0,
        // "BC", 0, 0 the pointer stands at 0, then 2, then 5, where the null stops it.
        for (const char* p = ids.c_str(); *p; p += std::strlen(p) + 1)
            r.hardwareIds.push_back(p);
        r.driverKey = Property(set, data, SPDRP_DRIVER, REG_SZ).c_str();
        char id[512];
        DWORD needed = 0;
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, &needed));
        // The reported size counts the terminating null.
        EXPECT_EQ(needed, std::strlen(id) + 1);
        r.instanceId = id;
        out.push_back(r);
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return out;
}

// Walks an interface set as the device I/O class does.
std::vector<std::string> InterfacePaths(const GUID& category)
{
    std::vector<std::string> out;
    // DIGCF_DEVICEINTERFACE makes the call read the GUID as an interface category; without it the
    // same argument would be taken as a device setup class.
    HDEVINFO set = SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE_DEVINFO);
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA itf;
        itf.cbSize = sizeof itf;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &category, i, &itf)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        DWORD needed = 0;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the buffer, although the path runs on
        // past the structure into the rest of the `needed` bytes.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA data;
        data.cbSize = sizeof data;
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, needed, nullptr, &data));
        // Copies the path into a string before the buffer that holds it is freed at the end of
        // this pass.
        out.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

TEST(SetupApiDevices, DemoCardInTheMediaClass)
{
    UseProfile("demo");
    auto media = Devices(kMedia);
    ASSERT_EQ(media.size(), 1u);
    const auto& card = media[0];
    EXPECT_EQ(card.description, "Norvalix 7134 TV Card");
    ASSERT_FALSE(card.hardwareIds.empty());
    EXPECT_EQ(card.hardwareIds[0], "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01");
    EXPECT_EQ(card.instanceId, "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01\\4&2A1B3C4D&0&0010");
    EXPECT_EQ(card.driverKey, "{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000");
    EXPECT_TRUE(Devices(kImage).empty());

    // problem starts at 99 so that the zero expected below can only come from the call having
    // written it.
    ULONG status = 0, problem = 99;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, card.devInst, 0), CR_SUCCESS);
    EXPECT_EQ(status & (DN_DRIVER_LOADED | DN_STARTED), DN_DRIVER_LOADED | DN_STARTED);
    EXPECT_EQ(status & DN_HAS_PROBLEM, 0u);
    EXPECT_EQ(problem, 0u);
}

TEST(SetupApiDevices, DriverKeysCarryProviderAndVersion)
{
    UseProfile("demo");
    auto card = Devices(kMedia).at(0);
    // As the device manager reads it: the class key, then the instance subkey.
    RegKey cls = SetupDiOpenClassRegKey(&kMedia, KEY_READ);
    ASSERT_TRUE(cls.IsOpen());
    RegKey driver;
    // Drops the class part of the driver key: 36 GUID characters, two braces and a backslash make
    // 39, which leaves "0000" as the subkey to open under the class key.
    ASSERT_EQ(driver.Open(cls, card.driverKey.substr(39)), ERROR_SUCCESS);
    EXPECT_EQ(driver.QueryString("ProviderName"), "Norvalix");
    EXPECT_EQ(driver.QueryString("DriverVersion"), "2.1.0.14");

    // A reload rewrites the keys: the earlier board's key goes.
    UseProfile("notuner");
    auto sound = Devices(kMedia).at(0);
    RegKey again = SetupDiOpenClassRegKey(&kMedia, KEY_READ);
    ASSERT_TRUE(again.IsOpen());
    RegKey soundKey;
    ASSERT_EQ(soundKey.Open(again, sound.driverKey.substr(39)), ERROR_SUCCESS);
    EXPECT_EQ(soundKey.QueryString("ProviderName"), "Generic");
    EXPECT_EQ(soundKey.QueryString("DriverVersion"), "5.10.0.3");
    // One subkey is left, that of the sound device; had the reload merely added keys, the TV
    // card's would be counted too.
    EXPECT_EQ(again.SubKeyNames().size(), 1u);

    // No device of this profile is in the image class, so the class key itself is missing and the
    // call reports it through the last error.
    RegKey none = SetupDiOpenClassRegKey(&kImage, KEY_READ);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SetupApiInterfaces, CapturePathsCarryTheChipIds)
{
    UseProfile("demo");
    auto paths = InterfacePaths(kCaptureCategory);
    ASSERT_FALSE(paths.empty());
    // Taken by value because the path is changed to upper case in place below.
    for (auto path : paths) {
        EXPECT_NE(path.find("7134"), std::string::npos) << path;
        // Parsed as the device I/O class parses it.
        for (char& c : path)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Reads a fixed number of hex digits right after a tag, so "VEN_1131" with 4 digits gives
        // 0x1131. The digit count matters for SUBSYS_, whose 8 digits hold two 16-bit ids in one
        // number.
        auto hex = [&](const char* tag, int digits) {
            auto at = path.find(tag);
            EXPECT_NE(at, std::string::npos) << tag;
            return std::stoul(path.substr(at + std::strlen(tag), static_cast<std::size_t>(digits)), nullptr, 16);
        };
        EXPECT_EQ(hex("VEN_", 4), 0x1131u);
        EXPECT_EQ(hex("DEV_", 4), 0x7134u);
        EXPECT_EQ(hex("SUBSYS_", 8), 0x1A7F1A70u);
        EXPECT_NE(path.find("{65E8773D-8F56-11D0-A3B9-00A0C9223196}"), std::string::npos);
    }
    auto tuners = InterfacePaths(kTunerCategory);
    ASSERT_EQ(tuners.size(), 1u);
}

TEST(SetupApiInterfaces, InterfacesOfOneDeviceAndOfAClassSet)
{
    UseProfile("demo");
    // Interfaces asked for through a device of a class set.
    HDEVINFO set = SetupDiGetClassDevsA(&kMedia, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    SP_DEVICE_INTERFACE_DATA itf;
    itf.cbSize = sizeof itf;
    // Passing the device record narrows the walk to that device's interfaces, and the index counts
    // within them: 0 finds the one tuner interface and 1 is already past the end.
    EXPECT_TRUE(SetupDiEnumDeviceInterfaces(set, &data, &kTunerCategory, 0, &itf));
    EXPECT_EQ(itf.InterfaceClassGuid, kTunerCategory);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, &data, &kTunerCategory, 1, &itf));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
}

TEST(SetupApiDevices, CompositeUsbBoxAndEnumeratorFilter)
{
    UseProfile("usbbox");
    auto media = Devices(kMedia);
    // One USB box shows up as two devices, one per interface number (MI_00 and MI_01), each with a
    // driver key of its own.
    ASSERT_EQ(media.size(), 2u);
    EXPECT_NE(media[0].instanceId.find("&MI_00\\"), std::string::npos);
    EXPECT_NE(media[1].instanceId.find("&MI_01\\"), std::string::npos);
    EXPECT_NE(media[0].driverKey, media[1].driverKey);

    // The second argument limits the set to one enumerator. Both devices are on USB, so the PCI
    // set fails at index 0 while the USB set still has an entry at index 1.
    HDEVINFO pci = SetupDiGetClassDevsA(&kMedia, "PCI", nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(pci, 0, &data));
    SetupDiDestroyDeviceInfoList(pci);
    HDEVINFO usb = SetupDiGetClassDevsA(&kMedia, "USB", nullptr, DIGCF_PRESENT);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(usb, 1, &data));
    SetupDiDestroyDeviceInfoList(usb);
}

TEST(SetupApiDevices, HotPlugAndProblemsShowInNewSetsAndTheStatus)
{
    UseProfile("usbbox");
    auto before = Devices(kMedia);
    ASSERT_EQ(before.size(), 2u);
    // The flags passed in do not include DN_HAS_PROBLEM, yet the status read back has it: the
    // nonzero problem number brings the flag with it.
    ASSERT_TRUE(Machine::Instance().SetDeviceStatus("box-dvb", DN_DRIVER_LOADED, 10));
    ULONG status = 0, problem = 0;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, before[1].devInst, 0), CR_SUCCESS);
    EXPECT_TRUE(status & DN_HAS_PROBLEM);
    EXPECT_FALSE(status & DN_STARTED);
    EXPECT_EQ(problem, 10u);

    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box", false));
    // A device that is gone differs from one with a problem: its node is not found at all, whereas
    // the faulty one above still answered with CR_SUCCESS.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, before[0].devInst, 0), CR_NO_SUCH_DEVNODE);
    auto after = Devices(kMedia);
    // Unplugging "box" takes away just the first function; "box-dvb" stays present, problem and
    // all.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].instanceId, before[1].instanceId);
    // Without DIGCF_PRESENT the unplugged box is still known.
    EXPECT_EQ(Devices(kMedia, DIGCF_PROFILE).size(), 2u);

    Machine::Instance().SetDevicePresent("box", true);
    EXPECT_EQ(Devices(kMedia).size(), 2u);
    // A reload makes the old device-node handles name nothing.
    UseProfile("usbbox");
    // Holds even though the same profile was loaded again, so code that keeps a devInst must fetch
    // it anew after a load.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, before[0].devInst, 0), CR_NO_SUCH_DEVNODE);
}

TEST(SetupApiConventions, BuffersRecordsAndHandles)
{
    UseProfile("demo");
    HDEVINFO set = SetupDiGetClassDevsA(&kMedia, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    // 32 stands for a size that does not match the record; the same call succeeds once sizeof is
    // used.
    data.cbSize = 32;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));

    char small[8];
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &data, small, sizeof small, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A buffer that is too small still gets the full length reported, terminating null included,
    // so the caller can allocate and ask again.
    EXPECT_EQ(needed, std::strlen("PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01\\4&2A1B3C4D&0&0010") + 1);

    BYTE buffer[64];
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, 0x7777, nullptr, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));

    ULONG status = 0, problem = 0;
    EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &problem, data.DevInst, 0), CR_INVALID_POINTER);
    // Zero is an invalid node, a different answer from the CR_NO_SUCH_DEVNODE given for a handle
    // that once named a device.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 0, 0), CR_INVALID_DEVNODE);

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // A destroyed set is recognised as such: both a second destroy and an enumeration fail with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // With no class GUID the flags would have to include DIGCF_ALLCLASSES, so this combination is
    // a bad parameter.
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE_DEVINFO);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SetupApiDevices, APcWithoutTunerAndABadProfile)
{
    UseProfile("notuner");
    EXPECT_TRUE(InterfacePaths(kCaptureCategory).empty());
    EXPECT_TRUE(InterfacePaths(kTunerCategory).empty());
    // A failed load does not keep the earlier board: the sound device of "notuner" is gone
    // afterwards, and the media set opens but is empty.
    ASSERT_FALSE(Machine::Instance().LoadText("{ not json", "/"));
    EXPECT_TRUE(Devices(kMedia).empty());
}

TEST(SetupApiDevices, DeviceWithoutDriverHasNoDriverKey)
{
    // The text is a raw string, so each double backslash reaches the JSON parser, which turns it
    // into one. No class is given, and the device is then found in the media class.
    ASSERT_TRUE(Machine::Instance().LoadText(R"({"name": "x", "devices": [{
        "id": "d", "description": "Unknown Device", "hardwareIds": ["PCI\\VEN_1234&DEV_5678"],
        "instanceId": "PCI\\VEN_1234&DEV_5678\\3&1&0&10", "driver": false,
        "status": {"flags": 0, "problem": 28}}]})",
                                             "/"));
    HDEVINFO set = SetupDiGetClassDevsA(&kMedia, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    BYTE buffer[128];
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DRIVER, nullptr, buffer, sizeof buffer, nullptr));
    // A known property without a value gives ERROR_INVALID_DATA, unlike an unknown property
    // number, which gives ERROR_INVALID_REG_PROPERTY.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    ULONG status = 0, problem = 0;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0), CR_SUCCESS);
    // The whole status is compared, not a masked bit: from flags 0 and problem 28 the result is
    // DN_HAS_PROBLEM and nothing more.
    EXPECT_EQ(status, DN_HAS_PROBLEM);
    EXPECT_EQ(problem, 28u);
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

namespace {

TEST(SetupApiDevices, AClassTheMachineCannotReadFailsItsSetsUntilCleared)
{
    UseProfile("demo");
    Machine::Instance().SetDeviceClassFault(kMedia, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The fault shows when the set is opened, so a caller sees an invalid handle with the chosen
    // error instead of an empty set.
    EXPECT_EQ(SetupDiGetClassDevsA(&kMedia, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE), INVALID_HANDLE_VALUE_DEVINFO);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Devices(kImage).empty()) << "other classes are read as before";
    EXPECT_FALSE(InterfacePaths(kCaptureCategory).empty()) << "interface sets are not device-class sets";

    Machine::Instance().SetDeviceClassFault(kMedia, 0);
    EXPECT_EQ(Devices(kMedia).size(), 1u);
    // Sets the fault once more after it was cleared with 0, so that the next load is what has to
    // remove it.
    Machine::Instance().SetDeviceClassFault(kMedia, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    UseProfile("demo");
    EXPECT_EQ(Devices(kMedia).size(), 1u) << "a load clears the trouble";
}

}  // namespace
