// The texts the device manager takes apart, as tables of cases: instance ids of composite
// boxes, GUID texts, driver key names, driver versions and hardware id lists. Inputs sit in
// buffers of their exact size, so a read past the end shows in a sanitizer build.
#include "devman/DeviceStrings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nxdm;

// The text in a heap buffer of exactly its size, without a terminator.
struct ExactText {
    // The vector takes the characters and no terminating null, which a std::string would have kept
    // behind them.
    explicit ExactText(std::string_view text) : bytes(text.begin(), text.end()) {}
    // Points into this object's bytes, so the ExactText has to outlive the view; the tests below
    // give it a name for that reason.
    std::string_view View() const { return std::string_view(bytes.data(), bytes.size()); }
    std::vector<char> bytes;
};

// One id with its expected halves. When parent is null the device field is not looked at.
struct SplitCase {
    const char* id;
    const char* parent;  // null: the id does not split
    const char* device;
};

TEST(SplitInstanceId, GivesParentAndDeviceOrRefuses)
{
    // In the first case the parent ends before "&MI_01", and the device runs from behind the last
    // backslash to the last '&', which drops "0001" and leaves "6&1A2B3C4D&0". The second id, of
    // interface 00, gives the same pair, so the interfaces of one box come out alike.
    const SplitCase cases[] = {
        {"USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&0001", "USB\\VID_10B9&PID_9205", "6&1A2B3C4D&0"},
        {"USB\\VID_10B9&PID_9205&MI_00\\6&1A2B3C4D&0&0000", "USB\\VID_10B9&PID_9205", "6&1A2B3C4D&0"},
        {"usb\\vid_1f4d&pid_b803&mi_01\\6&2b3c4d5e&0&0001", "usb\\vid_1f4d&pid_b803", "6&2b3c4d5e&0"},
        {"USB\\VID_1&PID_2&Mi_03\\7&AB&1", "USB\\VID_1&PID_2", "7&AB"},
        // Not a composite box's interface, or parts missing.
        {"PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70&REV_01\\4&2A1B3C4D&0&0010", nullptr, nullptr},
        {"USB\\VID_10B9&PID_9205\\5&1234&0&1", nullptr, nullptr},
        {"USB\\VID_10B9&PID_9205&MI_01\\6&1A2B3C4D&0&", nullptr, nullptr},   // '&' last
        {"&", nullptr, nullptr},
        {"&&", nullptr, nullptr},
        {"ab", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"USB&MI_01\\&0001", nullptr, nullptr},                               // '\' right before the '&'
        {"\\6&1A2B3C4D&0&0001", nullptr, nullptr},                            // '\' first
        {"USB&MI_01&6&1&0001", nullptr, nullptr},                             // no '\'
        {"&MI_01\\6&1&0001", nullptr, nullptr},                               // nothing before the mark
        {"USB\\VID_1&MI\\6&1&0001", nullptr, nullptr},                        // mark cut by the '\'
        {"USB\\VID_1&M\\6&1&0001", nullptr, nullptr},
        {"USB\\VID_1&MX_01\\6&1&0001", nullptr, nullptr},
        {"USB\\VID_1&MI_01\\6&1&0001\\X&2", nullptr, nullptr},                 // last '\' has no mark before it
    };
    for (const auto& c : cases) {
        const ExactText id(c.id);
        const auto parts = SplitInstanceId(id.View());
        // The continue also keeps the null pointers of the refused cases away from the text
        // comparisons below.
        if (!c.parent) {
            EXPECT_FALSE(parts.has_value()) << c.id;
            continue;
        }
        ASSERT_TRUE(parts.has_value()) << c.id;
        EXPECT_EQ(parts->parent, c.parent) << c.id;
        EXPECT_EQ(parts->device, c.device) << c.id;
    }
}

TEST(SplitInstanceId, KeepsTheLastCharactersOfLongParts)
{
    // The parent is 604 characters and the device 102. Both must be longer than their limits, or
    // the subtractions in the expectations would wrap around and substr would throw.
    const std::string parent = "USB\\" + std::string(600, 'P');
    const std::string device = std::string(100, 'D') + "&7";
    // The cut has to fall at the last '&', before "0001"; the '&' in front of the 7 belongs to the
    // device.
    const auto parts = SplitInstanceId(parent + "&MI_01\\" + device + "&0001");
    ASSERT_TRUE(parts.has_value());
    // The expected text is the tail of the part: what is over the limit is dropped from the front.
    EXPECT_EQ(parts->parent, parent.substr(parent.size() - kParentPartMax));
    EXPECT_EQ(parts->device, device.substr(device.size() - kDevicePartMax));
}

