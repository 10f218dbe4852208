// The editable list control: cell geometry and hit testing, the in-cell combo box and edit box
// opened by clicks, their keyboard commit and cancel, the requests to the parent, and the
// character filter. Offscreen, driven by mouse and key events and by window messages.
#include "app/scan/EditableListCtrl.h"
#include "common/Messages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/harness/Testing.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>

namespace {

// The control's child id. The parent gets it back as the first parameter of each change message,
// which is how it can tell which list changed.
constexpr UINT kListId = 1152;
constexpr int kColumnWidth = 100;
constexpr int kRows = 6;

// Handling one event can post others, such as an editor closing after it lost the focus, so the
// queue is worked through in several rounds. Each round is limited to 20 ms, which keeps a steady
// stream of events from blocking the test.
void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The list's parent: answers WM_LISTCELL_GETITEMS with `items` and keeps every
// WM_LISTCELL_CHANGED it gets.
class Owner : public CWnd {
public:
    struct Change {
        UINT id;
        int row;
        int column;
        // An own copy of the text, because the pointer in the message is only relied on while the
        // message is being handled.
        std::string text;
        int length;
    };
    std::vector<std::string> items;
    std::vector<int> itemRequests;  // the column of each request
    std::vector<Change> changes;

    Owner()
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(CreateEx(0, nullptr, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 700, 400}, nullptr, 0));
        // The second parameter carries the address of a vector that the control owns. The handler
        // fills it in place before it returns, so the message has to be sent and not posted.
        MapMessage(WM_LISTCELL_GETITEMS, [this](WPARAM column, LPARAM list) {
            itemRequests.push_back(int(column));
            auto* out = reinterpret_cast<std::vector<std::string>*>(list);
            // The vector has to arrive empty: items left over from an earlier cell would otherwise
            // go unnoticed, as the assignment below overwrites them.
            EXPECT_TRUE(out->empty());
            *out = items;
            return LRESULT(0);
        });
        MapMessage(WM_LISTCELL_CHANGED, [this](WPARAM id, LPARAM block) {
            // The first parameter is the list's id and the second points to a display-info block,
            // of which only the row, column, text and length are read. A null text is recorded as
            // "<null>", since building a string from a null pointer is undefined.
            const auto* info = reinterpret_cast<const NMLVDISPINFO*>(block);
            changes.push_back({UINT(id), info->item.iItem, info->item.iSubItem,
                               info->item.pszText ? info->item.pszText : "<null>", info->item.cchTextMax});
            return LRESULT(0);
        });
    }
};

// The owner is declared before the list and is therefore destroyed after it. The destructor closes
// the list's window first, while the parent that receives its messages still exists.
struct ListFixture {
    Owner owner;
    CEditableListCtrl list;

