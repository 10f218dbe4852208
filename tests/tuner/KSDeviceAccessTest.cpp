// The device I/O class: which capture interface it opens, the identifiers it reads from the
// path, the driver requests of each operation (registers, GPIO with mask and strobe, I2C
// steps), the retry rule, and transfers of two users kept apart by the bus lock.
#include "tuner/KSDeviceAccess.h"

#include "tests/harness/Testing.h"
#include "tests/tuner/TunerTestKit.h"

#include <thread>

namespace {

using namespace tunertest;
using Lines = std::vector<std::string>;

// A second device listed before the demo card. Its capture interfaces come first in the
// enumeration.
void AddCardBefore(Json& p, const std::string& instanceId, bool failsToOpen)
{
    // The new card starts as a full copy of the first device, so it differs from the demo card in
    // its ids and its filter list alone.
    Json card = p["devices"][0];
    card["id"] = "other";
    card["instanceId"] = instanceId;
    // The hardware id is the instance id up to its second backslash. The search starts at index 4,
    // just past the backslash of "PCI\", so
    // "PCI\VEN_10B9&DEV_7134&SUBSYS_12341234&REV_01\4&9&0&0008" loses its "\4&9&0&0008".
    card["hardwareIds"] = Json::array({instanceId.substr(0, instanceId.find('\\', 4))});
    Json filters = Json::array();
    // Filters of other categories are left out, so the added card can be met as a capture device
    // and nothing else.
    for (const auto& f : card["filters"])
        if (f["category"] == "videoInput") {
            Json g = f;
            g["friendlyName"] = "Other Capture";
            if (failsToOpen)
                g["failsToOpen"] = true;
            filters.push_back(g);
        }
    card["filters"] = filters;
    p["devices"].insert(p["devices"].begin(), card);
}

TEST(KSDeviceAccessOpen, TheDemoCardOpensWithItsIds)
{
    UseProfile("demo");
    CKSDeviceAccess access;
    ASSERT_TRUE(access.IsOpen());
    WORD vendor = 0, device = 0;
    DWORD subsystem = 0;
    ASSERT_EQ(access.GetHardwareIds(&vendor, &device, &subsystem), 1);
    EXPECT_EQ(vendor, 0x1131);
    EXPECT_EQ(device, 0x7134);
    EXPECT_EQ(subsystem, 0x1A7F1A70u);
}

TEST(KSDeviceAccessOpen, TheFirstCardThatOpensIsUsed)
{
    // The added card has device id 7133 and the demo card 7134, so the device id read back tells
    // which of the two was opened. The debug line checked at the end shows that the first card was
    // tried, not passed over.
    UseProfile("demo", [](Json& p) { AddCardBefore(p, "PCI\\VEN_1131&DEV_7133&SUBSYS_00001131&REV_01\\4&9&0&0008", true); });
    CKSDeviceAccess access;
    ASSERT_TRUE(access.IsOpen());
    WORD vendor = 0, device = 0;
    DWORD subsystem = 0;
    access.GetHardwareIds(&vendor, &device, &subsystem);
    EXPECT_EQ(device, 0x7134) << "the first card failed to open: the second is used";
    EXPECT_TRUE(pravix::testing::DebugLogged("refuses to open"));
}

// Only vendor 0x1131 with one of the four chips is driven: paths that merely contain a
// chip number elsewhere are passed over.
TEST(KSDeviceAccessOpen, OnlyThe1131ChipsAreOpenedWhateverThePathContains)
{
    // These cards would open without trouble, so the check of vendor and device id is what must
    // reject them. A plain search for "7134", "7135" or "7130" anywhere in the path would accept
    // one of them.
    const char* others[] = {
        "PCI\\VEN_10B9&DEV_7134&SUBSYS_12341234&REV_01\\4&9&0&0008",  // another vendor's device 7134
        "PCI\\VEN_1131&DEV_7160&SUBSYS_71351131&REV_01\\4&9&0&0008",  // another chip, 7135 in the subsystem id
        "PCI\\VEN_1131&DEV_1234&SUBSYS_00000000&REV_01\\7130&9&0&0008",  // 7130 in the instance part
    };
    for (const char* id : others) {
        UseProfile("demo", [&](Json& p) { AddCardBefore(p, id, false); });
        CKSDeviceAccess access;
        ASSERT_TRUE(access.IsOpen()) << id;
        WORD vendor = 0, device = 0;
        DWORD subsystem = 0;
        access.GetHardwareIds(&vendor, &device, &subsystem);
        // Two of the rejected cards share vendor 0x1131 with the demo card, so the vendor alone
        // would not prove the choice. The device and subsystem ids settle it.
        EXPECT_EQ(vendor, 0x1131) << id;
        EXPECT_EQ(device, 0x7134) << id;
        EXPECT_EQ(subsystem, 0x1A7F1A70u) << id;
    }
}

TEST(KSDeviceAccessOpen, WithoutACardEveryOperationFailsWithoutARequest)
{
    UseProfile("usbbox");
    CKSDeviceAccess access;
    EXPECT_FALSE(access.IsOpen());
    DWORD v = 0;
    BYTE b = 0;
    EXPECT_EQ(access.ReadRegister(0x1B0, &v), 0);
    EXPECT_EQ(access.WriteRegister(0x1B0, 0), 0);
    EXPECT_EQ(access.ReadGpioStatus(&v), 0);
    EXPECT_EQ(access.WriteGpioStatus(0), 0);
    EXPECT_EQ(access.I2cReadByte(0xA0, 0x41, &b), 0);
    EXPECT_EQ(access.I2cWriteBlock(0xA0, 0x41, &b, 1), 0);
    // The ids start at 1 so that the zeros below must have been written by the call.
    // GetHardwareIds returns 1 even with no card open, so its result does not tell whether a card
    // was found; IsOpen does.
    WORD vendor = 1, device = 1;
    DWORD subsystem = 1;
    EXPECT_EQ(access.GetHardwareIds(&vendor, &device, &subsystem), 1);
    EXPECT_EQ(vendor | device | subsystem, 0u);
}

TEST(KSDeviceAccessIds, ParsedFromThePath)
{
    // The result depends on vendor and device alone: a subsystem id that is absent or too short,
    // such as "1a7f", becomes 0 and the result stays 1. Each id is parsed by itself, so the bad
    // vendor "11g1" gives vendor 0 and result 0 while device and subsystem are still filled in.
    struct Case {
        const char* path;
        WORD vendor;
        WORD device;
        DWORD subsystem;
        int result;
    } cases[] = {
        {"\\\\?\\pci#ven_1131&dev_7134&subsys_1a7f1a70&rev_01#4&2a1b3c4d&0&0010#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\video",
         0x1131, 0x7134, 0x1A7F1A70, 1},
        {"\\\\?\\PCI#VEN_1131&DEV_7135#4&1#{x}\\video", 0x1131, 0x7135, 0, 1},
        {"\\\\?\\pci#ven_1131&dev_71#x", 0x1131, 0, 0, 0},
        {"\\\\?\\pci#ven_11g1&dev_7134&subsys_1a7f1a70", 0, 0x7134, 0x1A7F1A70, 0},
        {"\\\\?\\pci#ven_1131&dev_7134&subsys_1a7f", 0x1131, 0x7134, 0, 1},
        {"\\\\?\\usb#vid_10b9&pid_9205&mi_00#6&1", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from all ones shows that an id which cannot be parsed is set to 0, not left as
        // it was.
        WORD vendor = 0xFFFF, device = 0xFFFF;
        DWORD subsystem = 0xFFFFFFFF;
        EXPECT_EQ(CKSDeviceAccess::ParseHardwareIds(c.path, &vendor, &device, &subsystem), c.result) << c.path;
        EXPECT_EQ(vendor, c.vendor) << c.path;
        EXPECT_EQ(device, c.device) << c.path;
        EXPECT_EQ(subsystem, c.subsystem) << c.path;
    }
}

// Opens the class on the demo card for each test and clears the log afterwards, so the tests can
// compare whole logs and request counts without anything sent while opening.
class KSDeviceAccessOnDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseProfile("demo");
        access = std::make_unique<CKSDeviceAccess>();
        ASSERT_TRUE(access->IsOpen());
        Chip()->ClearLog();
    }
    std::unique_ptr<CKSDeviceAccess> access;
};

