// The Schedule Setting dialog and the schedule page: the order of the dialog's checks, the type
// list as the user clicks it, the sources a board offers, editing an entry (its own channel
// chosen, not the first whose name begins with it), and the page's table, buttons, Apply and
// power options.
#include "app/scan/ScheduleDlg.h"
#include "app/scan/ScheduleList.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"
#include "tests/harness/LocalTime.h"

#include <QListWidget>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace scantest;
namespace script = platform::ui::testing;
using pravix::testing::ScopedTimeZone;
using pravix::testing::ZoneinfoEpoch;

// Used both as the process time zone and as the zone the expected epochs are computed in. The two
// must agree, because the dialog's pickers hold local time.
constexpr const char* kBerlin = "Europe/Berlin";
// The registry key under which the page tests set and read SchedulePower.
const std::string kKey(platform::paths::kProgramKey);

// Clicks an item of a list box with the mouse.
void ClickItem(CListBox& list, int item)
{
    // The cast gives null if the list box is not backed by a QListWidget. The assertion then
    // leaves this helper but not the calling test, so the test goes on with a recorded failure.
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    ASSERT_NE(widget, nullptr);
    const QRect rect = widget->visualItemRect(widget->item(item));
    // The rectangle from visualItemRect is in viewport coordinates, so the click has to go to the
    // viewport and not to the list widget itself.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    Drain();
}

std::vector<int> Selected(CListBox& list)
{
    return list.GetSelItems();
}

// The dialog has one picker for the date and one for the time. Callers set both through this
// helper and fill the half that does not count with a placeholder, hour 0 for the date picker and
// 2000-01-01 for the time picker.
void SetTime(CDateTimeCtrl& picker, int year, int month, int day, int hour, int minute)
{
    platform::SYSTEMTIME t;
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    picker.SetTime(&t);
}

std::vector<std::string> Items(CComboBox& combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo.GetCount(); ++i)
        items.push_back(combo.GetLBText(i));
    return items;
}

// Gives the message boxes logged since the last clear, in the order shown. Comparing the whole
// vector therefore also proves that no further box appeared.
std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : script::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

// The dialog and the page work on global lists and board flags, so the fixture puts these back to
// a known state before each test. Board flags are off, the dialog is in add mode, there are three
// DVB rows, one analog channel and one FM station, and both schedule lists are empty.
class ScheduleDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        script::ResetScripts();
        g_bDualDvbBoard = false;
        g_bNoAnalogTv = false;
        g_bNoFm = false;
        g_bRemotePowerBoard = false;
        g_nScheduleEditMode = 0;
        g_ScheduleChannelLists = ScheduleChannelLists{};
        // The order of the rows matters. Row 0, "Pravix One HD", begins with the name of rows 1
        // and 2, so a search by prefix would stop at it. Rows 1 and 2 differ just in the audio
        // track, 0x280 against 0x281, so name and service alone cannot tell them apart.
        g_ScheduleChannelLists.dvb = {Record("Pravix One HD", 522000, 0x201, 0x201, {0x280}, 2),
                                      Record("Pravix One", 474000, 0x101, 0x201, {0x280}, 1),
                                      Record("Pravix One", 474000, 0x101, 0x201, {0x281}, 1)};
        AnalogChannelRecord analog;
        analog.channelNumber = 21;
        analog.SetChannelName("ARD");
        g_ScheduleChannelLists.analog = {analog};
        FMChannelRecord fm;
        fm.SetName("Jazz FM");
        fm.frequencyHz = 101'700'000;
        g_ScheduleChannelLists.fm = {fm};
        g_EditScheduleList.RemoveAll();
        g_ScheduleList.RemoveAll();
        // Saving the empty list replaces entries an earlier test left in the file and gives the
        // list its path. SaveToFile takes no path and relies on that.
        ASSERT_EQ(g_ScheduleList.Save(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);
    }
};

}  // namespace