    // The five visible columns take 500 pixels, so the default width leaves the last of them
    // partly or wholly outside, as the scrolling tests need. A wider list has empty room to the
    // right of the columns.
    explicit ListFixture(int listWidth = 410, DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS)
    {
        platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
        EXPECT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | style, RECT{10, 10, 10 + listWidth, 260}, &owner, kListId));
        list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "Service Name", LVCFMT_LEFT, kColumnWidth);
        list.InsertColumn(1, "Frequency", LVCFMT_LEFT, kColumnWidth);
        list.InsertColumn(2, "Network Provider", LVCFMT_LEFT, kColumnWidth);
        list.InsertColumn(3, "Transponder ID", LVCFMT_LEFT, kColumnWidth);
        list.InsertColumn(4, "Audio", LVCFMT_LEFT, kColumnWidth);
        // A column of zero width keeps each row's number with the row but out of sight.
        list.InsertColumn(5, "", LVCFMT_LEFT, 0);
        // With 1, 2, 3 and 5 read-only and 4 a combo column, column 0 is the only one that opens
        // the edit box.
        list.SetReadOnlyColumn(1, true);
        list.SetReadOnlyColumn(2, true);
        list.SetReadOnlyColumn(3, true);
        list.SetReadOnlyColumn(5, true);
        list.SetComboColumn(4, true);
        list.SetComboVScroll(true);
        for (int i = 0; i < kRows; ++i) {
            list.InsertItem(i, ("Service " + std::to_string(i)).c_str());
            list.SetItemText(i, 1, std::to_string(474000 + 8000 * i).c_str());
            // The rows show 1, 2, 3, 1, 2, 3. Row 1 therefore starts with "2", on which the combo
            // box test relies.
            list.SetItemText(i, 4, std::to_string(i % 3 + 1).c_str());
            list.SetItemText(i, 5, std::to_string(i).c_str());
        }
        // Editors end when they lose the focus, so the window has to be active before a test opens
        // one.
        owner.SetForegroundWindow();
        Drain();
    }
    ~ListFixture() { list.DestroyWindow(); }

    QTableWidget* Table() { return qobject_cast<QTableWidget*>(list.GetWidget()); }
    // The control counts client coordinates from inside its frame with the header included, while
    // Qt's mouse events go to the viewport below the header. Adding the contents' origin and
    // subtracting the viewport's position converts one to the other: with a frame of 1 and a
    // header of 24, client y 40 becomes 40 + 1 - 25 = 16.
    QPoint ToViewport(CPoint client)
    {
        return QPoint(client.x, client.y) + Table()->contentsRect().topLeft() - Table()->viewport()->pos();
    }
    // Counts from the row's left edge, which turns negative once the list is scrolled, so the
    // result stays right after scrolling. It relies on the columns to the left all being
    // kColumnWidth wide.
    CPoint CellCentre(int row, int column)
    {
        CRect bounds;
        EXPECT_TRUE(list.GetItemRect(row, &bounds, LVIR_BOUNDS));
        return CPoint(bounds.left + column * kColumnWidth + kColumnWidth / 2, (bounds.top + bounds.bottom) / 2);
    }
    // The queue is drained after the click, so an editor that opens or closes through posted
    // events has done so when the caller looks.
    void Click(CPoint client, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers, ToViewport(client));
        Drain();
    }
    void ClickCell(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Click(CellCentre(row, column), modifiers);
    }
    // There is one edit box and one combo box for all lists, reached through GetInstance. Whether
    // one is open is told by its window, not by the object, which stays after the window has
    // closed.
    static bool EditOpen() { return platform::ui::IsWindow(CCellEdit::GetInstance()->m_hWnd); }
    static bool ComboOpen() { return platform::ui::IsWindow(CCellComboBox::GetInstance()->m_hWnd); }
    static void Key(CWnd* editor, Qt::Key key)
    {
        QTest::keyClick(editor->GetWidget(), key);
        Drain();
    }
};

TEST(EditableListCtrl, HitTestingFindsTheCellUnderAPoint)
{
    ListFixture f;
    CRect bounds;
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    const int y = (bounds.top + bounds.bottom) / 2;
    struct Case {
        const char* what;
        CPoint point;
        bool hit;
        int row;
        int column;
    };
    CRect last;
    ASSERT_TRUE(f.list.GetItemRect(kRows - 1, &last, LVIR_BOUNDS));
    // The pixel on a border belongs to the column on its left: with the row starting at 0, x = 100
    // is still column 0 and x = 101 is column 1.
    const Case cases[] = {
        {"inside the first column", CPoint(bounds.left + 5, y), true, 2, 0},
        {"inside the audio column", CPoint(bounds.left + 4 * kColumnWidth + 50, y), true, 2, 4},
        {"on the border of columns 0 and 1", CPoint(bounds.left + kColumnWidth, y), true, 2, 0},
        {"just right of that border", CPoint(bounds.left + kColumnWidth + 1, y), true, 2, 1},
        {"the last row", CPoint(bounds.left + 5, (last.top + last.bottom) / 2), true, kRows - 1, 0},
        {"below the last row", CPoint(bounds.left + 5, last.bottom + 10), false, -1, -1},
        {"in the column header", CPoint(bounds.left + 5, 3), false, -1, -1},
    };
    for (const Case& c : cases) {
        // Neither variable starts at -1, so the misses show that the function writes -1 itself and
        // does not just leave its arguments alone.
        int row = 99;
        int column = 99;
        EXPECT_EQ(f.list.HitTestCell(c.point, row, column), c.hit) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
        EXPECT_EQ(column, c.column) << c.what;
    }

    // Right of the last column (a wide list).
    ListFixture wide(700);
    CRect wideBounds;
    ASSERT_TRUE(wide.list.GetItemRect(1, &wideBounds, LVIR_BOUNDS));
    int row = 0;
    int column = 0;
    // The columns end at 500 while the list is 700 wide, so this point lies beside a real row and
    // still hits no cell.
    EXPECT_FALSE(wide.list.HitTestCell(CPoint(wideBounds.right + 20, wideBounds.top + 3), row, column));
}

