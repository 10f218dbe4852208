// Combo boxes, report lists, edits, buttons, progress bars, sliders, spin controls, menus and
// tooltips, driven as the user and the program drive them.
#include "platform/ui/Controls.h"
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/UiTesting.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSlider>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace platform::ui;
namespace script = platform::ui::testing;

namespace {

// A visible parent that notes every WM_COMMAND, WM_NOTIFY and scroll message it receives.
class Parent : public CWnd {
public:
    // One received message, flattened so that a single list keeps them all in order. `item`
    // depends on the kind: a row for list notices, hour * 100 + minute for the time picker, the
    // position for scroll messages, and -1 where there is none.
    struct Notice {
        UINT message;
        UINT code;
        UINT id;
        int item = -1;
        int subItem = 0;
        UINT oldState = 0;
        UINT newState = 0;
        std::string text;
        // Tells a null text pointer from an empty text, which both leave `text` empty.
        bool textNull = false;
    };
    std::vector<Notice> notices;
    // The answer given to each WM_NOTIFY as long as `onNotify` is empty. Setting it to TRUE is how
    // the spin test refuses a step.
    LRESULT notifyResult = 0;
    std::function<LRESULT(NMHDR*)> onNotify;

    // A constructor cannot use ASSERT, since that returns from the function, so a failed creation
    // is only recorded here.
    Parent() { EXPECT_TRUE(CreateEx(0, nullptr, "Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 640, 480}, nullptr, 0)); }

    // Keeps arrival order and repeats, so a test can compare the whole sequence and not just
    // whether a code occurred.
    std::vector<UINT> Codes(UINT message) const
    {
        std::vector<UINT> codes;
        for (const Notice& n : notices)
            if (n.message == message)
                codes.push_back(n.code);
        return codes;
    }
    // Searches from the newest entry back and returns null if the code never came. It compares the
    // code alone, not the kind of message. The pointer goes into `notices`, so it must not be used
    // after a further message has been noted.
    const Notice* Last(UINT code) const
    {
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // A command packs the notification code in the high word and the control id in the low
        // word. It is noted before the base class gets to handle it.
        notices.push_back({WM_COMMAND, HIWORD(wParam), LOWORD(wParam)});
        return CWnd::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override
    {
        // Every notification structure begins with an NMHDR, so its code can be read first and
        // then decides which larger structure the pointer may be cast to.
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        Notice n{WM_NOTIFY, header->code, UINT(header->idFrom)};
        if (header->code == LVN_ITEMCHANGED || header->code == LVN_COLUMNCLICK) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
            n.item = lv->iItem;
            n.subItem = lv->iSubItem;
            n.oldState = lv->uOldState;
            n.newState = lv->uNewState;
        } else if (header->code == NM_CLICK || header->code == NM_DBLCLK || header->code == NM_RCLICK) {
            auto* act = reinterpret_cast<NMITEMACTIVATE*>(lParam);
            n.item = act->iItem;
            n.subItem = act->iSubItem;
        } else if (header->code == DTN_DATETIMECHANGE) {
            auto* change = reinterpret_cast<NMDATETIMECHANGE*>(lParam);
            // Packs the time into one number: 21:15 becomes 21 * 100 + 15 = 2115.
            n.item = change->st.wHour * 100 + change->st.wMinute;
        } else if (header->code == LVN_BEGINLABELEDIT || header->code == LVN_ENDLABELEDIT) {
            auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
            n.item = info->item.iItem;
            n.textNull = info->item.pszText == nullptr;
            n.text = info->item.pszText ? info->item.pszText : "";
        }
        // Noted before the answer is worked out, so a refused notification is in the list as well.
        notices.push_back(n);
        *result = onNotify ? onNotify(header) : notifyResult;
        // TRUE marks the notification as handled, so the value in `*result` counts as the answer.
        return TRUE;
    }
    void OnHScroll(UINT code, UINT position, CWnd* bar) override
    {
        // A scroll message without a control, from a window's own scroll bar, is noted under id 0.
        notices.push_back({WM_HSCROLL, code, UINT(bar ? bar->GetDlgCtrlID() : 0), int(position)});
    }
    void OnVScroll(UINT code, UINT position, CWnd* bar) override
    {
        notices.push_back({WM_VSCROLL, code, UINT(bar ? bar->GetDlgCtrlID() : 0), int(position)});
    }
};

QPoint CenterOf(const CRect& r)
{
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The same centre as CenterOf, as the CPoint that the control's own hit tests take. CenterOf gives
// the QPoint for simulated mouse events.
CPoint Mid(const CRect& r)
{
    return r.CenterPoint();
}

// ---- Combo box ------------------------------------------------------------------------------

TEST(ComboBox, InsertsAtIndexKeepsItemDataAndSearchesCaseInsensitively)
{
    Parent parent;
    CComboBox combo;
    // The height asked for is 168 - 35 = 133. It covers the closed box together with its list, so
    // the closed window must come out smaller and the dropped rectangle exactly that high.
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, RECT{430, 35, 632, 168}, &parent, 1179));
    CRect closed;
    combo.GetWindowRect(&closed);
    CRect dropped;
    combo.GetDroppedControlRect(&dropped);
    EXPECT_LT(closed.Height(), 133) << "the template height includes the drop-down list";
    EXPECT_EQ(dropped.Height(), 133);

    // The list grows as B (CA); then A (Free), B (CA); then -1 appends B Radio at index 2; then A
    // (CA) goes in at 1 and pushes both B entries down. Index 9 lies past the end and adds
    // nothing, so four entries remain.
    EXPECT_EQ(combo.InsertString(0, "Pravix SAT B (CA)"), 0);
    EXPECT_EQ(combo.InsertString(0, "Pravix SAT A (Free)"), 0);
    EXPECT_EQ(combo.InsertString(-1, "Pravix SAT B Radio"), 2);
    EXPECT_EQ(combo.InsertString(1, "Pravix SAT A (CA)"), 1);
    EXPECT_EQ(combo.InsertString(9, "past the end"), CB_ERR);
    EXPECT_EQ(combo.GetCount(), 4);
    EXPECT_EQ(combo.GetLBText(1), "Pravix SAT A (CA)");
    // "Pravix SAT B Radio" has 18 characters. Index 4 equals the count and is thus the first
    // invalid one.
    EXPECT_EQ(combo.GetLBTextLen(3), 18);
    EXPECT_EQ(combo.GetLBTextLen(4), CB_ERR);

    // Uses the upper 32 bits as well, so item data cut down to an int would not compare equal.
    const DWORD_PTR big = DWORD_PTR(0xFEDCBA9876543210ull);
    EXPECT_NE(combo.SetItemData(2, big), CB_ERR);
    EXPECT_EQ(combo.GetItemData(2), big);
    // The return type is unsigned, so the error value has to be cast the same way before
    // comparing.
    EXPECT_EQ(combo.GetItemData(7), DWORD_PTR(CB_ERR));

    struct Search {
        int after;
        const char* text;
        int found;
    };
    // The search matches a prefix and starts behind `after`, with -1 meaning from the top.
    // Starting behind 2 finds 3, while starting behind 3, the last entry, wraps round to 0.
    for (const Search& s : {Search{-1, "pravix sat b", 2}, Search{2, "PRAVIX SAT", 3}, Search{3, "pravix", 0}, Search{-1, "dvb", CB_ERR}})
        EXPECT_EQ(combo.FindString(s.after, s.text), s.found) << s.text << " after " << s.after;
    EXPECT_EQ(combo.FindStringExact(-1, "pravix sat a (ca)"), 1);
    // This text is only a prefix of entries 0 and 1, so the exact search must not accept it.
    EXPECT_EQ(combo.FindStringExact(-1, "pravix sat a"), CB_ERR);

    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.SelectString(-1, "pravix sat b r"), 3);
    EXPECT_EQ(combo.GetCurSel(), 3);
    EXPECT_EQ(combo.SelectString(-1, "terrestrial"), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), 3) << "a failed search keeps the selection";
    // The same search by raw message, with the text pointer in lParam, must reach the same code as
    // the method.
    EXPECT_EQ(combo.SendMessage(CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("PRAVIX SAT A (F")), 0);
    // Clearing the selection with -1 also returns CB_ERR, so here that value does not mean that
    // the call failed.
    EXPECT_EQ(combo.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_TRUE(parent.Codes(WM_COMMAND).empty()) << "selection from code sends no CBN_SELCHANGE";
}

TEST(ComboBox, UserChoiceSendsSelChangeAndSortedListsSort)
{
    Parent parent;
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, RECT{10, 10, 200, 150}, &parent, 1176));
    for (const char* group : {"Hotbird", "Astra", "Eutelsat"})
        combo.AddString(group);
    // Added as Hotbird, Astra, Eutelsat and sorted to Astra, Eutelsat, Hotbird. The selection made
    // by index below refers to the sorted order.
    EXPECT_EQ(combo.GetLBText(0), "Astra");
    EXPECT_EQ(combo.GetLBText(2), "Hotbird");
    combo.SetCurSel(0);
    combo.SetFocus();
    // The key moves from index 0 to 1, the way a user would, and this must notify the parent
    // although SetCurSel did not.
    QTest::keyClick(combo.GetWidget(), Qt::Key_Down);
    EXPECT_EQ(combo.GetCurSel(), 1);
    const auto codes = parent.Codes(WM_COMMAND);
    // Only presence is checked, since other command codes may stand around this one.
    EXPECT_NE(std::find(codes.begin(), codes.end(), CBN_SELCHANGE), codes.end());
    EXPECT_EQ(parent.Last(CBN_SELCHANGE)->id, 1176u);
}

