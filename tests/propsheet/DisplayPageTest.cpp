// The display page and the sheet around it: colour sliders over VVideoSet, the output-size and
// data-format lists, the panel-text file, the installer switches and the Apply messages.
#include "propsheet/VideoPropertySheet.h"

#include "platform/ui/PropertySheet.h"
#include "propsheet/PanelTexts.h"
#include "tests/propsheet/PropsheetTestKit.h"

#include <QSlider>
#include <fstream>
#include <QTest>

namespace {

using namespace pravix::testing;
using namespace proptest;

// The settings key below lies under this one, as registry names ignore case. Deleting this tree
// therefore removes the switches too.
constexpr const char* kProgramKey = "Software\\Norvalix Pravix";
constexpr const char* kSettingKey = "SOFTWARE\\Norvalix Pravix\\Setting";

// The control ids that belong to one colour property on the display page.
struct ColorIds {
    int slider, edit, label;
};
// Indexed by the property number, the same number that appears in the recorded "SetColor" and
// "GetColor" calls. The ids follow no regular step, so they have to be looked up here and cannot
// be computed.
constexpr ColorIds kColorIds[kColorPropertyCount] = {
    {4032, 4054, 4043}, {4037, 4055, 4044}, {4038, 4039, 4045}, {4035, 4040, 4046}, {4036, 4041, 4047}};
constexpr int kDefaultButton = 4053;
constexpr int kOutputSizes = 4058;
constexpr int kDataFormats = 4059;
constexpr int kDataFormatLabel = 4057;

// Returns the texts in list order. A missing combo box gives an empty list, just like one without
// entries.
std::vector<std::string> Entries(CWnd& page, int id)
{
    std::vector<std::string> out;
    auto* combo = Item<CComboBox>(page, id);
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        out.push_back(combo->GetLBText(i));
    return out;
}

// Opens the sheet on `page` with the given source, runs `action` with it on screen and closes
// it with Cancel unless the action ended it.
void WithSheet(VVideoSet* videoSet, UINT page, const std::function<void(CVideoPropertySheet&)>& action,
               ApplyRecorder* owner = nullptr, const std::function<void(CVideoPropertySheet&)>& prepare = {})
{
    // Stands in as the parent when a test does not care about the Apply messages. It is declared
    // before the sheet and so outlives it.
    ApplyRecorder localOwner;
    ApplyRecorder& parent = owner ? *owner : localOwner;
    CVideoPropertySheet sheet("Setting", &parent, page, videoSet);
    // Runs before DoModal, when the page objects exist but their windows do not. Values set here
    // are the ones the pages find when they are built.
    if (prepare)
        prepare(sheet);
    // Without this flag a sheet that did not come up would skip every check in the action, and the
    // test would still pass.
    bool ran = false;
    RunModal(sheet, [&] { return sheet.DoModal(); }, [&] {
        ran = true;
        action(sheet);
        CancelLater(sheet);
    });
    EXPECT_TRUE(ran);
}

// ---- Colour sliders ----

struct SliderCase {
    const char* what;
    int failing;  // property whose range fails, -1 for none
    HRESULT rangeResult;
    int valueFailing;  // property whose value cannot be read, -1 for none
};

// Two failures are told apart: a property without a range is disabled altogether, while one whose
// value cannot be read stays usable and starts at its default.
TEST(DisplayPage, SlidersTakeTheSourceRangesAndAPropertyWithoutARangeIsDisabled)
{
    const SliderCase cases[] = {
        {"every property", -1, S_OK, -1},
        {"sharpness not supported", kColorSharpness, kVideoSetNotSupported, -1},
        {"contrast range cannot be read", kColorContrast, E_FAIL, -1},
        {"brightness not supported", kColorBrightness, kVideoSetNotSupported, -1},
        {"hue value cannot be read", -1, S_OK, kColorHue},
    };
    for (const SliderCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVideoSet source;
        if (c.failing >= 0)
            source.properties[size_t(c.failing)].rangeResult = c.rangeResult;
        if (c.valueFailing >= 0)
            source.properties[size_t(c.valueFailing)].getResult = E_FAIL;
        WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
            CDisplayPage& page = sheet.m_DisplayPage;
            // The whole list is compared, so each range is asked for exactly once, from property 4
            // down to 0.
            EXPECT_EQ(source.CallsStartingWith("GetColorRange"),
                      (std::vector<std::string>{"GetColorRange 4", "GetColorRange 3", "GetColorRange 2", "GetColorRange 1",
                                                "GetColorRange 0"}));
            for (int p = 0; p < kColorPropertyCount; ++p) {
                SCOPED_TRACE(p);
                const ColorIds& ids = kColorIds[p];
                auto* slider = Item<CSliderCtrl>(page, ids.slider);
                const auto& prop = source.properties[size_t(p)];
                // The slider keeps the empty range 0 to 0, and the source is not even asked for a
                // value.
                if (p == c.failing) {
                    EXPECT_FALSE(Enabled(page, ids.slider));
                    EXPECT_FALSE(Enabled(page, ids.edit));
                    EXPECT_FALSE(Enabled(page, ids.label));
                    EXPECT_EQ(slider->GetRangeMin(), 0);
                    EXPECT_EQ(slider->GetRangeMax(), 0);
                    EXPECT_FALSE(source.Called("GetColor " + std::to_string(p)));
                    continue;
                }
                EXPECT_TRUE(Enabled(page, ids.slider));
                EXPECT_EQ(slider->GetRangeMin(), prop.min);
                EXPECT_EQ(slider->GetRangeMax(), prop.max);
                // With the hue case, the slider for hue shows the default while the others show
                // the value of the source.
                const int expected = p == c.valueFailing ? prop.defaultValue : prop.value;
                EXPECT_EQ(slider->GetPos(), expected);
                EXPECT_EQ(page.GetDlgItemText(ids.edit), std::to_string(expected));
            }
            // Filling the controls in must not count as a change by the user, or closing the sheet
            // with OK would send an Apply for nothing.
            EXPECT_FALSE(page.m_bChanged);

            // Default puts every usable property back to its default, and only those.
            for (int p = 0; p < kColorPropertyCount; ++p)
                Item<CSliderCtrl>(page, kColorIds[p].slider)->SetPos(source.properties[size_t(p)].min);
            // Forgets the calls made while the page was being set up, so that only those caused by
            // the button are compared. The sliders were just moved to their minimum, which makes
            // the return to the default visible.
            source.calls.clear();
            Click(page, kDefaultButton);
            std::vector<std::string> expectedSets;
            for (int p = 0; p < kColorPropertyCount; ++p) {
                // A property without a range is left out, so with sharpness unsupported four calls
                // are expected and not five.
                if (p == c.failing)
                    continue;
                const int def = source.properties[size_t(p)].defaultValue;
                expectedSets.push_back("SetColor " + std::to_string(p) + " " + std::to_string(def) + " 2");
                EXPECT_EQ(Item<CSliderCtrl>(page, kColorIds[p].slider)->GetPos(), def);
                EXPECT_EQ(page.GetDlgItemText(kColorIds[p].edit), std::to_string(def));
            }
            // Comparing complete lists catches a call too many and a wrong order as well as a
            // missing call.
            EXPECT_EQ(source.CallsStartingWith("SetColor"), expectedSets);
            EXPECT_TRUE(page.m_bChanged);
        });
    }
}