TEST(EditableListCtrl, CellRectanglesAndScrollingAColumnIntoView)
{
    ListFixture f;  // 410 pixels wide: columns 4 and beyond lie right of the client area
    CRect client;
    f.list.GetClientRect(&client);
    CRect cell;
    // The column comes first and the row second, the other way round from HitTestCell. The row
    // rectangle compared below is therefore that of row 2.
    ASSERT_TRUE(f.list.GetCellRect(1, 2, cell));
    CRect bounds;
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    EXPECT_EQ(cell.left, bounds.left + kColumnWidth);
    EXPECT_EQ(cell.Width(), kColumnWidth);
    EXPECT_EQ(cell.top, bounds.top);
    EXPECT_EQ(cell.bottom, bounds.bottom);

    // Column 4 sticks out on the right: the list scrolls until its right edge is the client's.
    ASSERT_TRUE(f.list.GetCellRect(4, 2, cell));
    EXPECT_EQ(cell.right, client.right);
    EXPECT_EQ(cell.Width(), kColumnWidth);
    Drain();
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    // The row is read again after the scroll, so the returned rectangle is checked against the new
    // position and not the one before it.
    EXPECT_EQ(bounds.left + 4 * kColumnWidth, cell.left) << "the rectangle matches the scrolled list";

    // Column 0 now starts left of the client area: it is scrolled to the left edge.
    ASSERT_TRUE(f.list.GetCellRect(0, 2, cell));
    EXPECT_EQ(cell.left, 0);
    Drain();
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    EXPECT_EQ(bounds.left, 0);
}

TEST(EditableListCtrl, TheEditBoxCommitsWithEnterAndCancelsWithEsc)
{
    ListFixture f;
    f.ClickCell(1, 0);
    ASSERT_TRUE(f.EditOpen()) << "a click on a text cell of the row it focuses opens the edit box";
    CCellEdit* edit = CCellEdit::GetInstance();
    EXPECT_EQ(edit->GetWindowText(), "Service 1");
    EXPECT_EQ(edit->GetParent(), &f.list);
    EXPECT_EQ(CWnd::GetFocus(), edit);
    int start = -1;
    int end = -1;
    // The end is one past the last selected character, so 0 to 9 covers all nine characters of
    // "Service 1".
    edit->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 9) << "the whole text is selected";

    // The text is still selected as a whole, so typing replaces it and nothing has to be cleared
    // first.
    QTest::keyClicks(edit->GetWidget(), "Das Erste");
    f.Key(edit, Qt::Key_Return);
    Drain();
    EXPECT_FALSE(f.EditOpen()) << "the edit box closes after it lost the focus";
    EXPECT_EQ(CWnd::GetFocus(), &f.list);
    EXPECT_EQ(f.list.GetItemText(1, 0), "Das Erste");
    ASSERT_EQ(f.owner.changes.size(), 1u);
    EXPECT_EQ(f.owner.changes[0].id, kListId);
    EXPECT_EQ(f.owner.changes[0].row, 1);
    EXPECT_EQ(f.owner.changes[0].column, 0);
    EXPECT_EQ(f.owner.changes[0].text, "Das Erste");
    EXPECT_EQ(f.owner.changes[0].length, 9);

    f.ClickCell(1, 0);
    ASSERT_TRUE(f.EditOpen());
    QTest::keyClicks(edit->GetWidget(), "ZDF");
    // Cancelling goes through the same commit path with the old text, so a parent that reacts to a
    // change must expect one in which nothing has changed.
    f.Key(edit, Qt::Key_Escape);
    EXPECT_FALSE(f.EditOpen());
    EXPECT_EQ(f.list.GetItemText(1, 0), "Das Erste") << "Esc writes the text as it was";
    ASSERT_EQ(f.owner.changes.size(), 2u) << "and still tells the parent";
    EXPECT_EQ(f.owner.changes[1].text, "Das Erste");
}