// ---- List box and date-time picker ------------------------------------------------------------

TEST(ListBox, MultipleSelectionTogglesByClickAndNotifiesOnlyTheUsersChanges)
{
    Parent parent;
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_MULTIPLESEL, RECT{10, 10, 200, 200}, &parent, 1152));
    for (const char* day : {"One time", "Sunday", "Monday", "Tuesday"})
        list.AddString(day);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetText(2), "Monday");
    EXPECT_EQ(list.GetText(9), "");
    // The Qt widget is needed for the place of each item on screen, which the clicks below aim at.
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    ASSERT_NE(widget, nullptr);
    // Clicks the centre of an item without a modifier key: in this kind of list a plain click has
    // to toggle.
    auto click = [&](int item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, modifiers, widget->visualItemRect(widget->item(item)).center());
        uitest::Drain();
    };

    // Code changes the selection silently.
    list.SetSel(1, TRUE);
    list.SetSel(3, TRUE);
    EXPECT_TRUE(parent.Codes(WM_COMMAND).empty());
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.GetSelCount(), 2);
    // Selecting from code sets no anchor, so there is none before the first click.
    EXPECT_EQ(list.GetAnchorIndex(), LB_ERR);

    // Each click toggles its item and makes it the anchor; the parent hears of it.
    click(2);
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetAnchorIndex(), 2);
    click(1);
    // Item 1 was selected, so this click takes it out of {1, 2, 3}. It still becomes the anchor,
    // which need not be a selected item.
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{2, 3}));
    EXPECT_EQ(list.GetAnchorIndex(), 1);
    // Exactly one notice for each of the two clicks. The SetSel calls before them must have left
    // no trace.
    EXPECT_EQ(parent.Codes(WM_COMMAND), (std::vector<UINT>{LBN_SELCHANGE, LBN_SELCHANGE}));
    EXPECT_EQ(parent.Last(LBN_SELCHANGE)->id, 1152u);

    // Index -1 addresses all items at once, so this clears the whole selection.
    list.SetSel(-1, FALSE);
    EXPECT_TRUE(list.GetSelItems().empty());
    EXPECT_EQ(list.GetSel(0), 0);
    // An index past the end gives LB_ERR, which a caller can tell from the 0 of an unselected
    // item.
    EXPECT_EQ(list.GetSel(7), LB_ERR);
    EXPECT_EQ(list.SetCurSel(0), LB_ERR) << "a multiple-selection list has no single selection";
    list.DeleteString(3);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAnchorIndex(), LB_ERR);
}