// The checks come in a fixed order; each failing one stops the dialog with its box.
TEST_F(ScheduleDialogs, TheDialogChecksItsFieldsInOrder)
{
    ScopedTimeZone tz(kBerlin);
    // This entry occupies 20:00 to 21:00. Table rows with hour 20 start at 20:30 and collide with
    // it, while rows with hour 21 start at 21:30 and do not.
    ScheduleRecord existing;
    // The record holds its start in 32 bits of seconds. A date in 2030 still fits, as the limit is
    // reached in January 2038.
    existing.startTime = static_cast<std::int32_t>(ZoneinfoEpoch(kBerlin, "2030-05-06 20:00:00"));
    existing.durationMinutes = 60;
    existing.SetFileName("existing");
    g_EditScheduleList.Add(existing);

    // One way of filling in the dialog. A channel of -1 stands for an empty channel list, and a
    // null box means that OK must add the entry.
    struct Case {
        const char* what;
        bool type;
        int channel;
        const char* duration;
        int hour;  // on 2030-05-06
        const char* file;
        const char* box;  // null: accepted
    };
    // The rows mend one field after another, so the box shown names the first check that fails.
    // With 30 minutes at 20:30 and no file name, two checks would fail, and the overlap box proves
    // that this check comes first.
    const Case cases[] = {
        {"everything missing", false, -1, "", 20, "", "Chose Scedule Type"},
        {"no channel", true, -1, "", 20, "", "Chose Channel"},
        {"no duration", true, 0, "", 20, "", "Enter Duration Time"},
        {"zero minutes", true, 0, "0", 20, "", "Enter Duration Time"},
        {"not a number", true, 0, "abc", 20, "", "Enter Duration Time"},
        {"overlap before the file name", true, 0, "30", 20, "", "The schedules are mutually exclusive!!!"},
        {"no file name", true, 0, "30", 21, "", "File Name Can't be Null!!!"},
        {"a colon", true, 0, "30", 21, "a:b", "Can't Include \\, /, :, *, ?, \", <, >, |."},
        {"a character Windows-1252 lacks", true, 0, "30", 21, "\xE6\x97\xA5", "Can't Include \\, /, :, *, ?, \", <, >, |."},
        {"the longest duration and an underscore", true, 0, "99999", 21, "a_b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the boxes of earlier rows would still be in the log and the comparison
        // with a single text would fail.
        script::ClearMessageBoxLog();
        CAddScheduleDlg dialog;
        // Read afresh for each row. It also serves as the index at which an accepted entry lands,
        // since new entries go to the end.
        const int before = g_EditScheduleList.GetSize();
        bool ended = false;
        RunModal(dialog, [&] {
            if (c.type)
                dialog.m_TypeList.SetSel(0, TRUE);
            // Emptying the combo leaves no channel to be selected, whatever the dialog chose when
            // it opened.
            if (c.channel < 0)
                dialog.m_ChannelCombo.ResetContent();
            else
                dialog.m_ChannelCombo.SetCurSel(c.channel);
            dialog.SetDlgItemText(IDC_ADD_SCHEDULE_DURATION, c.duration);
            SetTime(dialog.m_DatePicker, 2030, 5, 6, 0, 0);
            // The minute is fixed at 30, so hour 20 means 20:30 and hour 21 means 21:30.
            SetTime(dialog.m_TimePicker, 2000, 1, 1, c.hour, 30);
            dialog.SetDlgItemText(IDC_ADD_SCHEDULE_FILE, c.file);
            Press(dialog, IDOK);
            // A refused OK leaves the dialog on the screen. It then has to be cancelled, or the
            // modal loop would not end.
            ended = !dialog.IsWindowVisible();
            if (!ended)
                Press(dialog, IDCANCEL);
        });
        if (c.box) {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
            EXPECT_EQ(g_EditScheduleList.GetSize(), before);
        } else {
            EXPECT_TRUE(BoxTexts().empty());
            // An assertion and not an expectation, because the next line reads the entry at this
            // index.
            ASSERT_EQ(g_EditScheduleList.GetSize(), before + 1);
            const ScheduleRecord& added = g_EditScheduleList.GetAt(before);
            // Of "99999" the field keeps "9999". That is nearly seven days from 21:30, yet it does
            // not collide, because the existing entry has ended by then.
            EXPECT_EQ(added.durationMinutes, 9999) << "the edit takes four characters";
            EXPECT_EQ(added.FileName(), "a_b");
            // The day comes from the date picker and the time of day from the time picker. The
            // placeholder date 2000-01-01 leaves no trace.
            EXPECT_EQ(added.startTime, ZoneinfoEpoch(kBerlin, "2030-05-06 21:30:00"));
            // A mask of 0 marks a one-time entry.
            EXPECT_EQ(added.weekdayMask, 0);
            EXPECT_EQ(added.status, kScheduleReady);
            EXPECT_EQ(added.dvbChannel.ServiceName(), "Pravix One HD");
        }
    }
}

// Row 0 of the type list is the one-time entry and rows 1 to 7 are Sunday to Saturday. The test
// uses mouse clicks because the dialog corrects the selection in answer to the user's click.
TEST_F(ScheduleDialogs, OneTimeAndWeekdaysExcludeEachOtherAsTheUserClicks)
{
    CAddScheduleDlg dialog;
    RunModal(dialog, [&] {
        ClickItem(dialog.m_TypeList, 2);  // Monday
        ClickItem(dialog.m_TypeList, 4);  // Wednesday
        EXPECT_EQ(Selected(dialog.m_TypeList), (std::vector<int>{2, 4}));
        // A weekly entry takes its days from the list, so the date picker is of no use and is
        // switched off.
        EXPECT_FALSE(dialog.m_DatePicker.IsWindowEnabled());
        ClickItem(dialog.m_TypeList, 0);  // One time
        // The click on row 0 has removed both weekdays, and the date picker comes back together
        // with its label.
        EXPECT_EQ(Selected(dialog.m_TypeList), std::vector<int>{0});
        EXPECT_TRUE(dialog.m_DatePicker.IsWindowEnabled());
        EXPECT_TRUE(dialog.GetDlgItem(IDC_ADD_SCHEDULE_DATE_LABEL)->IsWindowEnabled());
        ClickItem(dialog.m_TypeList, 1);  // Sunday
        // The other direction: a weekday removes the one-time row but, as rows 2 and 4 showed
        // above, leaves other weekdays selected.
        EXPECT_EQ(Selected(dialog.m_TypeList), std::vector<int>{1});
        EXPECT_FALSE(dialog.m_DatePicker.IsWindowEnabled());

        // A weekly entry from the clicks.
        dialog.m_ChannelCombo.SetCurSel(1);
        dialog.SetDlgItemText(IDC_ADD_SCHEDULE_DURATION, "45");
        dialog.SetDlgItemText(IDC_ADD_SCHEDULE_FILE, "Sunday show");
        // Row 1 is still selected from the click above, so the entry covers Sunday and Saturday.
        ClickItem(dialog.m_TypeList, 7);  // Saturday
        Press(dialog, IDOK);
    });
    ASSERT_EQ(g_EditScheduleList.GetSize(), 1);
    // The bit number equals the row number in the type list, so rows 1 and 7 give 2 + 128 = 130.
    EXPECT_EQ(g_EditScheduleList.GetAt(0).weekdayMask, (1 << 1) | (1 << 7));
    EXPECT_EQ(g_EditScheduleList.GetAt(0).durationMinutes, 45);
}

// The sources a board offers, and the entry each gives.
TEST_F(ScheduleDialogs, TheSourcesOfTheBoard)
{
    // The types are the item data behind the source names. They are what an entry records as its
    // source type, so they are checked separately from the order of the rows.
    struct Case {
        const char* what;
        bool dual, noAnalog, noFm;
        std::vector<std::string> sources;
        std::vector<int> types;
    };
    // The type does not follow the row. Without analog TV, FM moves up to row 1 but keeps type 2.
    // With both DVB tuners there is one more type in front, so analog TV is 2 and FM is 3.
    const Case cases[] = {
        {"one DVB system", false, false, false, {"DVB", "Analog TV", "FM"}, {0, 1, 2}},
        {"both DVB tuners", true, false, false, {"DVB-T", "DVB-S", "Analog TV", "FM"}, {0, 1, 2, 3}},
        {"FM without analog TV", false, true, false, {"DVB", "FM"}, {0, 2}},
        {"DVB only", false, true, true, {"DVB"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are set before the dialog is made, since the list of sources depends on them.
        g_bDualDvbBoard = c.dual;
        g_bNoAnalogTv = c.noAnalog;
        g_bNoFm = c.noFm;
        CAddScheduleDlg dialog;
        RunModal(dialog, [&] {
            std::vector<std::string> sources;
            std::vector<int> types;
            for (int i = 0; i < dialog.m_SourceCombo.GetCount(); ++i) {
                sources.push_back(dialog.m_SourceCombo.GetLBText(i));
                types.push_back(int(dialog.m_SourceCombo.GetItemData(i)));
            }
            EXPECT_EQ(sources, c.sources);
            EXPECT_EQ(types, c.types);
            Press(dialog, IDCANCEL);
        });
    }

    // FM without analog TV: the entry records FM, source type 2, with the station.
    g_bDualDvbBoard = false;
    // The loop ended with the case that has neither analog TV nor FM, so the flags have to be set
    // again.
    g_bNoAnalogTv = true;
    g_bNoFm = false;
    CAddScheduleDlg dialog;
    RunModal(dialog, [&] {
        // Row 1 is FM here. Choosing it replaces the DVB services in the channel list with the FM
        // stations.
        Choose(dialog, IDC_ADD_SCHEDULE_SOURCE, 1);
        EXPECT_EQ(Items(dialog.m_ChannelCombo), std::vector<std::string>{"Jazz FM"});
        dialog.m_ChannelCombo.SetCurSel(0);
        dialog.m_TypeList.SetSel(0, TRUE);
        dialog.SetDlgItemText(IDC_ADD_SCHEDULE_DURATION, "60");
        dialog.SetDlgItemText(IDC_ADD_SCHEDULE_FILE, "jazz");
        Press(dialog, IDOK);
    });
    // The dialogs in the loop were cancelled and added nothing, so this is the first entry.
    ASSERT_EQ(g_EditScheduleList.GetSize(), 1);
    // The row index was 1. Recording that instead of the item data would have made this an analog
    // TV entry.
    EXPECT_EQ(g_EditScheduleList.GetAt(0).sourceType, 2);
    EXPECT_EQ(g_EditScheduleList.GetAt(0).fmStation.frequencyHz, 101'700'000u);
    EXPECT_EQ(ScheduleChannelName(g_EditScheduleList.GetAt(0)), "Jazz FM");
}

// Three dialogs run one after another on the same list: an edit that changes nothing, an edit of
// an entry whose service is not in the channel list, and an attempt to add a second entry at the
// same time.
TEST_F(ScheduleDialogs, EditingSelectsTheEntrysOwnChannelAndDoesNotCompareItWithItself)
{
    ScopedTimeZone tz(kBerlin);
    // The entry records the second "Pravix One" row (its other audio track).
    ScheduleRecord entry;
    entry.startTime = static_cast<std::int32_t>(ZoneinfoEpoch(kBerlin, "2030-05-06 20:00:00"));
    entry.durationMinutes = 60;
    entry.SetFileName("evening");
    // A copy of row 2, which shares name and service with row 1 but has audio track 0x281.
    entry.dvbChannel = g_ScheduleChannelLists.dvb[2];
    g_EditScheduleList.Add(entry);
    g_nScheduleEditMode = 1;
    CAddScheduleDlg dialog;
    // Tells the dialog which entry it edits. It has to be set before the dialog runs, because the
    // fields are filled from that entry on opening.
    dialog.m_nEditIndex = 0;
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Edit");
        // A match by service alone would give row 1, so the audio track has to count as well.
        EXPECT_EQ(dialog.m_ChannelCombo.GetCurSel(), 2);
        EXPECT_EQ(Selected(dialog.m_TypeList), std::vector<int>{0});
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_SCHEDULE_DURATION), "60");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_SCHEDULE_FILE), "evening");
        // Nothing was changed, so the entry still covers 20:00 to 21:00. If the overlap check
        // included the edited entry, it would collide with itself.
        Press(dialog, IDOK);
    });
    EXPECT_TRUE(script::ShownMessageBoxes().empty()) << "not compared with itself";
    ASSERT_EQ(g_EditScheduleList.GetSize(), 1);
    // The audio track survives the round trip through the dialog, so an edit without changes does
    // not move the entry to the other "Pravix One" row.
    EXPECT_EQ(g_EditScheduleList.GetAt(0).dvbChannel.CurrentAudioPid(), 0x281);
    EXPECT_EQ(g_EditScheduleList.GetAt(0).startTime, entry.startTime);

    // A channel the list holds no more under the same service: the row of exactly its name,
    // not the first whose name begins with it.
    entry.dvbChannel = Record("Pravix One", 999000, 0x999, 0x201, {0x280}, 9);
    g_EditScheduleList.SetAt(0, entry);
    CAddScheduleDlg again;
    again.m_nEditIndex = 0;
    RunModal(again, [&] {
        // No row has this service, so the name decides. Rows 1 and 2 match exactly and the first
        // of them is taken, while row 0 merely begins with the name.
        EXPECT_EQ(again.m_ChannelCombo.GetCurSel(), 1);
        Press(again, IDCANCEL);
    });

    // Adding the same times again is refused.
    g_nScheduleEditMode = 0;
    CAddScheduleDlg add;
    RunModal(add, [&] {
        add.m_TypeList.SetSel(0, TRUE);
        add.m_ChannelCombo.SetCurSel(0);
        SetTime(add.m_DatePicker, 2030, 5, 6, 0, 0);
        SetTime(add.m_TimePicker, 2000, 1, 1, 20, 0);
        add.SetDlgItemText(IDC_ADD_SCHEDULE_DURATION, "60");
        add.SetDlgItemText(IDC_ADD_SCHEDULE_FILE, "again");
        Press(add, IDOK);
        // The refused OK left the dialog open, and Cancel ends it without adding anything.
        Press(add, IDCANCEL);
    });
    // The log has not been cleared since the start of the test, so this also shows that the two
    // edits before it raised no box.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The schedules are mutually exclusive!!!"});
    EXPECT_EQ(g_EditScheduleList.GetSize(), 1);
}