TEST(EditableListCtrl, TheComboBoxAsksTheParentForItemsAndCommitsTheChoice)
{
    ListFixture f;
    // Has to be set before the click, because the control asks for the items while it opens the
    // combo box.
    f.owner.items = {"1", "2", "AC-3"};
    f.ClickCell(1, 4);  // the cell shows "2"
    ASSERT_TRUE(f.ComboOpen());
    EXPECT_EQ(f.owner.itemRequests, std::vector<int>{4});
    CCellComboBox* combo = CCellComboBox::GetInstance();
    EXPECT_EQ(combo->GetParent(), &f.list);
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetLBText(2), "AC-3");
    // Row 1 shows "2", which matches the second item. The choice starts from the cell's text and
    // not from the first item.
    EXPECT_EQ(combo->GetCurSel(), 1) << "the first item that begins with the cell text";
    EXPECT_EQ(CWnd::GetFocus(), combo);

    f.Key(combo, Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 2);
    f.Key(combo, Qt::Key_Return);
    Drain();
    EXPECT_FALSE(f.ComboOpen());
    EXPECT_EQ(f.list.GetItemText(1, 4), "AC-3");
    ASSERT_EQ(f.owner.changes.size(), 1u);
    EXPECT_EQ(f.owner.changes[0].row, 1);
    EXPECT_EQ(f.owner.changes[0].column, 4);
    EXPECT_EQ(f.owner.changes[0].text, "AC-3");

    // Esc puts the old text back and still reports it.
    f.ClickCell(1, 4);
    ASSERT_TRUE(f.ComboOpen());
    // Moves the choice away from "AC-3" first, since otherwise Esc would have nothing to undo.
    f.Key(combo, Qt::Key_Up);
    f.Key(combo, Qt::Key_Escape);
    EXPECT_FALSE(f.ComboOpen());
    EXPECT_EQ(f.list.GetItemText(1, 4), "AC-3");
    ASSERT_EQ(f.owner.changes.size(), 2u);
    EXPECT_EQ(f.owner.changes[1].text, "AC-3");
}

TEST(EditableListCtrl, TheDropDownListIsSizedForAtMostTenItems)
{
    struct Case {
        std::size_t items;
        int extraCellHeights;
    };
    // Beyond the closed box there is one cell height for each item, up to ten, and one more. Three
    // items give 3 + 1 = 4, while 10 and 25 both give 11.
    for (const Case c : {Case{0, 1}, Case{3, 4}, Case{10, 11}, Case{25, 11}}) {
        SCOPED_TRACE(c.items);
        ListFixture f;
        for (std::size_t i = 0; i < c.items; ++i)
            f.owner.items.push_back(std::to_string(i + 1));
        CRect cell;
        ASSERT_TRUE(f.list.GetItemRect(3, &cell, LVIR_BOUNDS));
        f.ClickCell(3, 4);
        ASSERT_TRUE(f.ComboOpen());
        CRect dropped;
        CCellComboBox::GetInstance()->GetDroppedControlRect(&dropped);
        // The dropped rectangle includes the box itself, hence the added 1: three items make five
        // cell heights in all, and 25 make twelve.
        EXPECT_EQ(dropped.Height(), cell.Height() * (1 + c.extraCellHeights));
        // The limit applies to the height only. All 25 items are in the list.
        EXPECT_EQ(CCellComboBox::GetInstance()->GetCount(), int(c.items));
        // Taking the focus away closes the combo box before this list is destroyed, so the next
        // pass does not meet the shared instance still open.
        f.list.SetFocus();
        Drain();
    }
}

