// The report-view list control over QTableWidget.
#include "platform/ui/ListCtrl.h"

#include "platform/core/Text.h"
#include "platform/ui/WindowSystem_p.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>

#include <set>

using namespace platform::ui::detail;

namespace {

constexpr int kDefaultColumnWidth = 50;
constexpr int kRowPadding = 4;
constexpr int kAutoSizePadding = 12;
// State images are numbered from 1 and sit in bits 12 to 15 of the item state, so image 1 (0x1000)
// is the empty box and image 2 (0x2000) the ticked one. 0 means the item has no box.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
// Column 0 keeps here the check state last seen by the itemChanged handler. The role next to it,
// Qt::UserRole, is taken: it holds the item data in cells and the alignment in header items.
constexpr int kCheckRole = Qt::UserRole + 1;

// Per-list state behind WindowRecord::control, made by ListOf on first use. It holds what the
// QTableWidget has no place for; rows, texts, item data and check states live in the table's
// items.
struct ListState : ControlState {
    // Row index or -1 for none. InsertItem and DeleteItem shift it so that it stays on the same
    // item.
    int selectionMark = -1;
    DWORD extendedStyle = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF textBkColor = RGB(255, 255, 255);
    int quiet = 0;  // > 0 while the control changes itself in bulk
    // Stays null until GetHeaderCtrl is first called.
    HWND header = nullptr;
    HWND labelEdit = nullptr;
    int labelItem = -1;
    // Set while the parent handles LVN_ENDLABELEDIT. That handler may move the focus, and the
    // resulting FocusOut would otherwise end the same edit a second time.
    bool endingLabelEdit = false;
};

// The cast is unchecked, so call this just for records of list windows: the control slot must be
// empty or already hold a ListState.
ListState& ListOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ListState>();
    return static_cast<ListState&>(*r.control);
}

QTableWidget* Table(const WindowRecord& r)
{
    return qobject_cast<QTableWidget*>(r.widget.data());
}

// Silences NotifyStateChange for the length of a scope; other notifications still go out. It is a
// counter rather than a flag so that scopes can nest. It keeps a reference, so the ListState must
// outlive the scope.
struct Quiet {
    explicit Quiet(ListState& s) : s_(s) { ++s_.quiet; }
    ~Quiet() { --s_.quiet; }
    ListState& s_;
};

QColor C(COLORREF c)
{
    return ColorFromRef(c);
}

// Brings one cell in line with the list's styles and colours. It works on a cell already in the
// table and on a new one not yet inserted, which is why the column is passed in rather than read
// from the item.
void ApplyRowLooks(WindowRecord& r, QTableWidgetItem* item, int column)
{
    ListState& s = ListOf(r);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (column == 0 && (s.extendedStyle & LVS_EX_CHECKBOXES)) {
        flags |= Qt::ItemIsUserCheckable;
        // A cell that already has a check state keeps it, so restyling the list does not clear
        // ticks. For a new box the state and kCheckRole are set before the checkable flag below,
        // so the itemChanged handler finds both equal and reports nothing.
        if (!item->data(Qt::CheckStateRole).isValid()) {
            item->setCheckState(Qt::Unchecked);
            item->setData(kCheckRole, false);
        }
    }
    item->setFlags(flags);
    // A cell gets its own background just when the text background differs from the list's.
    // Otherwise the role is cleared and the palette's base colour shows through; with the
    // defaults, both white, no cell has one.
    if (s.textBkColor != CLR_NONE && s.textBkColor != s.bkColor)
        item->setBackground(C(s.textBkColor));
    else
        item->setData(Qt::BackgroundRole, QVariant());
    if (QTableWidget* table = Table(r)) {
        // InsertColumn stores the alignment in the header item under Qt::UserRole. Column 0
        // ignores it and keeps the default alignment.
        const QVariant align = table->horizontalHeaderItem(column) ? table->horizontalHeaderItem(column)->data(Qt::UserRole) : QVariant();
        if (column > 0 && align.isValid())
            item->setTextAlignment(Qt::Alignment(align.toInt()));
    }
}

// Returns the cell, creating it if the table has none there, as happens for existing rows after
// InsertColumn. Out-of-range positions give null. The getters read table->item directly instead,
// so that reading does not create cells.
QTableWidgetItem* Cell(WindowRecord& r, int row, int column)
{
    QTableWidget* table = Table(r);
    if (!table || row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return nullptr;
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        Quiet quiet(ListOf(r));
        item = new QTableWidgetItem;
        ApplyRowLooks(r, item, column);
        table->setItem(row, column, item);
    }
    return item;
}

void Notify(const WindowRecord& r, NMHDR* header, UINT code)
{
    NotifyParent(ToHwnd(r), header, code);
}

// The two states carry just the bits that changed, not the item's full state: selecting a row
// sends old 0 and new LVIS_SELECTED. The parent gets the item data in lParam when column 0 has a
// cell.
void NotifyStateChange(WindowRecord& r, int row, UINT oldState, UINT newState)
{
    if (ListOf(r).quiet > 0)
        return;
    NMLISTVIEW block;
    block.iItem = row;
    block.uChanged = LVIF_STATE;
    block.uOldState = oldState;
    block.uNewState = newState;
    if (QTableWidgetItem* item = Table(r) ? Table(r)->item(row, 0) : nullptr)
        block.lParam = LPARAM(item->data(Qt::UserRole).toULongLong());
    Notify(r, &block.hdr, LVN_ITEMCHANGED);
}

class ListWidget : public QTableWidget {
public:
    explicit ListWidget(QWidget* parent) : QTableWidget(parent) {}
    using QTableWidget::indexFromItem;
    using QTableWidget::viewport;
};