TEST_F(KSDeviceAccessOnDemo, I2cOperationsSendTheirSteps)
{
    // In the expected steps S is a start with its address, B a byte sent, b a byte received and P
    // the stop; the number after the colon is the step's status. A read with a sub-address sends a
    // write start, the sub-address and then a second start with the read bit set, as in A0
    // followed by A1.
    struct Case {
        const char* what;
        std::function<int(CKSDeviceAccess&)> op;
        Lines steps;
    } cases[] = {
        {"write byte", [](CKSDeviceAccess& a) { return a.I2cWriteByte(0x96, 0x21, 0xC0); },
         {"S 96:5", "B 21:6", "B C0:6", "P:1"}},
        {"write byte, read bit given", [](CKSDeviceAccess& a) { return a.I2cWriteByte(0x97, 0x21, 0xC0); },
         {"S 96:5", "B 21:6", "B C0:6", "P:1"}},
        {"write without sub-address", [](CKSDeviceAccess& a) { return a.I2cWriteByte(0x96, 0x100, 0x07); },
         {"S 96:5", "B 07:6", "P:1"}},
        {"read byte", [](CKSDeviceAccess& a) {
             // The lambda also checks the data, so a transfer with the right steps but the wrong
             // byte fails the case.
             BYTE b = 0;
             return a.I2cReadByte(0xA0, 0x41, &b) && b == 0x01;
         },
         {"S A0:5", "B 41:6", "S A1:8", "b 01:7", "F 01:7", "P:1"}},
        {"read without sub-address", [](CKSDeviceAccess& a) {
             // A sub-address of 0x100 does not fit in a byte and means that none is sent, so the
             // read begins directly with A1. The byte received then depends on the read in the
             // case above, and reordering the table would change it.
             BYTE b = 0;
             return a.I2cReadByte(0xA0, 0x100, &b);
         },
         {"S A1:5", "b 10:7", "F 10:7", "P:1"}},  // the EEPROM's pointer was left at 0x42
        {"read block", [](CKSDeviceAccess& a) {
             BYTE b[2] = {};
             return a.I2cReadBlock(0xA0, 0x41, b, 2) && b[0] == 0x01 && b[1] == 0x10;
         },
         {"S A0:5", "B 41:6", "S A1:8", "b 01:7", "F 01:7", "b 10:7", "F 10:7", "P:1"}},
        {"write block", [](CKSDeviceAccess& a) {
             const BYTE b[3] = {1, 2, 3};
             return a.I2cWriteBlock(0xA0, 0xF0, b, 3);
         },
         {"S A0:5", "B F0:6", "B 01:6", "B 02:6", "B 03:6", "P:1"}},
    };
    for (const auto& c : cases) {
        // Clearing the log for each case keeps the steps of one operation out of the comparison
        // for the next.
        Chip()->ClearLog();
        EXPECT_TRUE(c.op(*access)) << c.what;
        EXPECT_EQ(LogLines(), c.steps) << c.what;
    }
}