TEST(ListBox, SingleSelectionListsKeepOneItem)
{
    Parent parent;
    CListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT, RECT{10, 10, 200, 200}, &parent, 7));
    for (const char* name : {"b", "c", "a"})
        list.AddString(name);
    // LBS_SORT puts "b", "c", "a" in the order a, b, c, so index 2 below is "c".
    EXPECT_EQ(list.GetText(0), "a");
    EXPECT_EQ(list.SetCurSel(2), 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.SetCurSel(-1), LB_ERR);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    // SetSel and GetSelCount belong to multiple-selection lists. Here both return LB_ERR even
    // though item 1 exists.
    EXPECT_EQ(list.SetSel(1, TRUE), LB_ERR);
    EXPECT_EQ(list.GetSelCount(), LB_ERR);
}

TEST(DateTimePicker, HoldsADateOrATimeAndTellsTheParentWhatTheUserChanged)
{
    Parent parent;
    CDateTimeCtrl date;
    CDateTimeCtrl time;
    ASSERT_TRUE(date.Create(WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT, RECT{10, 10, 200, 34}, &parent, 1213));
    ASSERT_TRUE(time.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, RECT{10, 40, 200, 64}, &parent, 1214));
    platform::SYSTEMTIME t;
    t.wYear = 2030;
    t.wMonth = 5;
    t.wDay = 6;
    t.wHour = 20;
    t.wMinute = 15;
    t.wSecond = 30;
    // Both pickers get the same full date and time, and each shows only the part its style asks
    // for.
    ASSERT_TRUE(time.SetTime(&t));
    ASSERT_TRUE(date.SetTime(&t));
    EXPECT_TRUE(parent.Codes(WM_NOTIFY).empty()) << "values set from code do not notify";
    platform::SYSTEMTIME read;
    ASSERT_EQ(date.GetTime(&read), GDT_VALID);
    EXPECT_EQ(read.wYear, 2030);
    EXPECT_EQ(read.wMonth, 5);
    EXPECT_EQ(read.wDay, 6);
    // Days count from Sunday as 0. The test never set this field, so the control has to work it
    // out from the date.
    EXPECT_EQ(read.wDayOfWeek, 1) << "a Monday";
    EXPECT_EQ(qobject_cast<QDateTimeEdit*>(date.GetWidget())->text().toStdString(), "2030/05/06");
    EXPECT_EQ(qobject_cast<QDateTimeEdit*>(time.GetWidget())->text().toStdString(), "20:15:30");

    // The user steps the hour up.
    auto* editor = qobject_cast<QDateTimeEdit*>(time.GetWidget());
    editor->setFocus();
    // The Up key steps the current section, so the hour has to be chosen first or another part
    // would change.
    editor->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(editor, Qt::Key_Up);
    uitest::Drain();
    ASSERT_EQ(time.GetTime(&read), GDT_VALID);
    EXPECT_EQ(read.wHour, 21);
    ASSERT_NE(parent.Last(DTN_DATETIMECHANGE), nullptr);
    EXPECT_EQ(parent.Last(DTN_DATETIMECHANGE)->id, 1214u);
    // The notice carries the new time itself: hour 21 and the untouched minute 15 give 2115.
    EXPECT_EQ(parent.Last(DTN_DATETIMECHANGE)->item, 2115);

    // The range bounds what can be set.
    platform::SYSTEMTIME last = t;
    last.wYear = 2037;
    last.wMonth = 12;
    last.wDay = 31;
    // Null stands for no lower bound; only the end of 2037 is given.
    date.SetRange(nullptr, &last);
    platform::SYSTEMTIME beyond = t;
    beyond.wYear = 2040;
    date.SetTime(&beyond);
    ASSERT_EQ(date.GetTime(&read), GDT_VALID);
    // The year 2037 shows that the late date was pulled back to the bound. Had it been refused,
    // the earlier 2030 would still be there.
    EXPECT_EQ(read.wYear, 2037);
    // Without a place to store the time the call reports an error instead of writing.
    EXPECT_EQ(date.GetTime(nullptr), GDT_ERROR);
}

TEST(ComboBox, EditableComboLimitsItsText)
{
    Parent parent;
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, RECT{10, 10, 200, 150}, &parent, 1322));
    combo.LimitText(4);
    combo.SetFocus();
    // The typing goes to the inner line edit of the Qt combo box. Of the six characters only the
    // first four fit the limit.
    QTest::keyClicks(qobject_cast<QComboBox*>(combo.GetWidget())->lineEdit(), "4095MB");
    EXPECT_EQ(combo.GetWindowText(), "4095");
}

// ---- Report list ----------------------------------------------------------------------------

struct ListFixture {
    // Declared before `list`, so the list is destroyed first and its parent is still there at that
    // moment.
    Parent parent;
    CListCtrl list;