// Client coordinates of a viewport rectangle.
RECT ToClient(const WindowRecord& r, const QRect& viewportRect)
{
    QTableWidget* table = Table(r);
    // The viewport lies below the header and inside the frame, so its offset is added and the
    // client origin taken off. With the viewport at y 24 and the client origin at y 1, viewport y
    // 0 becomes client y 23.
    const QRect rect = viewportRect.translated(table->viewport()->pos() - ClientOrigin(r));
    // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
    // itself. Hence left plus width: left 10 and width 50 give right 60, not 59.
    return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The inverse of ToClient: with the same offsets, client y 23 gives 23 + 1 - 24 = 0.
QPoint ToViewport(const WindowRecord& r, POINT client)
{
    QTableWidget* table = Table(r);
    return QPoint(client.x, client.y) + ClientOrigin(r) - table->viewport()->pos();
}

// One height serves for the whole list because CreateList fixes the row sizes. It is at least 1
// since EnsureVisible, Scroll and GetCountPerPage divide by it.
int RowHeight(const QTableWidget* table)
{
    return std::max(1, table->verticalHeader()->defaultSectionSize());
}

// The row must exist; callers check the range. The rectangle starts at column 0 and is as wide as
// the column widths together, so x is negative when the list is scrolled right, and the width is 0
// without columns.
QRect RowBounds(const WindowRecord& r, int row)
{
    QTableWidget* table = Table(r);
    const int y = table->rowViewportPosition(row);
    int width = 0;
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->columnWidth(c);
    const int x = table->columnCount() > 0 ? table->columnViewportPosition(0) : -table->horizontalScrollBar()->value();
    return QRect(x, y, width, table->rowHeight(row));
}

QRect ColumnRect(const WindowRecord& r, int row, int column)
{
    QTableWidget* table = Table(r);
    return QRect(table->columnViewportPosition(column), table->rowViewportPosition(row), table->columnWidth(column), table->rowHeight(row));
}

// Shared by the hit tests and the click notices. It returns a row only if the point is on both a
// row and a column, but *column is filled in even when the row is missed. Both out pointers may be
// null.
int HitRowColumn(const WindowRecord& r, POINT point, int* column, UINT* flags)
{
    QTableWidget* table = Table(r);
    const QPoint p = ToViewport(r, point);
    int hitColumn = -1;
    int x = table->columnCount() > 0 ? table->columnViewportPosition(0) : 0;
    // Widths are added up from the first column's position. With columns of 100 and 60 pixels
    // starting at 0, x 100 is in column 0, x 101 to 160 in column 1, and x 161 in none. A column
    // of width 0 cannot be hit.
    for (int c = 0; c < table->columnCount(); ++c) {
        const int w = table->columnWidth(c);
        // A point on the border between two columns belongs to the left one.
        if (p.x() >= x && p.x() <= x + w && w > 0) {
            hitColumn = c;
            break;
        }
        x += w;
    }
    // A negative y is above the first visible row, for example over the header, and counts as no
    // row.
    const int row = p.y() >= 0 ? table->rowAt(p.y()) : -1;
    if (column)
        *column = hitColumn;
    // A point under the last row is reported as below even if it is also beside the columns. A
    // point on a row but outside the columns still returns -1, flagged as to the right.
    if (row < 0 || hitColumn < 0 || p.y() < 0) {
        if (flags)
            *flags = p.y() >= 0 && row < 0 ? (LVHT_NOWHERE | LVHT_BELOW) : hitColumn < 0 ? (LVHT_NOWHERE | LVHT_TORIGHT) : LVHT_NOWHERE;
        return -1;
    }
    if (flags)
        *flags = hitColumn == 0 ? LVHT_ONITEMLABEL : LVHT_ONITEM;
    return row;
}

// Pushes the window style and the ListState into the widget. It sets everything anew each time, so
// the setters just change their field and call it. Positions without a cell are skipped; Cell
// applies the looks when it creates one.
void ApplyListStyle(WindowRecord& r)
{
    QTableWidget* table = Table(r);
    if (!table)
        return;
    ListState& s = ListOf(r);
    table->horizontalHeader()->setVisible(!(r.style & LVS_NOCOLUMNHEADER));
    table->setSelectionMode((r.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    table->setShowGrid(s.extendedStyle & LVS_EX_GRIDLINES);
    table->horizontalHeader()->setSectionsClickable(!(r.style & LVS_NOSORTHEADER));
    table->horizontalHeader()->setSectionsMovable(s.extendedStyle & LVS_EX_HEADERDRAGDROP);
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, C(s.bkColor));
    palette.setColor(QPalette::Window, C(s.bkColor));
    palette.setColor(QPalette::Text, C(s.textColor));
    table->setPalette(palette);
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (QTableWidgetItem* item = table->item(row, column))
                ApplyRowLooks(r, item, column);
}

void EndLabelEdit(HWND list, bool commit);

// Enter, Esc and the loss of focus end a label edit; the dialog never sees those keys.
class LabelEditFilter : public QObject {
public:
    LabelEditFilter(HWND list, QObject* owner) : QObject(owner), list_(list) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                // Enter commits and Esc cancels. Returning true consumes the key, so the edit does
                // not process it as well.
                EndLabelEdit(list_, key != Qt::Key_Escape);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
            // A popup such as the edit's context menu also takes the focus; the reason test keeps
            // it from ending the edit. The event itself is passed on, so the edit still handles
            // its loss of focus.
            EndLabelEdit(list_, true);
        }
        return false;
    }

private:
    HWND list_;
};

// Ends the running label edit: takes the text, asks the parent through LVN_ENDLABELEDIT, writes
// the cell if the answer is nonzero, then destroys the edit. With commit false the text is not
// written, whatever the parent answers. Does nothing when no edit is running.
void EndLabelEdit(HWND list, bool commit)
{
    RecordPtr record = RecordOf(list);
    if (!record)
        return;
    ListState& s = ListOf(*record);
    if (s.endingLabelEdit || !s.labelEdit)
        return;
    s.endingLabelEdit = true;
    const HWND edit = s.labelEdit;
    const int row = s.labelItem;
    std::string text;
    // The text is copied out before the parent is told, since its handler may destroy the edit
    // window.
    if (RecordPtr e = RecordOf(edit))
        text = WindowTextOf(*e);
    NMLVDISPINFO block;
    block.item.mask = LVIF_TEXT;
    block.item.iItem = row;
    // A null text tells the parent that the edit was cancelled.
    block.item.pszText = commit ? text.data() : nullptr;
    block.item.cchTextMax = int(text.size());
    const LRESULT keep = NotifyParent(list, &block.hdr, LVN_ENDLABELEDIT);
    // The handler may have destroyed the list, and `s` with it, so the record is looked up again
    // and `s` is not used from here on.
    if (RecordPtr again = RecordOf(list)) {
        if (keep && commit)
            if (QTableWidgetItem* item = Cell(*again, row, 0))
                item->setText(QString::fromStdString(text));
        ListState& state = ListOf(*again);
        state.labelEdit = nullptr;
        state.labelItem = -1;
        state.endingLabelEdit = false;
    }
    // Destroyed last, after labelEdit was cleared: a FocusOut raised by the destruction then finds
    // no edit in progress and returns at the top.
    DestroyWindowImpl(edit);
}