TEST_F(KSDeviceAccessOnDemo, NoRequestForANullOutputOrAnEmptyBlock)
{
    BYTE b[1] = {};
    DWORD v = 0;
    EXPECT_EQ(access->I2cReadByte(0xA0, 0x41, nullptr), 0);
    EXPECT_EQ(access->I2cReadBlock(0xA0, 0x41, b, 0), 0);
    EXPECT_EQ(access->I2cReadBlock(0xA0, 0x41, b, -1), 0);
    EXPECT_EQ(access->I2cWriteBlock(0xA0, 0x41, b, 0), 0);
    EXPECT_EQ(access->I2cWriteBlock(0xA0, 0x41, nullptr, 1), 0);
    EXPECT_EQ(access->ReadRegister(0x1B0, nullptr), 0);
    EXPECT_EQ(access->ReadGpioMode(nullptr), 0);
    EXPECT_EQ(access->ReadGpioStatus(nullptr), 0);
    // One valid pointer is not enough: the call fails when vendor and device have nowhere to go.
    EXPECT_EQ(access->GetHardwareIds(nullptr, nullptr, &v), 0);
    EXPECT_EQ(Chip()->RequestCount(), 0u);
}

// An attempt ends at its first failure and the next starts over, without a stop between them.
TEST_F(KSDeviceAccessOnDemo, RetriesStartOverAndGiveUpAfterFifteenAttempts)
{
    // The read start is refused 15 times: every attempt gets through the first two steps.
    Chip()->NakAddress(0xA1, 15);
    // The value 0xEE is a marker: it must still be there after the failed read, because the output
    // is written on success alone.
    BYTE b = 0xEE;
    EXPECT_EQ(access->I2cReadByte(0xA0, 0x41, &b), 0);
    Lines attempt = {"S A0:5", "B 41:6", "S A1:2"};
    Lines expected;
    // The first copy goes in with status 5 and the line is changed afterwards, so the other
    // fourteen copies carry status 8. That makes 45 log lines, none of them a stop.
    for (int i = 0; i < 15; ++i) {
        expected.insert(expected.end(), attempt.begin(), attempt.end());
        attempt[0] = "S A0:8";  // after an abandoned attempt the next start is a repeated start
    }
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(b, 0xEE);

    // A sixteenth time would have worked: fourteen refusals and the fifteenth attempt succeeds.
    Chip()->ClearLog();
    Chip()->NakAddress(0xA1, 14);
    EXPECT_EQ(access->I2cReadByte(0xA0, 0x41, &b), 1);
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(LogLines().back(), "P:1");

    // A failed driver request in the middle of a block write sends the whole block again.
    Chip()->ClearLog();
    // The fourth request is the second data byte, after the start, the sub-address and 07. The
    // retry sends the sub-address again, so 07 lands in the same cell and the bytes end up at F0,
    // F1 and F2, which the last check reads as 9.
    Chip()->FailRequest(4);
    const BYTE block[3] = {7, 8, 9};
    EXPECT_EQ(access->I2cWriteBlock(0xA0, 0xF0, block, 3), 1);
    EXPECT_EQ(LogLines(), (Lines{"S A0:5", "B F0:6", "B 07:6", "X 232530", "S A0:8", "B F0:6", "B 07:6", "B 08:6", "B 09:6",
                                 "P:1"}));
    EXPECT_EQ(Chip()->PeekI2c(0xA0, 0xF2), 9);
}