TEST(EditableListCtrl, ClicksThatOpenNoEditor)
{
    struct Case {
        const char* what;
        std::function<void(ListFixture&)> click;
        int selectedAfter;  // row selected after the click
    };
    const Case cases[] = {
        {"read-only column only selects", [](ListFixture& f) { f.ClickCell(2, 1); }, 2},
        {"another read-only column only selects", [](ListFixture& f) { f.ClickCell(2, 3); }, 2},
        {"Shift held only selects", [](ListFixture& f) { f.ClickCell(2, 0, Qt::ShiftModifier); }, 2},
        {"Ctrl held only selects", [](ListFixture& f) { f.ClickCell(2, 0, Qt::ControlModifier); }, 2},
        {"below the last row: not even the selection changes",
         [](ListFixture& f) {
             CRect last;
             f.list.GetItemRect(kRows - 1, &last, LVIR_BOUNDS);
             f.Click(CPoint(last.left + 20, last.bottom + 8));
         },
         4},
        {"a combo column narrower than 10 pixels",
         [](ListFixture& f) {
             // Narrowing a column does not move its left edge, so the click four pixels in still
             // lands inside the nine that are left.
             f.list.SetColumnWidth(4, 9);
             CRect bounds;
             f.list.GetItemRect(2, &bounds, LVIR_BOUNDS);
             f.Click(CPoint(bounds.left + 4 * kColumnWidth + 4, (bounds.top + bounds.bottom) / 2));
         },
         2},
        {"a list without LVS_EDITLABELS",
         [](ListFixture& f) {
             // The style is taken away after creation, so it has to be looked up at each click and
             // not remembered from the start.
             f.list.ModifyStyle(LVS_EDITLABELS, 0);
             f.ClickCell(2, 0);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListFixture f;
        f.owner.items = {"1", "2"};
        // Row 4 is selected beforehand, so a click that selects row 2 can be told from one that
        // changes nothing.
        f.list.SetItemState(4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        c.click(f);
        EXPECT_FALSE(f.EditOpen());
        EXPECT_FALSE(f.ComboOpen());
        EXPECT_TRUE(f.owner.changes.empty());
        EXPECT_EQ(f.list.GetNextItem(-1, LVNI_SELECTED), c.selectedAfter);
    }
}

TEST(EditableListCtrl, AClickWhileAnEditorIsOpenOnlyEndsThatEdit)
{
    ListFixture f;
    f.ClickCell(1, 0);
    ASSERT_TRUE(f.EditOpen());
    QTest::keyClicks(CCellEdit::GetInstance()->GetWidget(), "Arte");
    f.ClickCell(3, 0);
    EXPECT_EQ(f.list.GetItemText(1, 0), "Arte") << "the open edit ended and kept its text";
    // One report and no second one: the click ended the first edit but started no other. The next
    // click on the same cell finds no editor open and starts one on row 3.
    ASSERT_EQ(f.owner.changes.size(), 1u);
    EXPECT_FALSE(f.EditOpen()) << "the old editor was still there at the click, so none opened";
    f.ClickCell(3, 0);
    EXPECT_TRUE(f.EditOpen());
    EXPECT_EQ(CCellEdit::GetInstance()->m_nRow, 3);
}

TEST(EditableListCtrl, AnEmptyComboReportsAnEmptyChoice)
{
    ListFixture f;
    // The owner has no items here, and the combo box opens all the same.
    f.ClickCell(0, 4);
    ASSERT_TRUE(f.ComboOpen());
    EXPECT_EQ(CCellComboBox::GetInstance()->GetCount(), 0);
    f.Key(CCellComboBox::GetInstance(), Qt::Key_Return);
    Drain();
    ASSERT_EQ(f.owner.changes.size(), 1u);
    EXPECT_EQ(f.owner.changes[0].text, "");
    // The cell showed "1" before. With nothing to choose from, Enter writes the empty choice over
    // it, so a parent that leaves the items empty loses the cell's text.
    EXPECT_EQ(f.list.GetItemText(0, 4), "");
}

TEST(EditableListCtrl, EditorsOpenFromWindowMessagesOnTheFocusedRow)
{
    ListFixture f;
    // A message sent directly does not pass through Qt's mouse handling, so no click moves the
    // focus to the row. The state has to be set by hand first.
    f.list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const CPoint point = f.CellCentre(2, 0);
    // The position is packed as client coordinates, x in the low word and y in the high word, so
    // no conversion to the viewport is needed here.
    f.list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(point.x), WORD(point.y)));
    ASSERT_TRUE(f.EditOpen());
    CCellEdit* edit = CCellEdit::GetInstance();
    EXPECT_EQ(edit->m_nRow, 2);
    EXPECT_EQ(edit->m_nColumn, 0);
    edit->SetWindowText("3sat");
    f.list.SetFocus();  // whatever takes the focus ends the edit
    Drain();
    EXPECT_FALSE(f.EditOpen());
    EXPECT_EQ(f.list.GetItemText(2, 0), "3sat");

    // A row without the focused state opens nothing.
    const CPoint other = f.CellCentre(4, 0);
    // Row 2 still has the focused state, so a press on row 4 that arrives only as a message finds
    // the wrong row and is ignored.
    f.list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(other.x), WORD(other.y)));
    EXPECT_FALSE(f.EditOpen());
}