QWidget* CreateList(WindowRecord& r, QWidget* parent, const char*)
{
    // The signal handlers below capture the handle, not the record, and look it up each time, so a
    // signal that arrives after the window is gone is dropped.
    const HWND hwnd = ToHwnd(r);
    auto* table = new ListWidget(parent);
    table->setColumnCount(0);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + kRowPadding);
    // Lets a column shrink to width 0, which callers can use to hide it.
    table->horizontalHeader()->setMinimumSectionSize(0);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's in-place editor stays off; labels are edited through EditLabel, which opens an edit
    // window of its own and asks the parent.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // These two modes fix the units of the scroll bars: pixels across, rows down. EnsureVisible
    // uses the vertical value as a row index and Scroll converts its cy to rows, so a change here
    // would break both.
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->setFocusPolicy(Qt::StrongFocus);
    table->setFrameShape((r.style & WS_BORDER) || (r.exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    // Must come before ApplyListStyle, which finds the table through r.widget and returns without
    // doing anything if it is not there.
    r.widget = table;
    ApplyListStyle(r);
    table->installEventFilter(ControlEventFilter());
    table->viewport()->installEventFilter(ControlEventFilter());

    // The list's own scroll bars report to the list itself (lParam 0), as the system's do.
    auto reportScroll = [hwnd](UINT message, QScrollBar* bar) {
        // actionTriggered comes from user actions, not from setValue, so scrolling from code sends
        // no message. Qt emits it when sliderPosition is already new but value is still old, hence
        // sliderPosition below.
        QObject::connect(bar, &QScrollBar::actionTriggered, bar, [hwnd, message, bar](int action) {
            // Covers the actions not named below, such as dragging the slider.
            UINT code = SB_THUMBTRACK;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            default: break;
            }
            if (RecordOf(hwnd))
                Deliver(hwnd, message, MAKEWPARAM(WORD(code), WORD(bar->sliderPosition())), 0);
        });
    };
    reportScroll(WM_HSCROLL, table->horizontalScrollBar());
    reportScroll(WM_VSCROLL, table->verticalScrollBar());
    // Qt emits this only while the sections are clickable, which ApplyListStyle turns off for
    // LVS_NOSORTHEADER. A column click concerns no item, so iItem is -1.
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionClicked, table, [hwnd](int column) {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        NMLISTVIEW block;
        block.iItem = -1;
        block.iSubItem = column;
        Notify(*record, &block.hdr, LVN_COLUMNCLICK);
    });
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table,
                     [hwnd](const QItemSelection& selected, const QItemSelection& deselected) {
                         RecordPtr record = RecordOf(hwnd);
                         if (!record)
                             return;
                         // The model reports an index per column, so the sets reduce them to one
                         // entry per row. Moving the selection from row 2 to row 5 in three
                         // columns gives gone {2} and came {5}: the parent first hears that 2 lost
                         // the selection, then that 5 gained it. A row in both sets has not
                         // changed and is left out.
                         std::set<int> gone;
                         std::set<int> came;
                         for (const QModelIndex& i : deselected.indexes())
                             gone.insert(i.row());
                         for (const QModelIndex& i : selected.indexes())
                             came.insert(i.row());
                         for (int row : gone)
                             if (!came.count(row))
                                 NotifyStateChange(*record, row, LVIS_SELECTED, 0);
                         for (int row : came)
                             if (!gone.count(row))
                                 NotifyStateChange(*record, row, 0, LVIS_SELECTED);
                     });
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, table,
                     [hwnd](const QModelIndex& current, const QModelIndex& previous) {
                         RecordPtr record = RecordOf(hwnd);
                         if (!record || current.row() == previous.row())
                             return;
                         // Either index may be invalid: there is no previous row at the first
                         // focus, and no current one when the focus is cleared. The loss is
                         // reported before the gain.
                         if (previous.isValid())
                             NotifyStateChange(*record, previous.row(), LVIS_FOCUSED, 0);
                         if (current.isValid())
                             NotifyStateChange(*record, current.row(), 0, LVIS_FOCUSED);
                     });
    QObject::connect(table, &QTableWidget::itemChanged, table, [hwnd](QTableWidgetItem* item) {
        RecordPtr record = RecordOf(hwnd);
        if (!record || item->column() != 0 || !(item->flags() & Qt::ItemIsUserCheckable))
            return;
        // itemChanged fires for changes of text, colour and item data too. Comparing with
        // kCheckRole picks out real check changes.
        const bool checked = item->checkState() == Qt::Checked;
        const QVariant was = item->data(kCheckRole);
        if (was.isValid() && was.toBool() == checked)
            return;
        {
            // kCheckRole is updated before the parent is told, so a handler that touches the cell
            // does not cause the same notice twice. Storing it raises itemChanged again, and that
            // nested call stops at the comparison above. It is updated in a quiet scope as well,
            // so a silent change is not reported later.
            Quiet quiet(ListOf(*record));
            item->setData(kCheckRole, checked);
        }
        // Ticking a box sends old 0x1000 and new 0x2000.
        NotifyStateChange(*record, item->row(), checked ? kUnchecked : kChecked, checked ? kChecked : kUnchecked);
    });
    return table;
}