TEST(DisplayPage, DraggingOrPagingChangesThePictureAtOnceArrowKeysOnlyMoveTheNumber)
{
    FakeVideoSet source;
    WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
        CDisplayPage& page = sheet.m_DisplayPage;
        auto* slider = Item<CSliderCtrl>(page, kColorIds[kColorSaturation].slider);
        auto* widget = qobject_cast<QSlider*>(slider->GetWidget());
        ASSERT_NE(widget, nullptr);
        widget->setFocus();
        struct Step {
            Qt::Key key;
            bool setsPicture;
        };
        // Carried from step to step, because each key is checked against the position the previous
        // one left.
        int position = slider->GetPos();
        // Each pair goes one way and then back, so no step runs into the end of the range because
        // of the one before it.
        for (const Step step : {Step{Qt::Key_Right, false}, Step{Qt::Key_Left, false}, Step{Qt::Key_PageUp, true},
                                Step{Qt::Key_PageDown, true}}) {
            SCOPED_TRACE(int(step.key));
            source.calls.clear();
            // Cleared before every key, so each key has to raise the flag by itself.
            page.m_bChanged = 0;
            QTest::keyClick(widget, step.key);
            EXPECT_NE(slider->GetPos(), position);
            position = slider->GetPos();
            EXPECT_EQ(page.GetDlgItemText(kColorIds[kColorSaturation].edit), std::to_string(position));
            EXPECT_TRUE(page.m_bChanged);
            EXPECT_TRUE(Enabled(sheet, ID_APPLY_NOW));
            // Every key updates the number and the flag. Paging also sends one SetColor for
            // property 3, the saturation, while the arrow keys leave the source alone until
            // something else sets it.
            if (step.setsPicture)
                EXPECT_EQ(source.calls, (std::vector<std::string>{"SetColor 3 " + std::to_string(position) + " 2"}));
            else
                EXPECT_TRUE(source.calls.empty()) << source.calls.front();
        }
        // A drag reports the thumb's track and its final position; both set the picture.
        for (UINT code : {UINT(SB_THUMBTRACK), UINT(SB_THUMBPOSITION)}) {
            source.calls.clear();
            // Moving the slider from code does not notify the page, so the scroll message is sent
            // by hand: code in the low word, position in the high word and the slider's handle as
            // LPARAM. The two rounds end 7 and 14 below the start.
            slider->SetPos(position - 7);
            page.SendMessage(WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(position - 7)), reinterpret_cast<LPARAM>(slider->m_hWnd));
            EXPECT_EQ(source.calls, (std::vector<std::string>{"SetColor 3 " + std::to_string(position - 7) + " 2"}));
            position -= 7;
        }
    });
}