TEST(EditableListCtrl, ScrollingTheListEndsAnOpenEdit)
{
    ListFixture f;
    f.ClickCell(1, 0);
    ASSERT_TRUE(f.EditOpen());
    QTest::keyClicks(CCellEdit::GetInstance()->GetWidget(), "KiKA");
    // The edit box stands at a fixed place over its cell and would cover another one once the rows
    // moved. The typed text is expected to be kept, as with any loss of focus.
    f.list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    Drain();
    EXPECT_FALSE(f.EditOpen());
    EXPECT_EQ(f.list.GetItemText(1, 0), "KiKA");
}

TEST(EditableListCtrl, AColumnWhoseLeftEdgeIsScrolledAwayIsBroughtBackBeforeTheEditorOpens)
{
    ListFixture f;
    // The first parameter is the horizontal distance in pixels, so the row starts at -50
    // afterwards.
    f.list.SendMessage(LVM_SCROLL, 50, 0);
    Drain();
    CRect bounds;
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    ASSERT_EQ(bounds.left, -50);
    // Column 0 now covers -50 to 50, so x = 20 is inside it although its left half cannot be seen.
    f.Click(CPoint(20, (bounds.top + bounds.bottom) / 2));  // the visible part of column 0
    ASSERT_TRUE(f.EditOpen());
    CRect editRect;
    CCellEdit::GetInstance()->GetWindowRect(&editRect);
    // The window rectangle is in screen coordinates and has to be converted before it can be
    // compared with the list's own.
    f.list.ScreenToClient(&editRect);
    EXPECT_EQ(editRect.left, 0);
    EXPECT_EQ(editRect.Width(), kColumnWidth);
    ASSERT_TRUE(f.list.GetItemRect(2, &bounds, LVIR_BOUNDS));
    EXPECT_EQ(bounds.left, 0) << "the list scrolled so that the column starts at its left edge";
}