// ---- The page ---------------------------------------------------------------------------------------------

TEST_F(ScheduleDialogs, ThePageListsEditsAndAppliesTheWorkingList)
{
    ScopedTimeZone tz(kBerlin);
    // The power check boxes are shown just for boards with this flag, and the page then reads and
    // writes SchedulePower.
    g_bRemotePowerBoard = true;
    // Bit 0x2 stands for the power-off box and 0x1 for the power-on box, so the page must open
    // with just the first of them checked.
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "SchedulePower", 0x2);
    ScheduleRecord once;
    once.startTime = static_cast<std::int32_t>(ZoneinfoEpoch(kBerlin, "2030-03-07 20:05:00"));
    once.durationMinutes = 90;
    once.status = kScheduleCancel;
    once.SetFileName("Film");
    once.dvbChannel = g_ScheduleChannelLists.dvb[1];
    ScheduleRecord weekly;
    // A Sunday long past. The table has to work out the coming Sunday from it and cannot show the
    // stored date.
    weekly.startTime = static_cast<std::int32_t>(ZoneinfoEpoch(kBerlin, "2024-01-07 21:00:00"));
    weekly.durationMinutes = 30;
    weekly.weekdayMask = 1 << 1;
    weekly.sourceType = 1;
    weekly.analogChannel.SetChannelName("ARD");
    weekly.SetFileName("Sonntag");
    // These go into the committed list. The page edits a working copy, which the test relies on
    // further down when it deletes a row.
    g_ScheduleList.Add(once);
    g_ScheduleList.Add(weekly);
    ASSERT_EQ(g_ScheduleList.SaveToFile(), S_OK);

    CPropertySheet sheet("Setting");
    CScheduleDlg page;
    sheet.AddPage(&page);
    // DoModal does not return until the sheet closes, so the body has to be started from a timer
    // set up beforehand. It runs once, as soon as the page is visible.
    auto poll = [&](const std::function<void()>& body) {
        auto* timer = new QTimer;
        timer->setInterval(5);
        // The body is captured by value because the timer fires after this helper has returned.
        // The page is captured by reference and outlives the modal loop.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, &page, body] {
            if (!page.m_hWnd || !page.IsWindowVisible())
                return;
            // Stopped before the body runs, because pressing buttons can process events and would
            // let the timer start the body a second time. It is freed with deleteLater since this
            // code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            body();
        });
        timer->start();
    };
    poll([&] {
        EXPECT_EQ(Column(page.m_ScheduleList, kStatusColumn), (std::vector<std::string>{"Cancel", "Ready"}));
        EXPECT_EQ(Column(page.m_ScheduleList, kProgramColumn), (std::vector<std::string>{"Pravix One", "ARD"}));
        EXPECT_EQ(page.m_ScheduleList.GetItemText(0, kRecordTimeColumn), "2030/03/07-20:05:00");
        const std::string weeklyShown = page.m_ScheduleList.GetItemText(1, kRecordTimeColumn);
        // The first ten characters are the date, which depends on the day the test runs, so just
        // the time of day is compared.
        EXPECT_EQ(weeklyShown.substr(10), "-21:00:00") << "a weekly entry shows its next start";
        EXPECT_EQ(Column(page.m_ScheduleList, kDurationColumn), (std::vector<std::string>{"90", "30"}));
        EXPECT_EQ(page.m_ScheduleList.GetNextItem(-1, LVNI_SELECTED), 0);
        EXPECT_FALSE(page.IsDlgButtonChecked(IDC_SCHEDULE_POWER_ON));
        EXPECT_TRUE(page.IsDlgButtonChecked(IDC_SCHEDULE_POWER_OFF));

        // Edit and Delete want one row.
        page.m_ScheduleList.SetItemState(-1, 0, LVIS_SELECTED);
        script::ClearMessageBoxLog();
        Press(page, IDC_SCHEDULE_EDIT);
        Press(page, IDC_SCHEDULE_DELETE);
        // One box from each button, and neither of them changed the table.
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please Chose One Schedule!!!", "Please Chose One Schedule!!!"}));

        // Deleting the last row selects the one before it.
        page.m_ScheduleList.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        Press(page, IDC_SCHEDULE_DELETE);
        EXPECT_EQ(page.m_ScheduleList.GetItemCount(), 1);
        // Row 1 was deleted and no row took its place, so the selection falls back to row 0.
        EXPECT_EQ(page.m_ScheduleList.GetNextItem(-1, LVNI_SELECTED), 0);
        EXPECT_EQ(g_ScheduleList.GetSize(), 2) << "the committed list waits for Apply";
        // With the power-off box still checked, the value to be stored becomes 0x2 + 0x1 = 0x3.
        page.CheckDlgButton(IDC_SCHEDULE_POWER_ON, BST_CHECKED);
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    ASSERT_EQ(g_ScheduleList.GetSize(), 1);
    // A fresh list read from the file, so the check does not depend on what the global list holds
    // in memory.
    CScheduleList onDisk;
    ASSERT_EQ(onDisk.Load(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);
    ASSERT_EQ(onDisk.GetSize(), 1);
    EXPECT_EQ(onDisk.GetAt(0).FileName(), "Film");
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "SchedulePower"), DWORD(0x3));
}