TEST_F(KSDeviceAccessOnDemo, RegisterRequestsAreNotRetried)
{
    // One failed request is enough to fail the call, and a count of 1 proves that no second
    // attempt was made, unlike the I2C operations.
    Chip()->FailRequest(1);
    DWORD v = 0;
    EXPECT_EQ(access->ReadRegister(0x454, &v), 0);
    EXPECT_EQ(Chip()->RequestCount(), 1u);
    EXPECT_EQ(access->WriteRegister(0x454, 0x4C), 1);
    EXPECT_EQ(access->ReadRegister(0x454, &v), 1);
    EXPECT_EQ(v, 0x4Cu);
}

TEST_F(KSDeviceAccessOnDemo, GpioModeIsMaskedToTheLines)
{
    // The mask 0EFFFFFF drops bits 24 and 28 to 31. Bit 31 is the strobe that the status read
    // drives, so a caller's mode value must not set it.
    EXPECT_EQ(access->WriteGpioMode(0xFFFFFFFF), 1);
    EXPECT_EQ(LogLines(), (Lines{"W 1B0=0EFFFFFF"}));
    Chip()->ClearLog();
    DWORD mode = 0;
    EXPECT_EQ(access->ReadGpioMode(&mode), 1);
    EXPECT_EQ(mode, 0x0EFFFFFFu);
}