TEST(EditableListCtrl, TheEditBoxAcceptsOnlyTheColumnsCharacters)
{
    ListFixture f;
    f.list.SetAllowedChars(0, "0123456789");
    EXPECT_EQ(f.list.GetAllowedChars(0), "0123456789");
    // Asking for a column outside the range answers with an empty set and does not read past the
    // table. An empty set puts no limit on what may be typed.
    EXPECT_EQ(f.list.GetAllowedChars(100), "") << "columns from 100 on have no set";
    f.ClickCell(1, 0);
    ASSERT_TRUE(f.EditOpen());
    CCellEdit* edit = CCellEdit::GetInstance();
    // The counter keeps running from test to test, so only the difference from here on means
    // anything.
    const int beepsBefore = platform::ui::testing::BeepCount();
    struct Step {
        const char* keys;
        const char* textAfter;
        // Counted from the start of the sequence and not per step: "-x" has two refused
        // characters, which takes the total from 1 to 3.
        int beeps;
    };
    // The box opened with "Service 1", which is not made of digits. The filter works on typed
    // characters and not on text that is set, so clearing it this way makes no beep.
    edit->SetWindowText("");
    for (const Step s : {Step{"4", "4", 0}, Step{"a", "4", 1}, Step{"7", "47", 1}, Step{"-x", "47", 3}}) {
        QTest::keyClicks(edit->GetWidget(), s.keys);
        EXPECT_EQ(edit->GetWindowText(), s.textAfter) << s.keys;
        EXPECT_EQ(platform::ui::testing::BeepCount() - beepsBefore, s.beeps) << s.keys;
    }
    f.Key(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetWindowText(), "4") << "backspace always passes";
    EXPECT_EQ(platform::ui::testing::BeepCount() - beepsBefore, 3);
    f.Key(edit, Qt::Key_Return);
    EXPECT_EQ(f.list.GetItemText(1, 0), "4");

    // Other columns take any character.
    f.list.SetReadOnlyColumn(2, false);
    f.ClickCell(1, 2);
    ASSERT_TRUE(f.EditOpen());
    edit->SetWindowText("");
    QTest::keyClicks(edit->GetWidget(), "a-7");
    EXPECT_EQ(edit->GetWindowText(), "a-7");
}

TEST(EditableListCtrl, ColumnSetsAndComboStyle)
{
    ListFixture f;
    EXPECT_EQ(f.list.GetColumnCount(), 6);
    EXPECT_TRUE(f.list.IsComboColumn(4));
    EXPECT_FALSE(f.list.IsComboColumn(0));
    // The fixture has already added column 4, so this is the second time, and a single removal
    // must still be enough.
    f.list.SetComboColumn(4, true);
    f.list.SetComboColumn(4, false);
    EXPECT_FALSE(f.list.IsComboColumn(4)) << "adding a column twice keeps one entry";
    // The sets take column numbers the list does not have: it has six columns, and 24 is
    // remembered and removed all the same.
    for (int c = 0; c < 25; ++c)
        f.list.SetReadOnlyColumn(c, true);
    EXPECT_TRUE(f.list.IsReadOnlyColumn(24));
    f.list.SetReadOnlyColumn(24, false);
    EXPECT_FALSE(f.list.IsReadOnlyColumn(24));
    // The scroll bar bit is added on request by SetComboVScroll, which the fixture calls with
    // true. The constant itself does not contain it, as the last check shows after switching it
    // off.
    EXPECT_EQ(f.list.GetComboStyle(), CEditableListCtrl::kComboStyle | WS_VSCROLL);
    EXPECT_EQ(CEditableListCtrl::kComboStyle, DWORD(0x508008C3));
    EXPECT_EQ(f.list.GetEditStyle(), DWORD(0x1C0));
    f.list.SetComboVScroll(false);
    EXPECT_EQ(f.list.GetComboStyle(), DWORD(0x508008C3));
}

}  // namespace