    // Builds the list most report tests start from. Row i holds "Service i", 11000 + i and i as
    // texts and 1000 + i as item data, so a mixed-up row or column shows in the value read back. A
    // test passes its own style or row count where it matters.
    explicit ListFixture(DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER, int rows = 6)
    {
        // The control is 400 wide but its columns take only 200, which leaves an empty area to the
        // right for hit tests that must miss.
        EXPECT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | style, RECT{10, 10, 410, 210}, &parent, 1152));
        list.InsertColumn(0, "Service Name", LVCFMT_LEFT, 100);
        list.InsertColumn(1, "Frequency", LVCFMT_LEFT, 100);
        // A column of width 0 is invisible but still holds text, so it can carry a value along
        // with its row.
        list.InsertColumn(2, "", LVCFMT_LEFT, 0);
        for (int i = 0; i < rows; ++i) {
            const int row = list.InsertItem(i, ("Service " + std::to_string(i)).c_str());
            list.SetItemText(row, 1, std::to_string(11000 + i).c_str());
            list.SetItemText(row, 2, std::to_string(i).c_str());
            list.SetItemData(row, DWORD_PTR(1000 + i));
        }
        uitest::Drain();
    }
    // Simulated mouse events have to go to the viewport, because that is the widget in a Qt scroll
    // area that receives them.
    QWidget* Viewport() { return qobject_cast<QTableWidget*>(list.GetWidget())->viewport(); }
    // A client point of the list as a point of its viewport.
    QPoint ToViewport(QPoint client)
    {
        // Goes from client to widget coordinates by adding the frame, then to the viewport by
        // taking off its position. Say the frame is 1 wide and the viewport sits at (1, 25) under
        // a header: client (20, 30) becomes (20 + 1 - 1, 30 + 1 - 25) = (20, 6).
        return client + qobject_cast<QTableWidget*>(list.GetWidget())->contentsRect().topLeft() - Viewport()->pos();
    }
};

TEST(ListCtrl, ColumnsIncludingHiddenOnesHoldTextAndItemData)
{
    ListFixture f;
    EXPECT_EQ(f.list.GetHeaderCtrl()->GetItemCount(), 3);
    EXPECT_EQ(f.list.GetColumnWidth(0), 100);
    EXPECT_EQ(f.list.GetColumnWidth(2), 0);
    EXPECT_EQ(f.list.GetItemText(4, 2), "4") << "a zero-width column still holds its text";
    EXPECT_EQ(f.list.GetItemData(3), DWORD_PTR(1003));
    // A list view takes an index past the end as an append and returns the real row, 6, where the
    // combo box refuses it.
    EXPECT_EQ(f.list.InsertItem(99, "Appended"), 6);
    EXPECT_EQ(f.list.GetItemText(6, 0), "Appended");
    EXPECT_EQ(f.list.GetItemText(6, 1), "");
    EXPECT_TRUE(f.list.DeleteItem(0));
    // Row 1 has moved up to index 0 and brought its item data, 1001, along.
    EXPECT_EQ(f.list.GetItemData(0), DWORD_PTR(1001));
    EXPECT_TRUE(f.list.DeleteAllItems());
    EXPECT_EQ(f.list.GetItemCount(), 0);
    const auto codes = f.parent.Codes(WM_NOTIFY);
    EXPECT_NE(std::find(codes.begin(), codes.end(), LVN_DELETEALLITEMS), codes.end());
}

TEST(ListCtrl, ColoursShowInThePaintedList)
{
    // Two rows and no header leave the lower part of the control empty, where nothing but the
    // background is painted.
    ListFixture f(LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, 2);
    f.list.SetBkColor(RGB(116, 116, 116));
    f.list.SetTextBkColor(RGB(116, 116, 116));
    f.list.SetTextColor(RGB(255, 255, 255));
    EXPECT_EQ(f.list.GetBkColor(), RGB(116, 116, 116));
    EXPECT_EQ(f.list.GetTextColor(), RGB(255, 255, 255));
    CRect client;
    f.list.GetClientRect(&client);
    // Grabbing the widget runs its painting, so the check covers what appears and not only what
    // the getters return.
    const QImage shot = f.list.GetWidget()->grab().toImage();
    // Below the two rows the list shows its background.
    const QColor below = shot.pixelColor(client.Width() / 2, client.Height() - 5);
    EXPECT_EQ(below, QColor(116, 116, 116));
}

TEST(ListCtrl, SelectionFocusAndSelectionMarkAreSeparate)
{
    ListFixture f;
    // The third argument is the mask of the bits to change, the second their new values.
    EXPECT_TRUE(f.list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(f.list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(f.list.GetNextItem(-1, LVNI_FOCUSED), 2);
    EXPECT_EQ(f.list.GetSelectionMark(), -1) << "SetItemState leaves the selection mark";
    // Returns the previous mark, which is still -1 here.
    EXPECT_EQ(f.list.SetSelectionMark(2), -1);
    EXPECT_EQ(f.list.GetSelectionMark(), 2);
    // In a single-selection list selecting another row drops the first.
    f.list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(f.list.GetSelectedCount(), 1u);
    // Row 4 was changed with the selection bit alone in the mask, so the focus stays on row 2
    // while its selection goes.
    EXPECT_EQ(f.list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_FOCUSED);
    POSITION pos = f.list.GetFirstSelectedItemPosition();
    // Returns the row at `pos` and moves `pos` on. With a single selected row it is null straight
    // afterwards, which ends a loop over the selection.
    EXPECT_EQ(f.list.GetNextSelectedItem(pos), 4);
    EXPECT_EQ(pos, nullptr);

    std::vector<std::pair<int, UINT>> changes;
    for (const auto& n : f.parent.notices)
        if (n.code == LVN_ITEMCHANGED)
            changes.emplace_back(n.item, n.newState);
    // Row 2 got selection and focus in one call, yet a notice with the selection bit alone is
    // expected: each of the two states is reported separately.
    EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<int, UINT>(2, LVIS_SELECTED)), changes.end());
    EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<int, UINT>(4, LVIS_SELECTED)), changes.end());
}