// ---- Output sizes and data formats ----

TEST(DisplayPage, OutputSizesFollowTheLineCountAndTheBoard)
{
    struct Case {
        int pal, usb;
        std::vector<std::string> sizes;
    };
    // The first number selects the line count and so the heights, the second the board. With usb
    // set, the second entry, 640x240 or 640x288, is missing and three sizes remain.
    const Case cases[] = {
        {0, 0, {"320x240", "640x240", "640x480", "720x480"}},
        {0, 1, {"320x240", "640x480", "720x480"}},
        {1, 0, {"352x288", "640x288", "640x576", "720x576"}},
        {1, 1, {"352x288", "640x576", "720x576"}},
    };
    for (const Case& c : cases) {
        FakeVideoSet source;
        WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
            EXPECT_EQ(Entries(sheet.m_DisplayPage, kOutputSizes), c.sizes) << c.pal << c.usb;
            EXPECT_EQ(Item<CComboBox>(sheet.m_DisplayPage, kOutputSizes)->GetLBText(1), c.sizes[1]);
        }, nullptr, [&](CVideoPropertySheet& sheet) {
            // The list is filled when the page is built, so these members must be set before the
            // sheet opens.
            sheet.m_DisplayPage.m_bPal = c.pal;
            sheet.m_DisplayPage.m_bUsbBox = c.usb;
            sheet.m_DisplayPage.m_nOutputSize = 1;
        });
    }
}