// lParam holds the click point in client coordinates as two signed words. Off the rows iItem is
// -1, and a missed column is sent as sub-item 0.
void SendClickNotice(WindowRecord& r, UINT code, LPARAM lParam, WPARAM keys)
{
    NMITEMACTIVATE block;
    block.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int column = -1;
    block.iItem = HitRowColumn(r, block.ptAction, &column, nullptr);
    block.iSubItem = std::max(0, column);
    block.uKeyFlags = UINT(keys);
    Notify(r, &block.hdr, code);
}

// Returns true when the message was handled here. Notification cases leave *result as the caller
// set it; the LVM_ requests go to the CListCtrl methods, so messages and direct calls behave
// alike.
bool ListProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QTableWidget* table = Table(r);
    if (!table)
        return false;
    // Taken only for the list's own requests: while a list object is being destroyed its
    // window still receives messages, and it is then no longer a CListCtrl.
    auto self = [&r] { return static_cast<CListCtrl*>(ObjectFor(r)); };
    switch (message) {
    case WM_LBUTTONDOWN: {
        const int row = HitRowColumn(r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, nullptr, nullptr);
        // The mark is set before NM_CLICK goes out, so the parent's handler already sees the new
        // one. A click off the items leaves it as it was.
        if (row >= 0)
            ListOf(r).selectionMark = row;
        SendClickNotice(r, NM_CLICK, lParam, wParam);
        return true;
    }
    case WM_LBUTTONDBLCLK:
        SendClickNotice(r, NM_DBLCLK, lParam, wParam);
        return true;
    case WM_RBUTTONDOWN:
        SendClickNotice(r, NM_RCLICK, lParam, wParam);
        return true;
    case WM_RBUTTONDBLCLK:
        SendClickNotice(r, NM_RDBLCLK, lParam, wParam);
        return true;
    case WM_SETFOCUS: {
        NMHDR header;
        Notify(r, &header, NM_SETFOCUS);
        return true;
    }
    case WM_KILLFOCUS: {
        NMHDR header;
        Notify(r, &header, NM_KILLFOCUS);
        return true;
    }
    case LVM_GETITEMCOUNT: *result = self()->GetItemCount(); return true;
    case LVM_ENSUREVISIBLE: *result = self()->EnsureVisible(int(wParam), BOOL(lParam)); return true;
    case LVM_SCROLL: *result = self()->Scroll(SIZE{LONG(int(wParam)), LONG(lParam)}); return true;
    case LVM_GETSELECTIONMARK: *result = self()->GetSelectionMark(); return true;
    case LVM_SETSELECTIONMARK: *result = self()->SetSelectionMark(int(lParam)); return true;
    case LVM_GETCOLUMNWIDTH: *result = self()->GetColumnWidth(int(wParam)); return true;
    // The width is taken as a signed 16-bit value so that the special negative widths survive: a
    // low word of 0xFFFF becomes -1, LVSCW_AUTOSIZE.
    case LVM_SETCOLUMNWIDTH: *result = self()->SetColumnWidth(int(wParam), SHORT(LOWORD(lParam))); return true;
    case LVM_GETTOPINDEX: *result = self()->GetTopIndex(); return true;
    case LVM_GETCOUNTPERPAGE: *result = self()->GetCountPerPage(); return true;
    case LVM_GETSELECTEDCOUNT: *result = LRESULT(self()->GetSelectedCount()); return true;
    case LVM_DELETEITEM: *result = self()->DeleteItem(int(wParam)); return true;
    case LVM_DELETEALLITEMS: *result = self()->DeleteAllItems(); return true;
    case LVM_SETBKCOLOR: *result = self()->SetBkColor(COLORREF(lParam)); return true;
    case LVM_SETTEXTCOLOR: *result = self()->SetTextColor(COLORREF(lParam)); return true;
    case LVM_SETTEXTBKCOLOR: *result = self()->SetTextBkColor(COLORREF(lParam)); return true;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: *result = LRESULT(self()->GetExtendedStyle()); return true;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // wParam names the style bits to change and 0 means all of them. With current style 0x21,
        // mask 0x20 and lParam 0 the result is 0x01; with mask 0 the style becomes lParam itself.
        const DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFFu;
        *result = LRESULT(self()->SetExtendedStyle((self()->GetExtendedStyle() & ~mask) | (DWORD(lParam) & mask)));
        return true;
    }
    case LVM_GETNEXTITEM: *result = self()->GetNextItem(int(wParam), UINT(LOWORD(lParam))); return true;
    case LVM_GETITEMRECT: {
        // On input rect->left holds the LVIR_ code of the wanted part. It is passed by value, so
        // GetItemRect can then overwrite the rectangle.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        *result = rect ? self()->GetItemRect(int(wParam), rect, UINT(rect->left)) : FALSE;
        return true;
    }
    case LVM_HITTEST: *result = self()->HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam)); return true;
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEM*>(lParam);
        *result = item ? self()->SetItemState(int(wParam), item->state, item->stateMask) : FALSE;
        return true;
    }
    case LVM_GETITEMSTATE: *result = LRESULT(self()->GetItemState(int(wParam), UINT(lParam))); return true;
    case kStyleChangedMessage: ApplyListStyle(r); return true;
    default: return false;
    }
}

template <class T>
CWnd* Make()
{
    return new T;
}

// The list's record, on the UI thread; null for a list that does not exist.
RecordPtr ListRecord(HWND hwnd)
{
    RecordPtr r = RecordOf(hwnd);
    // A handle whose widget is not a QTableWidget also gives null, so whoever gets a record from
    // here may use Table(*r) without a further check.
    return r && Table(*r) ? r : nullptr;
}

}  // namespace

namespace platform::ui::detail {

const KindOps& ListOps()
{
    static const KindOps ops{CreateList, ListProc, Make<CListCtrl>};
    return ops;
}

const KindOps& HeaderOps()
{
    // There are no functions to create the widget or handle messages: GetHeaderCtrl builds the
    // header's record itself, around the view the table already has.
    static const KindOps ops{nullptr, nullptr, Make<CHeaderCtrl>};
    return ops;
}

}  // namespace platform::ui::detail

// ---- CHeaderCtrl ------------------------------------------------------------------------------------