TEST(ListCtrl, ClicksNotifyTheParentWithRowAndColumnAndMoveTheMark)
{
    ListFixture f;
    CRect cell;
    // The rectangle is in client coordinates of the list, so each click on it goes through
    // ToViewport first.
    ASSERT_TRUE(f.list.GetSubItemRect(3, 1, LVIR_LABEL, &cell));
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.ToViewport(CenterOf(cell)));
    const auto* click = f.parent.Last(NM_CLICK);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->item, 3);
    EXPECT_EQ(click->subItem, 1);
    EXPECT_EQ(click->id, 1152u);
    EXPECT_EQ(f.list.GetNextItem(-1, LVNI_SELECTED), 3);
    // Unlike SetItemState, a click by the user also moves the selection mark.
    EXPECT_EQ(f.list.GetSelectionMark(), 3);

    QTest::mouseClick(f.Viewport(), Qt::RightButton, Qt::NoModifier, f.ToViewport(CenterOf(cell)));
    ASSERT_NE(f.parent.Last(NM_RCLICK), nullptr);
    EXPECT_EQ(f.parent.Last(NM_RCLICK)->item, 3);
    // The right-click menu checks the cursor against the label: the cursor is where the click was.
    CPoint cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    f.list.ScreenToClient(&cursor);
    EXPECT_EQ(cursor, cell.CenterPoint());
    QTest::mouseDClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.ToViewport(CenterOf(cell)));
    ASSERT_NE(f.parent.Last(NM_DBLCLK), nullptr);

    // Below the last row: the click reports no row.
    CRect client;
    f.list.GetClientRect(&client);
    // Six rows do not fill the 200 pixels of height, so a point 3 pixels above the bottom lies
    // below the last one.
    QTest::mouseClick(f.Viewport(), Qt::LeftButton, Qt::NoModifier, f.ToViewport(QPoint(20, client.bottom - 3)));
    // The earlier click reported row 3, so -1 also proves that this click sent a notice of its
    // own.
    EXPECT_EQ(f.parent.Last(NM_CLICK)->item, -1);
}

TEST(ListCtrl, ItemAndLabelRectanglesHitTestsAndEnsureVisible)
{
    // A hundred rows are far more than fit, so EnsureVisible really has to scroll.
    ListFixture f(LVS_REPORT | LVS_SINGLESEL, 100);
    CRect bounds;
    CRect label;
    ASSERT_TRUE(f.list.GetItemRect(5, &bounds, LVIR_BOUNDS));
    ASSERT_TRUE(f.list.GetItemRect(5, &label, LVIR_LABEL));
    EXPECT_EQ(bounds.Width(), 200) << "all columns, the hidden one included";
    EXPECT_EQ(label.Width(), 100);
    EXPECT_EQ(label.top, bounds.top);
    UINT flags = 0;
    EXPECT_EQ(f.list.HitTest(Mid(label), &flags), 5);
    EXPECT_EQ(flags, LVHT_ONITEMLABEL);
    // The row itself ends at the last column. A point 20 pixels further right is still inside the
    // control but hits no row.
    EXPECT_EQ(f.list.HitTest(CPoint(bounds.right + 20, label.top + 2), &flags), -1);
    LVHITTESTINFO info;
    info.pt = CPoint(label.right + 10, label.top + 2);
    // Takes the whole row into account and fills in the column: 10 pixels right of the label lies
    // column 1.
    EXPECT_EQ(f.list.SubItemHitTest(&info), 5);
    EXPECT_EQ(info.iSubItem, 1);

    EXPECT_TRUE(f.list.EnsureVisible(80, FALSE));
    const int top = f.list.GetTopIndex();
    EXPECT_LE(top, 80);
    // The row must be among those of the current page, from the top row up to but not including
    // top + page size. The rectangle checks below make sure in pixels that it is not cut off.
    EXPECT_LT(80, top + f.list.GetCountPerPage());
    CRect row80;
    f.list.GetItemRect(80, &row80, LVIR_BOUNDS);
    CRect client;
    f.list.GetClientRect(&client);
    EXPECT_GE(row80.top, 0);
    EXPECT_LE(row80.bottom, client.bottom);
    EXPECT_TRUE(f.list.EnsureVisible(0, FALSE));
    EXPECT_EQ(f.list.GetTopIndex(), 0);
}

TEST(ListCtrl, ItsOwnScrollBarsReportToTheList)
{
    // Notes the scroll codes the list gets for its own bar, then passes them on so that the base
    // class behaviour stays in place. A null `bar` tells them from the messages of a separate
    // scroll bar control.
    class ScrollingList : public CListCtrl {
    public:
        std::vector<UINT> codes;

    protected:
        void OnVScroll(UINT code, UINT position, CWnd* bar) override
        {
            EXPECT_EQ(bar, nullptr) << "the list's own scroll bar";
            codes.push_back(code);
            CListCtrl::OnVScroll(code, position, bar);
        }
    };
    Parent parent;
    ScrollingList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{10, 10, 210, 110}, &parent, 1152));
    list.InsertColumn(0, "Service Name", LVCFMT_LEFT, 150);
    // Fifty rows in a control 100 pixels high, so there is something to scroll.
    for (int i = 0; i < 50; ++i)
        list.InsertItem(i, "row");
    uitest::Drain();
    // Has the effect of one click on the lower arrow: a single SB_LINEDOWN, and the top row goes
    // from 0 to 1.
    qobject_cast<QTableWidget*>(list.GetWidget())->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(list.codes, (std::vector<UINT>{SB_LINEDOWN}));
    EXPECT_EQ(list.GetTopIndex(), 1);
}