// Only UYVY, RGB24 and YUY2 get into the list, in the order in which the source offers them.
TEST(DisplayPage, DataFormatsLeaveOutWhatThePageDoesNotOffer)
{
    struct Case {
        std::vector<std::string> offered;
        int selected;
        std::vector<std::string> listed;
        std::string name;
    };
    // The selection counts listed formats, not offered ones: index 1 is RGB24 here, although the
    // second format offered is Y41P. When nothing can be listed, the name becomes empty.
    const Case cases[] = {
        {{"UYVY", "Y41P", "YV12", "RGB24", "YVU9", "RGB32", "RGB555", "YUY2"}, 1, {"UYVY", "RGB24", "YUY2"}, "RGB24"},
        {{"Y41P", "YV12", "YVU9", "RGB32", "RGB555"}, 0, {}, ""},
    };
    for (const Case& c : cases) {
        FakeVideoSet source;
        source.formats = c.offered;
        WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
            EXPECT_EQ(Entries(sheet.m_DisplayPage, kDataFormats), c.listed);
            EXPECT_EQ(sheet.m_DisplayPage.m_strDataFormat, c.name);
        }, nullptr, [&](CVideoPropertySheet& sheet) {
            sheet.m_DisplayPage.m_nDataFormat = c.selected;
            // A text that is no format name, so the test fails if the page leaves the member as
            // the owner set it.
            sheet.m_DisplayPage.m_strDataFormat = "from the owner";
        });
    }
}

// The page compares the new index with the one it holds, so picking the current entry raises
// neither the flag nor the Apply button.
TEST(DisplayPage, ChoosingTheSelectedEntryAgainIsNoChange)
{
    FakeVideoSet source;
    WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
        CDisplayPage& page = sheet.m_DisplayPage;
        Choose(page, kOutputSizes, 2);
        Choose(page, kDataFormats, 1);
        EXPECT_FALSE(page.m_bChanged);
        EXPECT_FALSE(Enabled(sheet, ID_APPLY_NOW));
        Choose(page, kDataFormats, 2);
        EXPECT_TRUE(page.m_bChanged);
        EXPECT_EQ(page.m_nDataFormat, 2);
        EXPECT_EQ(page.m_strDataFormat, "RGB24");
        // Cleared so that the output size has to raise the flag without help from the format
        // chosen before it.
        page.m_bChanged = 0;
        Choose(page, kOutputSizes, 0);
        EXPECT_TRUE(page.m_bChanged);
        EXPECT_EQ(page.m_nOutputSize, 0);
    }, nullptr, [](CVideoPropertySheet& sheet) {
        // These are the entries chosen first in the action above, which is what makes those
        // choices no change.
        sheet.m_DisplayPage.m_nOutputSize = 2;
        sheet.m_DisplayPage.m_nDataFormat = 1;
    });
}

// ---- The sheet ----

TEST(VideoPropertySheet, ApplySendsOneMessagePerChangedPageDisplayPageFirst)
{
    SeedHome();
    FakeVideoSet source;
    ApplyRecorder owner;
    // Holds what the owner could read from a page while its message was being handled. The
    // recorder's own list keeps only the kind and the page pointer.
    std::vector<std::string> seen;
    // The LPARAM is a pointer to the page object and the kind tells which class it has, so the
    // kind must be tested before the cast.
    owner.onApply = [&](WPARAM kind, LPARAM page) {
        // The owner reads the page's members during the message.
        if (kind == kApplyDisplayPage)
            seen.push_back("display " + reinterpret_cast<CDisplayPage*>(page)->m_strDataFormat);
        else
            seen.push_back("record " + reinterpret_cast<CRecordPage*>(page)->m_Profile.m_strName +
                           (reinterpret_cast<CRecordPage*>(page)->m_bInitialized ? " initialised" : ""));
    };
    WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
        // At this point only the display page has been shown and nothing was touched, so no
        // message may go out.
        sheet.PressButton(PSBTN_APPLYNOW);
        EXPECT_TRUE(owner.applies.empty()) << "nothing changed";

        Choose(sheet.m_DisplayPage, kDataFormats, 1);
        sheet.SetActivePage(1);  // the record page applies its quality, which is a change
        sheet.PressButton(PSBTN_APPLYNOW);
        // One message for each changed page, with the display page first even though the record
        // page is in front.
        ASSERT_EQ(owner.applies.size(), 2u);
        EXPECT_EQ(owner.applies[0].kind, kApplyDisplayPage);
        EXPECT_EQ(owner.applies[0].page, reinterpret_cast<LPARAM>(&sheet.m_DisplayPage));
        EXPECT_EQ(owner.applies[1].kind, kApplyRecordPage);
        EXPECT_EQ(owner.applies[1].page, reinterpret_cast<LPARAM>(&sheet.m_RecordPage));
        // "Better" is the profile that belongs to the quality index 1 set before the sheet opened.
        EXPECT_EQ(seen, (std::vector<std::string>{"display YUY2", "record Better initialised"}));
        EXPECT_FALSE(sheet.m_DisplayPage.m_bChanged);
        EXPECT_FALSE(sheet.m_RecordPage.m_bChanged);

        // The flags were cleared by the first Apply, so neither another Apply nor OK finds
        // anything to send and the count stays at 2.
        sheet.PressButton(PSBTN_APPLYNOW);
        sheet.PressButton(PSBTN_OK);
        EXPECT_EQ(owner.applies.size(), 2u) << "no change since the last Apply";
    }, &owner, [](CVideoPropertySheet& sheet) { sheet.m_RecordPage.m_nQuality = 1; });
}