int CHeaderCtrl::GetItemCount() const
{
    // The header keeps no columns of its own. Its record names the list as parent, and the columns
    // are read from that list's table; -1 means there is no such list.
    RecordPtr header = RecordOf(m_hWnd);
    RecordPtr list = header ? ListRecord(header->parent) : nullptr;
    return list ? Table(*list)->columnCount() : -1;
}

BOOL CHeaderCtrl::GetItemRect(int index, RECT* rect) const
{
    RecordPtr header = RecordOf(m_hWnd);
    RecordPtr list = header ? ListRecord(header->parent) : nullptr;
    if (!list || !rect || index < 0 || index >= Table(*list)->columnCount())
        return FALSE;
    QHeaderView* view = Table(*list)->horizontalHeader();
    // x is relative to the header view and follows the list's horizontal scrolling, so it can be
    // negative.
    const int x = view->sectionViewportPosition(index);
    *rect = RECT{x, 0, x + view->sectionSize(index), view->height()};
    return TRUE;
}

// ---- CListCtrl --------------------------------------------------------------------------------------

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    CreateRequest request;
    request.kind = WindowKind::ListView;
    request.className = "SysListView32";
    request.style = style;
    request.rect = rect;
    request.parent = parent ? parent->m_hWnd : nullptr;
    request.id = id;
    return CreateWindowFor(this, request) != nullptr;
}

// An index past the end appends: 9 in a list of three columns becomes 3, and that is what is
// returned. Rows already there get no cells for the new column; Cell makes them when they are
// first written.
int CListCtrl::InsertColumn(int column, const char* heading, int format, int width, int)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || column < 0)
        return -1;
    QTableWidget* table = Table(*r);
    column = std::min(column, table->columnCount());
    table->insertColumn(column);
    auto* head = new QTableWidgetItem(QString::fromUtf8(heading ? heading : ""));
    int align = Qt::AlignLeft | Qt::AlignVCenter;
    if (format & LVCFMT_RIGHT)
        align = Qt::AlignRight | Qt::AlignVCenter;
    else if (format & LVCFMT_CENTER)
        align = Qt::AlignHCenter | Qt::AlignVCenter;
    head->setTextAlignment(Qt::Alignment(align));
    // Kept as a plain int for ApplyRowLooks, which gives it to the column's cells.
    head->setData(Qt::UserRole, align);
    table->setHorizontalHeaderItem(column, head);
    // Just a negative width means the default; 0 is kept and makes the column invisible.
    table->setColumnWidth(column, width < 0 ? kDefaultColumnWidth : width);
    return column;
}

BOOL CListCtrl::DeleteColumn(int column)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || column < 0 || column >= Table(*r)->columnCount())
        return FALSE;
    Table(*r)->removeColumn(column);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || column < 0 || column >= Table(*r)->columnCount())
        return 0;
    return Table(*r)->columnWidth(column);
}

BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || column < 0 || column >= Table(*r)->columnCount())
        return FALSE;
    QTableWidget* table = Table(*r);
    // Both special widths measure the column's longest text, and the second also counts the
    // heading. If the widest text takes 80 pixels the column becomes 80 + 12 = 92. Other negative
    // widths end up as 0 below.
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        int widest = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            if (QTableWidgetItem* item = table->item(row, column))
                widest = std::max(widest, table->fontMetrics().horizontalAdvance(item->text()));
        if (width == LVSCW_AUTOSIZE_USEHEADER && table->horizontalHeaderItem(column))
            widest = std::max(widest, table->fontMetrics().horizontalAdvance(table->horizontalHeaderItem(column)->text()));
        width = widest + kAutoSizePadding;
    }
    table->setColumnWidth(column, std::max(0, width));
    return TRUE;
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return nullptr;
    ListState& s = ListOf(*r);
    // True both before the first call and when the earlier record is gone; later calls reuse the
    // handle.
    if (!RecordOf(s.header)) {
        RecordPtr header = Registry::Get().Create(WindowKind::Header);
        header->parent = m_hWnd;
        header->widget = Table(*r)->horizontalHeader();
        // The header view is part of the table and is deleted with it, so the record does not own
        // its widget.
        header->borrowedWidget = true;
        header->style = WS_CHILD | WS_VISIBLE;
        s.header = ToHwnd(*header);
    }
    return static_cast<CHeaderCtrl*>(FromHandle(s.header));
}

int CListCtrl::GetItemCount() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? Table(*r)->rowCount() : 0;
}

int CListCtrl::InsertItem(int item, const char* text)
{
    LVITEM lv;
    lv.mask = LVIF_TEXT;
    lv.iItem = item;
    // The cast is harmless, as the overload below just reads the text.
    lv.pszText = const_cast<char*>(text ? text : "");
    return InsertItem(&lv);
}

// Inserts at iItem, or at the end if that is larger, and returns the row used. Text and item data
// go to column 0 whatever iSubItem says; in a list without columns there is no cell for them and
// they are dropped.
int CListCtrl::InsertItem(const LVITEM* lv)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || !lv || lv->iItem < 0)
        return -1;
    QTableWidget* table = Table(*r);
    ListState& s = ListOf(*r);
    const int row = std::min(lv->iItem, table->rowCount());
    {
        // Filling the row is silent, but the scope ends before SetItemState below, so an initial
        // selection or tick is reported to the parent.
        Quiet quiet(s);
        table->insertRow(row);
        for (int c = 0; c < table->columnCount(); ++c) {
            auto* cell = new QTableWidgetItem;
            ApplyRowLooks(*r, cell, c);
            table->setItem(row, c, cell);
        }
        if (QTableWidgetItem* first = table->item(row, 0)) {
            if (lv->mask & LVIF_TEXT)
                first->setText(QString::fromUtf8(lv->pszText ? lv->pszText : ""));
            if (lv->mask & LVIF_PARAM)
                first->setData(Qt::UserRole, QVariant::fromValue(qulonglong(lv->lParam)));
        }
    }
    // The marked item moves down if the new row goes in at or above it: mark 4 becomes 5 after an
    // insert at 2 or at 4, and stays 4 after one at 5.
    if (s.selectionMark >= row)
        ++s.selectionMark;
    if (lv->mask & LVIF_STATE)
        SetItemState(row, lv->state, lv->stateMask);
    return row;
}