TEST(ListCtrl, CheckBoxesNotifyStateImageChanges)
{
    ListFixture f(LVS_REPORT | LVS_SINGLESEL, 3);
    f.list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_FALSE(f.list.GetCheck(1));
    // Filling the list and turning on the check boxes may have sent notices of their own, which
    // must not be taken for the one looked for below.
    f.parent.notices.clear();
    f.list.SetCheck(1, TRUE);
    EXPECT_TRUE(f.list.GetCheck(1));
    const auto* change = f.parent.Last(LVN_ITEMCHANGED);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->item, 1);
    // The check mark is kept as a state image index in bits 12 and up, 1 for unchecked and 2 for
    // checked. Ticking the box therefore goes from 0x1000 to 0x2000.
    EXPECT_EQ(change->oldState, INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(change->newState, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(f.list.GetExtendedStyle() & LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
}

TEST(ListCtrl, ColumnHeaderClickReportsTheColumn)
{
    ListFixture f;
    auto* table = qobject_cast<QTableWidget*>(f.list.GetWidget());
    QHeaderView* header = table->horizontalHeader();
    // The header has a viewport of its own. The point lies 10 pixels into the second column,
    // wherever that begins.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(header->sectionViewportPosition(1) + 10, 5));
    const auto* click = f.parent.Last(LVN_COLUMNCLICK);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->subItem, 1);
}

// A dialog that holds the main window's channel list, for label editing (Enter must not end it).
const DialogTemplate& ListDialogTemplate()
{
    // Static, because a reference to it is returned. The list allows label editing, and the
    // default OK button is what Enter would press if the key got past the editor.
    static const DialogTemplate t = {"List", 300, 200, DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0,
                                     {dlg::ListView(1195, 5, 5, 290, 150, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_EDITLABELS),
                                      dlg::DefPushButton("OK", IDOK, 210, 165, 80, 24)}};
    return t;
}

// Runs a test script inside a modal dialog. The script has to be set before DoModal and has to
// call EndDialog, since DoModal does not return before that.
class ListDialog : public CDialog {
public:
    ListDialog() : CDialog(ListDialogTemplate()) {}
    CListCtrl list;
    // One entry for each finished edit, with "<cancelled>" where the notification brought no text.
    std::vector<std::string> ends;
    bool beganEdit = false;
    std::function<void(ListDialog&)> script;
    // The answer to LVN_ENDLABELEDIT: TRUE lets the list take over the new text.
    LRESULT keep = TRUE;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1195, list); }
    BOOL OnInitDialog() override
    {
        // The base class goes first, because its data exchange ties `list` to the control. The
        // columns and rows below need that.
        CDialog::OnInitDialog();
        list.InsertColumn(0, "", LVCFMT_LEFT, 198);
        list.InsertColumn(1, "", LVCFMT_LEFT, 0);
        list.InsertItem(0, "Explorer...");
        list.InsertItem(1, "rec001.mpg");
        ShowWindow(SW_SHOW);
        // FALSE allows the edit to begin; for this notification TRUE would forbid it.
        MapNotify(LVN_BEGINLABELEDIT, 1195, [this](NMHDR*, LRESULT* r) {
            beganEdit = true;
            *r = FALSE;
        });
        MapNotify(LVN_ENDLABELEDIT, 1195, [this](NMHDR* h, LRESULT* r) {
            auto* info = reinterpret_cast<NMLVDISPINFO*>(h);
            ends.push_back(info->item.pszText ? info->item.pszText : "<cancelled>");
            *r = keep;
        });
        // Queued instead of called, so the script starts from the event loop once this function
        // has returned and the dialog is running.
        QTimer::singleShot(0, [this] { script(*this); });
        return TRUE;
    }
};

TEST(ListCtrl, LabelEditingReportsTheNewTextAndEnterStaysInTheEditor)
{
    ListDialog dialog;
    dialog.script = [](ListDialog& d) {
        CEdit* edit = d.list.EditLabel(1);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(d.beganEdit);
        EXPECT_EQ(d.list.GetEditControl(), edit);
        EXPECT_EQ(edit->GetWindowText(), "rec001.mpg");
        QWidget* editor = edit->GetWidget();
        // Select all first, so that the typed name replaces the old one whatever part of it the
        // editor had selected.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, "news.mpg");
        // Enter ends the edit. The new text is in the list right away and the dialog is still
        // open.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(d.list.GetItemText(1, 0), "news.mpg");
        EXPECT_TRUE(d.IsWindowVisible()) << "Enter in the label editor is not the dialog's OK";

        edit = d.list.EditLabel(1);
        ASSERT_NE(edit, nullptr);
        // Typed and then dropped with Escape, so the row keeps the name from the first edit and
        // the end notification carries a null text.
        QTest::keyClicks(edit->GetWidget(), "x");
        QTest::keyClick(edit->GetWidget(), Qt::Key_Escape);
        EXPECT_EQ(d.list.GetItemText(1, 0), "news.mpg");
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // One entry per edit in order, which also shows that neither edit reported its end twice.
    EXPECT_EQ(dialog.ends, (std::vector<std::string>{"news.mpg", "<cancelled>"}));
}

// ---- Edit, buttons, progress, slider, spin ----------------------------------------------------

TEST(Edit, LimitTextChangeAndFocusNotifications)
{
    // The windows of earlier cases are gone before this one counts focus changes (their
    // going moves the activation, and with it the focus, away and back).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    uitest::Drain();
    Parent parent;
    CEdit first;
    CEdit second;
    ASSERT_TRUE(first.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 200, 34}, &parent, 1303));
    ASSERT_TRUE(second.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 40, 200, 64}, &parent, 1206));
    first.LimitText(4);
    EXPECT_EQ(first.GetLimitText(), 4u);
    first.SetFocus();
    uitest::Drain();
    // The fifth character does not fit the limit of 4, so it is dropped and raises no EN_CHANGE
    // either.
    QTest::keyClicks(first.GetWidget(), "40960");
    EXPECT_EQ(first.GetWindowText(), "4096");
    second.SetFocus();
    uitest::Drain();
    first.SetWindowText("1");

    std::vector<std::pair<UINT, UINT>> firstNotices;
    for (const auto& n : parent.notices)
        if (n.message == WM_COMMAND && n.id == 1303)
            firstNotices.emplace_back(n.code, n.id);
    const auto count = [&](UINT code) { return std::count(firstNotices.begin(), firstNotices.end(), std::pair<UINT, UINT>(code, 1303u)); };
    EXPECT_EQ(count(EN_CHANGE), 5) << "four typed characters and one SetWindowText";
    EXPECT_EQ(count(EN_SETFOCUS), 1);
    // The focus went in once and out once, to the second edit. Setting the text from code
    // afterwards must not move it again.
    EXPECT_EQ(count(EN_KILLFOCUS), 1);
    // From 0 to -1 selects everything, which GetSel gives back as real positions: 0 to 1 for the
    // one character "1".
    first.SetSel(0, -1);
    int start = -1;
    int end = -1;
    first.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
}