// Showing the record page already marks it as changed, so OK sends its message. The display page
// was not shown and sends none.
TEST(VideoPropertySheet, OkOnTheRecordPageAppliesItOnceWithoutAnyTouch)
{
    SeedHome();
    FakeVideoSet source;
    ApplyRecorder owner;
    WithSheet(&source, 1, [&](CVideoPropertySheet& sheet) { sheet.PressButton(PSBTN_OK); }, &owner);
    ASSERT_EQ(owner.applies.size(), 1u);
    EXPECT_EQ(owner.applies[0].kind, kApplyRecordPage);
}

TEST(VideoPropertySheet, WithoutAVideoSetBothPagesShowWithTheirSourceControlsDisabled)
{
    SeedHome();
    // A null source is a supported state: the sheet opens and both pages can be visited.
    WithSheet(nullptr, 0, [&](CVideoPropertySheet& sheet) {
        CDisplayPage& display = sheet.m_DisplayPage;
        for (const ColorIds& ids : kColorIds) {
            EXPECT_FALSE(Enabled(display, ids.slider));
            EXPECT_FALSE(Enabled(display, ids.edit));
        }
        EXPECT_FALSE(Enabled(display, kDefaultButton));
        // The formats come from the source, so without one the list is empty and disabled.
        EXPECT_FALSE(Enabled(display, kDataFormats));
        EXPECT_TRUE(Entries(display, kDataFormats).empty());
        // The sizes depend only on the line count and the board, which are members of the page;
        // their defaults give the list of four.
        EXPECT_EQ(Entries(display, kOutputSizes).size(), 4u) << "the sizes need no source";

        ASSERT_TRUE(sheet.SetActivePage(1));
        CRecordPage& record = sheet.m_RecordPage;
        EXPECT_TRUE(record.IsWindowVisible());
        Click(record, 4085);  // SYSTEM
        EXPECT_FALSE(Enabled(record, 4083)) << "no compressor to choose";
        EXPECT_TRUE(Entries(record, 4083).empty());
        EXPECT_FALSE(Enabled(record, 4009));
    });
}

// ---- Texts and switches ----