BOOL CListCtrl::DeleteItem(int item)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || item < 0 || item >= Table(*r)->rowCount())
        return FALSE;
    ListState& s = ListOf(*r);
    {
        // Removing a row can change the selection and the current row; the parent does not hear of
        // that.
        Quiet quiet(s);
        Table(*r)->removeRow(item);
    }
    // With the mark on 4, deleting 4 clears it and deleting 2 moves it to 3.
    if (s.selectionMark == item)
        s.selectionMark = -1;
    else if (s.selectionMark > item)
        --s.selectionMark;
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    // Sent while the rows still exist, so the parent can read the item data and release what it
    // refers to. Its handler may also destroy the list, hence the second lookup below.
    NMLISTVIEW block;
    block.iItem = -1;
    Notify(*r, &block.hdr, LVN_DELETEALLITEMS);
    if (!(r = ListRecord(m_hWnd)))
        return FALSE;
    ListState& s = ListOf(*r);
    {
        Quiet quiet(s);
        Table(*r)->setRowCount(0);
    }
    s.selectionMark = -1;
    return TRUE;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const char* text)
{
    RecordPtr r = ListRecord(m_hWnd);
    QTableWidgetItem* cell = r ? Cell(*r, item, subItem) : nullptr;
    if (!cell)
        return FALSE;
    Quiet quiet(ListOf(*r));
    cell->setText(QString::fromUtf8(text ? text : ""));
    return TRUE;
}

// A position without a cell and one out of range both read as an empty string.
std::string CListCtrl::GetItemText(int item, int subItem) const
{
    RecordPtr r = ListRecord(m_hWnd);
    QTableWidget* table = r ? Table(*r) : nullptr;
    if (!table || item < 0 || item >= table->rowCount() || subItem < 0 || subItem >= table->columnCount())
        return {};
    QTableWidgetItem* cell = table->item(item, subItem);
    return cell ? cell->text().toStdString() : std::string();
}

int CListCtrl::GetItemText(int item, int subItem, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    return int(platform::text::CopyToBuffer(buffer, size_t(size), GetItemText(item, subItem)));
}

// Item data lives in column 0's cell, so in a list without columns there is nowhere to keep it and
// this returns FALSE.
BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    RecordPtr r = ListRecord(m_hWnd);
    QTableWidgetItem* cell = r ? Cell(*r, item, 0) : nullptr;
    if (!cell)
        return FALSE;
    Quiet quiet(ListOf(*r));
    cell->setData(Qt::UserRole, QVariant::fromValue(qulonglong(data)));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    RecordPtr r = ListRecord(m_hWnd);
    QTableWidget* table = r ? Table(*r) : nullptr;
    if (!table || item < 0 || item >= table->rowCount() || table->columnCount() == 0)
        return 0;
    QTableWidgetItem* cell = table->item(item, 0);
    return cell ? DWORD_PTR(cell->data(Qt::UserRole).toULongLong()) : 0;
}

// Applies the parts named in the mask. Each call stands before `&& ok`, so a failed part does not
// keep the later ones from being tried; the result is TRUE only if none failed. Item data belongs
// to the whole item and is skipped for sub-items.
BOOL CListCtrl::SetItem(const LVITEM* item)
{
    if (!item)
        return FALSE;
    BOOL ok = TRUE;
    if (item->mask & LVIF_TEXT)
        ok = SetItemText(item->iItem, item->iSubItem, item->pszText) && ok;
    if ((item->mask & LVIF_PARAM) && item->iSubItem == 0)
        ok = SetItemData(item->iItem, DWORD_PTR(item->lParam)) && ok;
    if (item->mask & LVIF_STATE)
        ok = SetItemState(item->iItem, item->state, item->stateMask) && ok;
    return ok;
}

// The caller chooses the parts with the mask and supplies the text buffer. A bad sub-item yields
// empty text, not a failure.
BOOL CListCtrl::GetItem(LVITEM* item) const
{
    if (!item || item->iItem < 0 || item->iItem >= GetItemCount())
        return FALSE;
    if ((item->mask & LVIF_TEXT) && item->pszText)
        GetItemText(item->iItem, item->iSubItem, item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM)
        item->lParam = LPARAM(GetItemData(item->iItem));
    if (item->mask & LVIF_STATE)
        item->state = GetItemState(item->iItem, item->stateMask);
    return TRUE;
}

// The mask picks the bits to change and state gives their new values; item -1 means every row. No
// Quiet is held, so changes made here reach the parent through the signal handlers. On an empty
// list -1 gives the range 0 to -1 and the loop does not run.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    QTableWidget* table = Table(*r);
    if (item >= table->rowCount() || item < -1)
        return FALSE;
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? table->rowCount() - 1 : item;
    QItemSelectionModel* model = table->selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = table->model()->index(row, 0);
        if (mask & LVIS_SELECTED) {
            if (state & LVIS_SELECTED) {
                // The view's single-selection mode limits the user, not calls on the selection
                // model, so the other rows must be cleared here.
                const bool single = (r->style & LVS_SINGLESEL) != 0;
                model->select(index, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | QItemSelectionModel::Rows);
            } else {
                model->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            }
        }
        // NoUpdate moves the focus without touching the selection. Focus is taken away only if
        // this row has it, so clearing the bit on another row changes nothing.
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (model->currentIndex().row() == row)
                model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        // Any image but the ticked one counts as unticked. The itemChanged handler then compares
        // with kCheckRole and reports a real change.
        if ((mask & LVIS_STATEIMAGEMASK) && (ListOf(*r).extendedStyle & LVS_EX_CHECKBOXES))
            if (QTableWidgetItem* cell = Cell(*r, row, 0))
                cell->setCheckState((state & LVIS_STATEIMAGEMASK) == kChecked ? Qt::Checked : Qt::Unchecked);
    }
    return TRUE;
}