// A point on a check or radio box's mark, where a click counts.
QPoint IndicatorOf(CButton& button)
{
    return QPoint(6, button.GetWidget()->height() / 2);
}

TEST(Buttons, RadioGroupsAreExclusiveAndOnlyClicksNotify)
{
    Parent parent;
    CButton a;
    CButton b;
    CButton other;
    CButton check;
    CButton manual;
    // WS_GROUP opens a group that runs up to the next control with that style. The first two radio
    // buttons thus belong together and `other` begins a new group.
    ASSERT_TRUE(a.Create("Mono", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 10, 100, 30}, &parent, 1228));
    ASSERT_TRUE(b.Create("Stereo", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, RECT{10, 30, 100, 50}, &parent, 1229));
    ASSERT_TRUE(other.Create("Auto", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 60, 100, 80}, &parent, 1316));
    ASSERT_TRUE(check.Create("Always on top", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{10, 90, 150, 110}, &parent, 1099));
    ASSERT_TRUE(manual.Create("PAT", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, RECT{10, 120, 150, 140}, &parent, 1159));

    a.SetCheck(BST_CHECKED);
    other.SetCheck(BST_CHECKED);
    EXPECT_TRUE(parent.Codes(WM_COMMAND).empty()) << "BM_SETCHECK does not notify";
    QTest::mouseClick(b.GetWidget(), Qt::LeftButton, Qt::NoModifier, IndicatorOf(b));
    EXPECT_EQ(b.GetCheck(), BST_CHECKED);
    EXPECT_EQ(a.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(other.GetCheck(), BST_CHECKED) << "another group is untouched";
    // Looks for the checked button among the ids 1228 to 1229 and returns its id.
    EXPECT_EQ(parent.GetCheckedRadioButton(1228, 1229), 1229);

    // A click made from code counts as a click: it toggles the automatic box and notifies, in
    // contrast to SetCheck.
    check.Click();
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    QTest::mouseClick(manual.GetWidget(), Qt::LeftButton, Qt::NoModifier, IndicatorOf(manual));
    EXPECT_EQ(manual.GetCheck(), BST_UNCHECKED) << "a plain check box changes only when told";

    std::vector<UINT> clicked;
    for (const auto& n : parent.notices)
        if (n.code == BN_CLICKED)
            clicked.push_back(n.id);
    // One notice per click in the order of the clicks. The plain check box notifies too although
    // its mark did not change, so that the parent can decide.
    EXPECT_EQ(clicked, (std::vector<UINT>{1229, 1099, 1159}));
}

TEST(Progress, PositionsStayInRangeAndStepsWrap)
{
    Parent parent;
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 300, 30}, &parent, 1299));
    bar.SetRange32(0, 350);
    // SetPos returns the position before the call, 0, while the 400 asked for is cut to the upper
    // end of 350.
    EXPECT_EQ(bar.SetPos(400), 0);
    EXPECT_EQ(bar.GetPos(), 350);
    bar.SetRange(0, 100);
    EXPECT_EQ(bar.GetPos(), 100) << "the position follows a smaller range";
    bar.SetPos(95);
    bar.SetStep(10);
    // A step past the end wraps: 95 + 10 = 105 is 5 beyond 100, so the bar stands at 5. The return
    // value is again the old position.
    EXPECT_EQ(bar.StepIt(), 95);
    EXPECT_EQ(bar.GetPos(), 5);
    // An offset is cut off instead of wrapped: 5 - 20 = -15 becomes 0.
    EXPECT_EQ(bar.OffsetPos(-20), 5);
    EXPECT_EQ(bar.GetPos(), 0);
}

TEST(Slider, UserMovesScrollTheParentCodeMovesDoNot)
{
    Parent parent;
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ, RECT{10, 10, 300, 40}, &parent, 4001));
    slider.SetRange(0, 102);
    slider.SetPos(50);
    EXPECT_TRUE(parent.Codes(WM_HSCROLL).empty());
    slider.SetFocus();
    QTest::keyClick(slider.GetWidget(), Qt::Key_Right);
    EXPECT_EQ(slider.GetPos(), 51);
    // One key press makes two messages, the step itself and the end of the tracking. The SetPos
    // above made none.
    EXPECT_EQ(parent.Codes(WM_HSCROLL), (std::vector<UINT>{TB_LINEDOWN, TB_ENDTRACK}));
    // The parent keeps the scroll position in `item`, and it is already the new one.
    EXPECT_EQ(parent.Last(TB_LINEDOWN)->item, 51);
    EXPECT_EQ(parent.Last(TB_LINEDOWN)->id, 4001u);
}

TEST(Spin, ArrowsMoveTheBuddyAndTheParentMayRefuse)
{
    Parent parent;
    CEdit buddy;
    CSpinButtonCtrl spin;
    ASSERT_TRUE(buddy.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 100, 34}, &parent, 1310));
    // UDS_SETBUDDYINT makes the spin write its position into the buddy as text, and UDS_ALIGNRIGHT
    // moves it to the buddy's right edge whatever rectangle is given here.
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, RECT{0, 0, 16, 24}, &parent, 1311));
    spin.SetBuddy(&buddy);
    spin.SetRange(0, 10);
    spin.SetPos(3);
    EXPECT_EQ(buddy.GetWindowText(), "3");
    CRect b;
    CRect s;
    buddy.GetWindowRect(&b);
    spin.GetWindowRect(&s);
    EXPECT_EQ(s.left, b.right) << "the spin sits at its buddy's right edge";

    auto arrows = spin.GetWidget()->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // Picks the button by the arrow it shows, so the order in which Qt returns the two does not
    // matter.
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(spin.GetPos(), 4);
    EXPECT_EQ(buddy.GetWindowText(), "4");
    // An accepted step is also reported to the parent as a scroll message with the new position.
    ASSERT_NE(parent.Last(SB_THUMBPOSITION), nullptr);
    EXPECT_EQ(parent.Last(SB_THUMBPOSITION)->item, 4);

    parent.notifyResult = TRUE;  // refuse UDN_DELTAPOS
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(spin.GetPos(), 4);
    // Text that did not come from the spin: the number in the buddy is what counts, not the 4
    // remembered from the last step.
    buddy.SetWindowText("9");
    EXPECT_EQ(spin.GetPos(), 9) << "the position is read back from the buddy";
}