// The table and OK are checked on a board without the power hardware, where the stored power
// setting must not be created.
TEST_F(ScheduleDialogs, WithoutThePowerHardwareTheBoxesAreHiddenAndTheSettingUntouched)
{
    g_bRemotePowerBoard = false;
    CPropertySheet sheet("Setting");
    CScheduleDlg page;
    sheet.AddPage(&page);
    int listHeight = 0;
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The timer pointer is captured by value and the rest by reference. The locals stay alive
    // because DoModal below runs in the same scope.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        if (!page.m_hWnd || !page.IsWindowVisible())
            return;
        timer->stop();
        timer->deleteLater();
        EXPECT_FALSE(page.GetDlgItem(IDC_SCHEDULE_POWER_ON)->IsWindowVisible());
        EXPECT_FALSE(page.GetDlgItem(IDC_SCHEDULE_POWER_OFF)->IsWindowVisible());
        CRect list;
        page.m_ScheduleList.GetWindowRect(&list);
        // Kept for later, because the window can be measured just while the sheet is open.
        listHeight = list.Height();
        EXPECT_FALSE(page.GetDlgItem(IDC_SCHEDULE_EDIT)->IsWindowEnabled()) << "an empty table";
        // Marks the page as changed, so that OK really applies it. Otherwise the missing registry
        // value at the end would prove nothing.
        page.SetModified(TRUE);
        sheet.PressButton(PSBTN_OK);
    });
    timer->start();
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The table takes over the room of the hidden boxes, so it is 45 higher than its usual 180.
    EXPECT_EQ(listHeight, 180 + 45);
    EXPECT_FALSE(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "SchedulePower"));
}