// Puts the state together from the selection model and the check box, then cuts it to the mask.
// Without check boxes the image bits stay 0, so GetCheck is FALSE for such a list. With no current
// row the model's row is -1, which matches no item.
UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    RecordPtr r = ListRecord(m_hWnd);
    QTableWidget* table = r ? Table(*r) : nullptr;
    if (!table || item < 0 || item >= table->rowCount())
        return 0;
    UINT state = 0;
    if (table->selectionModel()->isRowSelected(item, QModelIndex()))
        state |= LVIS_SELECTED;
    if (table->selectionModel()->currentIndex().row() == item)
        state |= LVIS_FOCUSED;
    if (ListOf(*r).extendedStyle & LVS_EX_CHECKBOXES)
        if (QTableWidgetItem* cell = table->item(item, 0))
            state |= cell->checkState() == Qt::Checked ? kChecked : kUnchecked;
    return state & mask;
}

BOOL CListCtrl::GetCheck(int item) const
{
    return GetItemState(item, LVIS_STATEIMAGEMASK) == kChecked;
}

BOOL CListCtrl::SetCheck(int item, BOOL check)
{
    return SetItemState(item, check ? kChecked : kUnchecked, LVIS_STATEIMAGEMASK);
}

// The search leaves out `start` itself, so -1 begins at row 0. With rows 1 and 4 selected, start 1
// finds 4 and start 4 finds nothing. If both flags are given a row must meet both; with neither,
// the next row matches.
int CListCtrl::GetNextItem(int start, UINT flags) const
{
    const int count = GetItemCount();
    const UINT wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    auto matches = [&](int row) { return (GetItemState(row, wanted) & wanted) == wanted; };
    if (flags & LVNI_ABOVE) {
        for (int row = start - 1; row >= 0; --row)
            if (matches(row))
                return row;
        return -1;
    }
    for (int row = start + 1; row < count; ++row)
        if (matches(row))
            return row;
    return -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? UINT(Table(*r)->selectionModel()->selectedRows().size()) : 0;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    const int row = GetNextItem(-1, LVNI_SELECTED);
    // A position is the row plus 1, so that row 0 differs from null, the end mark.
    return row < 0 ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t(row) + 1);
}

// Returns the row in `position` and moves on to the next selected one. With rows 1 and 4 selected,
// position 2 returns 1 and becomes 5, then 5 returns 4 and becomes null. The next row is found
// before the caller gets this one, so deleting the returned row leaves the position one too high.
int CListCtrl::GetNextSelectedItem(POSITION& position) const
{
    const int row = int(reinterpret_cast<std::uintptr_t>(position)) - 1;
    const int next = GetNextItem(row, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t(next) + 1);
    return row;
}

int CListCtrl::GetSelectionMark() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? ListOf(*r).selectionMark : -1;
}

int CListCtrl::SetSelectionMark(int item)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return -1;
    const int old = ListOf(*r).selectionMark;
    ListOf(*r).selectionMark = item;
    return old;
}

// Scrolls as little as needed. With a 100-pixel viewport, 18-pixel rows and top row 10, rows 10 to
// 14 fit fully and 15 shows in part. Row 15 stays put if partialOk is set, else the top becomes 15
// - 5 + 1 = 11; a row above the top becomes the top row.
BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || item < 0 || item >= Table(*r)->rowCount())
        return FALSE;
    QTableWidget* table = Table(*r);
    const int top = table->verticalScrollBar()->value();
    const int height = table->viewport()->height();
    const int rowHeight = RowHeight(table);
    const int fullRows = std::max(1, height / rowHeight);
    const bool partlyShown = item == top + fullRows && height % rowHeight != 0;
    if (item < top)
        table->verticalScrollBar()->setValue(item);
    else if (item >= top + fullRows && !(partialOk && partlyShown))
        table->verticalScrollBar()->setValue(item - fullRows + 1);
    return TRUE;
}

BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || !rect || item < 0 || item >= Table(*r)->rowCount())
        return FALSE;
    QTableWidget* table = Table(*r);
    QRect area = RowBounds(*r, item);
    if (code == LVIR_LABEL || code == LVIR_ICON) {
        if (table->columnCount() == 0)
            return FALSE;
        area = ColumnRect(*r, item, 0);
        // There are no icons, so the icon part is an empty strip at the left edge of column 0.
        if (code == LVIR_ICON)
            area.setWidth(0);
    }
    *rect = ToClient(*r, area);
    return TRUE;
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, RECT* rect) const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || !rect || item < 0 || item >= Table(*r)->rowCount() || subItem < 0 || subItem >= Table(*r)->columnCount())
        return FALSE;
    // The bounds of sub-item 0 are those of the whole row; use LVIR_LABEL for the first cell
    // alone. For the other columns the code makes no difference.
    if (subItem == 0 && code == int(LVIR_BOUNDS))
        return GetItemRect(item, rect, LVIR_BOUNDS);
    *rect = ToClient(*r, ColumnRect(*r, item, subItem));
    return TRUE;
}

int CListCtrl::HitTest(POINT point, UINT* flags) const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r) {
        if (flags)
            *flags = LVHT_NOWHERE;
        return -1;
    }
    return HitRowColumn(*r, point, nullptr, flags);
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const
{
    if (!info)
        return -1;
    info->iItem = HitTest(info->pt, &info->flags);
    return info->iItem;
}

int CListCtrl::SubItemHitTest(LVHITTESTINFO* info) const
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || !info)
        return -1;
    int column = -1;
    info->iItem = HitRowColumn(*r, info->pt, &column, &info->flags);
    // A miss gives sub-item 0, so callers must look at iItem to tell it from a hit on the first
    // column.
    info->iSubItem = std::max(0, column);
    return info->iItem;
}

// Both amounts are in pixels, but the list moves down by whole rows and the rest is dropped: with
// 18-pixel rows, 40 moves two rows, -40 two rows back, and 10 none. The scroll bars hold the
// values within their range.
BOOL CListCtrl::Scroll(SIZE size)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    QTableWidget* table = Table(*r);
    QScrollBar* h = table->horizontalScrollBar();
    h->setValue(h->value() + size.cx);
    QScrollBar* v = table->verticalScrollBar();
    v->setValue(v->value() + size.cy / RowHeight(table));
    return TRUE;
}