// ---- Menus and tooltips ----------------------------------------------------------------------

TEST(Menus, PopupMenuReturnsTheChosenCommandAndGreyedItemsCannotBeChosen)
{
    // The queued answers and the log of shown menus are shared state, so leftovers of an earlier
    // test have to go first.
    script::ResetScripts();
    Parent owner;
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 32793, "&Play");
    menu.AppendMenu(MF_STRING | MF_GRAYED, 32795, "&Delete");
    EXPECT_EQ(menu.GetMenuState(32795, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);

    script::QueueMenuAnswer(32795);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, 100, 100, &owner), 0) << "a greyed item cannot be chosen";
    // Returns the state before the change, which is still greyed.
    EXPECT_EQ(menu.EnableMenuItem(32795, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    script::QueueMenuAnswer(32795);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &owner), 32795);

    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND.
    script::QueueMenuAnswer(32793);
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 120, 80, &owner));
    // The command may come after TrackPopupMenu has returned, so the test pumps until the parent
    // has noted it.
    ASSERT_TRUE(uitest::Pump([&] { return !owner.Codes(WM_COMMAND).empty(); }));
    EXPECT_EQ(owner.notices.back().id, 32793u);

    const auto shown = script::ShownMenus();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].items.size(), 2u);
    // The log holds the items as they were when shown: greyed in the first menu, enabled in the
    // second although it is the same CMenu.
    EXPECT_FALSE(shown[0].items[1].enabled);
    EXPECT_TRUE(shown[1].items[1].enabled);
    EXPECT_EQ(shown[2].at.x, 120);
}

TEST(Menus, MenuBarItemsAreGreyedByPositionAndItsCommandsArrive)
{
    Parent window;
    CRect windowBefore;
    CRect clientBefore;
    window.GetWindowRect(&windowBefore);
    window.GetClientRect(&clientBefore);
    CMenu bar;
    CMenu file;
    CMenu view;
    ASSERT_TRUE(bar.CreateMenu());
    file.CreatePopupMenu();
    file.AppendMenu(MF_STRING, 32792, "&Setting");
    view.CreatePopupMenu();
    view.AppendMenu(MF_STRING, 32791, "&Full Screen");
    // Detach hands the menu over to the bar. Without it the local CMenu would still own the handle
    // and destroy it at the end of the test.
    bar.AppendMenu(MF_POPUP, UINT_PTR(file.Detach()), "&Tool");
    bar.AppendMenu(MF_POPUP, UINT_PTR(view.Detach()), "&View");
    ASSERT_TRUE(window.SetMenu(&bar));
    CRect clientAfter;
    window.GetClientRect(&clientAfter);
    EXPECT_LT(clientAfter.Height(), clientBefore.Height()) << "the menu bar takes room from the client area";

    // By position, 1 means the second entry, "&View". A popup entry has no command id to address
    // it by.
    bar.EnableMenuItem(1, MF_BYPOSITION | MF_GRAYED);
    window.DrawMenuBar();
    auto* qbar = window.GetWidget()->window()->findChild<QMenuBar*>();
    ASSERT_NE(qbar, nullptr);
    const auto actions = qbar->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(bar.GetSubMenu(0)->GetMenuItemID(0), 32792u);

    // Triggering the Qt action is the user's choice of "&Setting", and the command id must reach
    // the window.
    actions[0]->menu()->actions().at(0)->trigger();
    ASSERT_TRUE(uitest::Pump([&] { return !window.Codes(WM_COMMAND).empty(); }));
    EXPECT_EQ(window.notices.back().id, 32792u);
    // `bar` is destroyed before `window`, being declared after it, so the window has to let go of
    // the menu first.
    window.SetMenu(nullptr);
}

TEST(ToolTips, ToolsByRectangleShowTheirTextWhileActive)
{
    Parent window;
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&window));
    TOOLINFO info;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = window.m_hWnd;
    info.rect = RECT{20, 400, 48, 428};
    // The structure takes a pointer to changeable characters, so the text is an array and not a
    // literal.
    char mute[] = "Mute";
    info.lpszText = mute;
    // One tool is added by raw message and the next through the method. Both must end up in the
    // same list, hence the count of 2.
    tips.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info));
    const CRect fullScreen(500, 380, 520, 396);
    tips.AddTool(&window, "Full screen", &fullScreen, 17);
    EXPECT_EQ(tips.GetToolCount(), 2);
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(30, 410)), "Mute");
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(510, 390)), "Full screen");
    // This point lies in neither rectangle, so there is no text to show.
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(300, 200)), "");

    QWidget* widget = window.GetWidget();
    // Sends what Qt sends when the mouse rests over the window, so the check covers the path to
    // the visible tip and not only the lookup by TextAt.
    QHelpEvent help(QEvent::ToolTip, QPoint(30, 410), widget->mapToGlobal(QPoint(30, 410)));
    QCoreApplication::sendEvent(widget, &help);
    EXPECT_EQ(QToolTip::text(), "Mute");

    // A window's rectangles may share id 0: each keeps its own text.
    TOOLINFO second = info;
    second.rect = RECT{60, 400, 88, 428};
    char record[] = "Record";
    second.lpszText = record;
    tips.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(tips.GetToolCount(), 3);
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(30, 410)), "Mute");
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(70, 410)), "Record");

    // Switching off hides the texts but keeps the tools: the count goes from 3 to 2 only through
    // the DelTool call that follows.
    tips.Activate(FALSE);
    EXPECT_EQ(tips.TextAt(window.m_hWnd, CPoint(30, 410)), "");
    tips.DelTool(&window, 17);
    EXPECT_EQ(tips.GetToolCount(), 2);
}

}  // namespace