TEST(PanelTexts, TheFileIsFoundNextToTheExecutableThatAppDirNames)
{
    // No file is written in this test, so the path has to be worked out from the text of AppDir
    // alone.
    const fs::path install = Home() / "Program Files" / "TV";
    struct Case {
        std::string appDir;
        fs::path expected;
    };
    // AppDir must name one of the two known programs, in any letter case, together with its
    // folder. A folder alone, another program or a bare file name without a folder gives an empty
    // path.
    const Case cases[] = {
        {(install / "Pravix.exe").string(), install / "ini" / "PanelData.ini"},
        {(install / "NORVALIXDVB.exe").string(), install / "ini" / "PanelData.ini"},
        {(install / "pravix.EXE").string(), install / "ini" / "PanelData.ini"},
        {install.string(), {}},
        {(install / "Other.exe").string(), {}},
        {"Pravix.exe", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skovera::PanelTextPathFromAppDir(c.appDir), c.expected) << c.appDir;
}

// Showing the display page is what loads the panel texts. Controls that already exist keep their
// text, and only pages built afterwards pick up the new ones.
TEST(PanelTexts, TheRecordPageShowsBuiltInTextsUntilTheDisplayPageHasBeenShown)
{
    const fs::path install = Home() / "TV";
    fs::create_directories(install / "ini");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the sheet reads it.
    std::ofstream(install / "ini" / "PanelData.ini") << "[PANEL_STRING]\nIDC_RADIO_GOOD=Gut\nIDC_STATIC_BRIGHTNESS=Helligkeit\n";
    SetRegString(platform::RegRoot::LocalMachine, kProgramKey, "AppDir", (install / "Pravix.exe").string());
    FakeVideoSet source;
    // Starting on the record page builds it before the texts are loaded, hence "Good" and not
    // "Gut".
    WithSheet(&source, 1, [&](CVideoPropertySheet& sheet) {
        EXPECT_EQ(sheet.m_RecordPage.GetDlgItemText(4001), "Good");
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ(sheet.m_DisplayPage.GetDlgItemText(4043), "Helligkeit");
        EXPECT_EQ(sheet.m_RecordPage.GetDlgItemText(4001), "Good") << "its texts were set when it was built";
    });
    // The display page is not shown in this second sheet, yet the record page has the text from
    // the file. The loaded texts thus outlast the sheet that loaded them.
    WithSheet(&source, 1, [&](CVideoPropertySheet& sheet) { EXPECT_EQ(sheet.m_RecordPage.GetDlgItemText(4001), "Gut"); });
}

// Only exactly 1 hides. The values 0, 2 and 5 and a missing entry all leave the controls visible.
TEST(Switches, AValueOfOneHidesItsControlsAnythingElseShowsThem)
{
    struct Case {
        const char* name;
        std::optional<DWORD> value;
        bool hidden;
    };
    const Case cases[] = {
        {"Page_Data_Format", 1, true},     {"Page_Data_Format", 0, false},  {"Page_Data_Format", 2, false},
        {"Page_Data_Format", std::nullopt, false}, {"Page_System_Codec", 1, true}, {"Page_System_Codec", 5, false},
        {"Page_Customized", 1, true},      {"Page_Customized", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.value ? std::to_string(*c.value) : "missing"));
        // Removes the switch written by the previous case, so each case sees its own value only.
        platform::RegDeleteTree(platform::RegRoot::LocalMachine, kProgramKey);
        // The cases without a value write nothing, which tests the missing entry itself rather
        // than a zero.
        if (c.value)
            SetRegDword(platform::RegRoot::LocalMachine, kSettingKey, c.name, *c.value);
        FakeVideoSet source;
        WithSheet(&source, 0, [&](CVideoPropertySheet& sheet) {
            // Makes sure that both pages have been built. The display page now lies behind the
            // record page, so the check below must reflect a control's own state and not whether
            // it can be seen on screen.
            ASSERT_TRUE(sheet.SetActivePage(1));
            const std::string name = c.name;
            // One switch governs several controls, on the display page for the data format and on
            // the record page for the other two.
            std::vector<std::pair<CWnd*, int>> controls;
            if (name == "Page_Data_Format")
                controls = {{&sheet.m_DisplayPage, kDataFormats}, {&sheet.m_DisplayPage, kDataFormatLabel}};
            else if (name == "Page_System_Codec")
                controls = {{&sheet.m_RecordPage, 4083}, {&sheet.m_RecordPage, 4082}, {&sheet.m_RecordPage, 4085},
                            {&sheet.m_RecordPage, 4009}};
            else
                controls = {{&sheet.m_RecordPage, 4004}, {&sheet.m_RecordPage, 4005}, {&sheet.m_RecordPage, 4006}};
            for (auto [page, id] : controls)
                EXPECT_EQ(Visible(*page, id), !c.hidden) << id;
        });
    }
}

}  // namespace