int CListCtrl::GetTopIndex() const
{
    RecordPtr r = ListRecord(m_hWnd);
    // rowAt gives -1 for an empty list, which is turned into 0.
    return r ? std::max(0, Table(*r)->rowAt(0)) : 0;
}

int CListCtrl::GetCountPerPage() const
{
    RecordPtr r = ListRecord(m_hWnd);
    // Counts just the rows that fit completely: 100 pixels and 18-pixel rows give 5.
    return r ? Table(*r)->viewport()->height() / RowHeight(Table(*r)) : 0;
}

// Repaints the whole visible part, whatever range is given.
BOOL CListCtrl::RedrawItems(int, int)
{
    if (RecordPtr r = ListRecord(m_hWnd)) {
        Table(*r)->viewport()->update();
        return TRUE;
    }
    return FALSE;
}

BOOL CListCtrl::Update(int item)
{
    return RedrawItems(item, item);
}

// The bare text width in the table's font. SetColumnWidth's automatic widths add kAutoSizePadding
// to it, so a column set to this value alone is tighter.
int CListCtrl::GetStringWidth(const char* text) const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? Table(*r)->fontMetrics().horizontalAdvance(QString::fromUtf8(text ? text : "")) : 0;
}

COLORREF CListCtrl::GetBkColor() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? ListOf(*r).bkColor : CLR_NONE;
}

BOOL CListCtrl::SetBkColor(COLORREF color)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    ListOf(*r).bkColor = color;
    ApplyListStyle(*r);
    return TRUE;
}

COLORREF CListCtrl::GetTextColor() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? ListOf(*r).textColor : CLR_NONE;
}

BOOL CListCtrl::SetTextColor(COLORREF color)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    ListOf(*r).textColor = color;
    ApplyListStyle(*r);
    return TRUE;
}

COLORREF CListCtrl::GetTextBkColor() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? ListOf(*r).textBkColor : CLR_NONE;
}

// The colour shows just while it differs from the list's background; see ApplyRowLooks.
BOOL CListCtrl::SetTextBkColor(COLORREF color)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return FALSE;
    ListOf(*r).textBkColor = color;
    ApplyListStyle(*r);
    return TRUE;
}

DWORD CListCtrl::GetExtendedStyle() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? ListOf(*r).extendedStyle : 0;
}

// Replaces the whole extended style and returns the old one; the message form in ListProc merges
// by mask before it calls this.
DWORD CListCtrl::SetExtendedStyle(DWORD exStyle)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r)
        return 0;
    const DWORD old = ListOf(*r).extendedStyle;
    ListOf(*r).extendedStyle = exStyle;
    // Turning check boxes on writes a state into column 0 of each row, and that must not reach the
    // parent as item changes.
    Quiet quiet(ListOf(*r));
    ApplyListStyle(*r);
    return old;
}

// Opens an edit over the item's label and returns it, or null if the parent refuses or the edit
// cannot be made. The edit is created hidden, LVN_BEGINLABELEDIT asks the parent, and only then is
// it shown and given the focus. EndLabelEdit finishes it.
CEdit* CListCtrl::EditLabel(int item)
{
    RecordPtr r = ListRecord(m_hWnd);
    if (!r || item < 0 || item >= Table(*r)->rowCount() || Table(*r)->columnCount() == 0)
        return nullptr;
    ListState& s = ListOf(*r);
    // One label is edited at a time: a running edit is committed before the next one starts.
    if (RecordOf(s.labelEdit))
        EndLabelEdit(m_hWnd, true);
    SetFocus();
    // Must come before the label's rectangle is taken, since scrolling moves it.
    EnsureVisible(item, FALSE);
    RECT label;
    GetItemRect(item, &label, LVIR_LABEL);
    CreateRequest request;
    request.kind = WindowKind::Edit;
    request.className = "Edit";
    request.text = GetItemText(item, 0);
    // WS_VISIBLE is left out so that nothing flashes up if the parent refuses.
    request.style = WS_CHILD | WS_BORDER | ES_AUTOHSCROLL;
    request.rect = label;
    request.parent = m_hWnd;
    const HWND edit = CreateWindowFor(nullptr, request);
    RecordPtr editRecord = RecordOf(edit);
    if (!editRecord)
        return nullptr;
    editRecord->wantsAllKeys = true;
    // Set before the parent is asked, so that GetEditControl already returns the edit in its
    // LVN_BEGINLABELEDIT handler.
    s.labelEdit = edit;
    s.labelItem = item;
    NMLVDISPINFO block;
    std::string text = request.text;
    block.item.mask = LVIF_TEXT;
    block.item.iItem = item;
    block.item.pszText = text.data();
    // A nonzero answer refuses the edit. The handler may also have destroyed the edit or the list,
    // so both are looked up again.
    if (NotifyParent(m_hWnd, &block.hdr, LVN_BEGINLABELEDIT) != 0 || !RecordOf(edit)) {
        if (RecordPtr again = ListRecord(m_hWnd)) {
            ListOf(*again).labelEdit = nullptr;
            ListOf(*again).labelItem = -1;
        }
        DestroyWindowImpl(edit);
        return nullptr;
    }
    // Installed after the parent has agreed, so focus changes during the question cannot end the
    // edit. The edit widget owns the filter and deletes it along with itself.
    editRecord->widget->installEventFilter(new LabelEditFilter(m_hWnd, editRecord->widget));
    platform::ui::ShowWindow(edit, SW_SHOW);
    // Selects the whole text, so that typing replaces the label.
    platform::ui::SendMessage(edit, EM_SETSEL, 0, -1);
    platform::ui::SetFocus(edit);
    return static_cast<CEdit*>(FromHandle(edit));
}

CEdit* CListCtrl::GetEditControl() const
{
    RecordPtr r = ListRecord(m_hWnd);
    return r ? static_cast<CEdit*>(FromHandle(ListOf(*r).labelEdit)) : nullptr;
}