TEST(ParseGuidString, ReadsExactlyTheShapeOfAGuid)
{
    const GUID media = MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318");
    // A GUID text is 36 characters: 8, 4, 4, 4 and 12 hex digits with four hyphens. Several
    // refused texts have exactly that length, so a length check is not enough: one has a digit
    // where the last hyphen belongs, one a blank among the digits, and one starts with a minus
    // sign that a general number parser would accept.
    struct Case {
        const char* text;
        bool ok;
    } const cases[] = {
        {"4D36E96C-E325-11CE-BFC1-08002BE10318", true},
        {"4d36e96c-e325-11ce-bfc1-08002be10318", true},
        {"{4D36E96C-E325-11CE-BFC1-08002BE10318}", false},
        {"4D36E96C-E325-11CE-BFC1-08002BE1031", false},
        {"4D36E96C-E325-11CE-BFC1-08002BE103188", false},
        {"4D36E96C+E325-11CE-BFC1-08002BE10318", false},
        {"4D36E96C-E325-11CE-BFC108002BE103188", false},
        {"4D36E96G-E325-11CE-BFC1-08002BE10318", false},
        {"4D36E96C-E325-11CE-BFC1-08002BE1031Z", false},
        {"4D36E96C-E325-11CE-B FC-08002BE10318", false},
        {"-4D36E96-E325-11CE-BFC1-08002BE10318", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const ExactText text(c.text);
        const auto guid = ParseGuidString(text.View());
        EXPECT_EQ(guid.has_value(), c.ok) << c.text;
        // An if rather than an assertion, so a good text that is refused is reported above and the
        // remaining cases still run.
        if (guid) {
            EXPECT_EQ(*guid, media) << c.text;
        }
    }
}

TEST(SplitDriverKeyName, NeedsBracesSeparatorAndAnInstanceKey)
{
    // The name is 43 characters: 38 for the GUID in its braces, the backslash and four for the
    // instance key.
    const std::string good = "{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0003";
    const auto name = SplitDriverKeyName(good);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->classGuid, MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318"));
    EXPECT_EQ(name->instanceKey, "0003");

    // Every shorter piece of a good name is refused; the 39 characters up to the separator
    // name the class key itself, never a driver key.
    for (std::size_t length = 0; length < good.size() - 3; ++length) {
        // The length runs from 0 to 39, as 43 - 3 is 40 and is not reached. A piece of 40
        // characters would already hold the first character of an instance key.
        const ExactText piece(std::string_view(good).substr(0, length));
        EXPECT_FALSE(SplitDriverKeyName(piece.View()).has_value()) << length;
    }
    // The first four are 43 characters long like the good name, so the refusal must come from the
    // characters themselves. The third makes up for a missing GUID digit with a longer key; the
    // last lacks the closing brace.
    for (const char* bad : {"(4D36E96C-E325-11CE-BFC1-08002BE10318)\\0003", "{4D36E96C-E325-11CE-BFC1-08002BE10318}/0003",
                            "{4D36E96C-E325-11CE-BFC1-08002BE1031}\\00003", "{4D36E96C-E325-11CE-BFC1-08002BE1031X}\\0003",
                            "{4D36E96C-E325-11CE-BFC1-08002BE10318\\0003"}) {
        const ExactText text(bad);
        EXPECT_FALSE(SplitDriverKeyName(text.View()).has_value()) << bad;
    }
}

TEST(SplitDriverVersion, GivesUpToFourNumbers)
{
    // Reading stops at the first field that is not a number up to 65535, and the fields from there
    // on stay 0. So "5.x.3.4" gives 5, 0, 0, 0 and not 5, 0, 3, 4. A fifth number is ignored, and
    // the twenty-digit one is too large even for 64 bits.
    struct Case {
        const char* text;
        DriverVersionParts parts;
    } const cases[] = {
        {"5.10.0.3", {5, 10, 0, 3}},
        {"2.1.0.14", {2, 1, 0, 14}},
        {"1,2,3,4", {1, 2, 3, 4}},
        {"6.1", {6, 1, 0, 0}},
        {"7", {7, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
        {"x.1.2.3", {0, 0, 0, 0}},
        {"5.x.3.4", {5, 0, 0, 0}},
        {"5..3.4", {5, 0, 0, 0}},
        {"5.", {5, 0, 0, 0}},
        {"65535.65536.1.1", {65535, 0, 0, 0}},
        {"99999999999999999999.1", {0, 0, 0, 0}},
        {"1.-2.3.4", {1, 0, 0, 0}},
        {" 1.2", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const ExactText text(c.text);
        // There is no separate error result: an empty text and one that starts badly both compare
        // equal to four zeros.
        EXPECT_EQ(SplitDriverVersion(text.View()), c.parts) << c.text;
    }
}

TEST(SplitHardwareIds, TakesAtMostSixteenAndStopsAtTheEnd)
{
    std::string list;
    // Twenty ids, four more than are taken, so ID16 to ID19 must be missing from the result.
    for (int i = 0; i < 20; ++i)
        list += "ID" + std::to_string(i) + '\0';
    list += '\0';
    const ExactText all(list);
    const auto ids = SplitHardwareIds(all.bytes);
    // Stops the test on a wrong count, because front and back may not be called on an empty list.
    ASSERT_EQ(ids.size(), kMaxHardwareIds);
    EXPECT_EQ(ids.front(), "ID0");
    EXPECT_EQ(ids.back(), "ID15");

    // Lists cut anywhere (no terminator at all) stay inside their bytes.
    const ExactText cut(std::string("PCI\\VEN_1\0PCI\\VEN", 17));
    // The 17 bytes are nine of the first id, its null and seven of the second. The second id has
    // no null behind it, so the end of the bytes must end it.
    const auto partial = SplitHardwareIds(cut.bytes);
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[1], "PCI\\VEN");

    EXPECT_TRUE(SplitHardwareIds({}).empty());
    // Three bytes are given by count, since a plain literal would end at its leading null and
    // leave out the "ID" that must not be returned.
    const ExactText empty(std::string("\0ID", 3));
    EXPECT_TRUE(SplitHardwareIds(empty.bytes).empty()) << "an empty first string ends the list";
}

TEST(DeviceKey, ReplacesSeparatorsAndKeeps255Characters)
{
    // Backslashes alone are replaced; the '&' and '_' characters stay as they are.
    EXPECT_EQ(DeviceKey("USB\\VID_10B9&PID_9205&MI_00\\6&1A2B3C4D&0&0000"), "USB#VID_10B9&PID_9205&MI_00#6&1A2B3C4D&0&0000");
    // 300 separators go in and kDeviceKeyMax number signs come out, which checks the replacement
    // and the cut together.
    EXPECT_EQ(DeviceKey(std::string(300, '\\')), std::string(kDeviceKeyMax, '#'));
}

}  // namespace