TEST_F(KSDeviceAccessOnDemo, GpioStatusStrobesThenReadsAndWritesOnlyTheOutputs)
{
    ASSERT_EQ(access->WriteGpioMode(0x00600000), 1);
    Chip()->ClearLog();
    DWORD levels = 0;
    ASSERT_EQ(access->ReadGpioStatus(&levels), 1);
    EXPECT_EQ(LogLines(), (Lines{"R 1B0=00600000", "W 1B0=00600000", "W 1B0=80600000", "R 1B4=00000000"}));

    Chip()->ClearLog();
    // A write takes the output lines from the mode register and merges the new levels into the
    // current ones. Bit 31 is still high in the mode read here, 80600000, yet it is left out of
    // the value written: 00600000.
    ASSERT_EQ(access->WriteGpioStatus(0xFFFFFFFF), 1);
    EXPECT_EQ(LogLines(), (Lines{"R 1B0=80600000", "R 1B4=00000000", "W 1B4=00600000"}));
    ASSERT_EQ(access->ReadGpioStatus(&levels), 1);
    EXPECT_EQ(levels, 0x00600000u) << "only the two output lines went high";

    // The strobe is written low first even when it was left high.
    Chip()->ClearLog();
    ASSERT_EQ(access->ReadGpioStatus(&levels), 1);
    EXPECT_EQ(LogLines()[1], "W 1B0=00600000");

    // A failed request ends the sequence at once.
    Chip()->ClearLog();
    // The second request is the write that takes the strobe low. After it fails, neither the
    // strobe's high write nor the read of the levels follows.
    Chip()->FailRequest(2);
    EXPECT_EQ(access->ReadGpioStatus(&levels), 0);
    EXPECT_EQ(LogLines(), (Lines{"R 1B0=80600000", "X 232D04"}));
}

// Two users on two threads: every transfer arrives whole, as the bus lock keeps them apart.
TEST(KSDeviceAccessThreads, TransfersOfTwoUsersNeverInterleave)
{
    UseProfile("demo");
    // The two users are separate objects on the same card, so a lock held inside each object would
    // not keep them apart.
    CKSDeviceAccess first;
    CKSDeviceAccess second;
    Chip()->ClearLog();
    constexpr int kRounds = 200;
    auto writer = [](CKSDeviceAccess& access, BYTE sub, BYTE value) {
        const BYTE block[4] = {value, value, value, value};
        for (int i = 0; i < kRounds; ++i)
            EXPECT_EQ(access.I2cWriteBlock(0xA0, sub, block, 4), 1);
    };
    std::thread a(writer, std::ref(first), 0x80, 0x11);
    std::thread b(writer, std::ref(second), 0x90, 0x22);
    BYTE id[2] = {};
    // The test's own thread reads through the first object while both writers run. A write
    // slipping in between the pointer and the read would move the EEPROM's pointer, and the bytes
    // would no longer be 01 10.
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(first.I2cReadBlock(0xA0, 0x41, id, 2), 1);
    a.join();
    b.join();
    // The log is evaluated after both writers have been joined, when nothing is being added to it.
    const auto transfers = machine::I2cTransfersOf(Chip()->Log());
    int writes = 0;
    for (const auto& t : transfers) {
        EXPECT_TRUE(t.complete && t.acknowledged);
        if (t.read) {
            EXPECT_EQ(t.bytes, (std::vector<BYTE>{0x01, 0x10}));
            continue;
        }
        if (!t.stopped)
            continue;  // the pointer of a read
        ++writes;
        // Five bytes are the sub-address and the four data bytes. Each writer has its own
        // sub-address and fill value, so a byte from the other one would show.
        ASSERT_EQ(t.bytes.size(), 5u);
        const BYTE value = t.bytes[0] == 0x80 ? 0x11 : 0x22;
        EXPECT_EQ(t.bytes, (std::vector<BYTE>{t.bytes[0], value, value, value, value}));
    }
    EXPECT_EQ(writes, 2 * kRounds);
}

}  // namespace
