// List boxes over QListWidget.
#include "platform/ui/ListBox.h"

#include "platform/ui/Controls_p.h"

#include <QApplication>
#include <QListWidget>

#include <cstring>

using namespace platform::ui::detail;
using namespace platform::ui::controls;

namespace {

// Runs list boxes by message: ListBoxProc carries out each LB_ message on a QListWidget and writes
// the answer to *result, and the CListBox methods mostly just send those messages. Items and
// selection live in the widget; this state adds the anchor and a count of changes in progress from
// code. In the other direction, CreateListBox connects the widget's signals so that user actions
// reach the parent as LBN_ notifications. ListBoxOps bundles the creator, the message procedure
// and the wrapper factory for the window layer.
struct ListBoxState : ControlState {
    int anchor = LB_ERR;
    // Selection changes made from code are not the user's: no LBN_SELCHANGE for them.
    int codeDepth = 0;
};

// Makes the state on first use. The cast is unchecked, so a list box record's control must never
// hold another state type.
ListBoxState& StateOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ListBoxState>();
    return static_cast<ListBoxState&>(*r.control);
}

QListWidget* List(WindowRecord& r)
{
    return qobject_cast<QListWidget*>(r.widget.data());
}

bool MultipleSelection(const WindowRecord& r)
{
    return (r.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// LBS_EXTENDEDSEL is tested first and wins when both styles are set.
QAbstractItemView::SelectionMode ModeFor(DWORD style)
{
    if (style & LBS_EXTENDEDSEL)
        return QAbstractItemView::ExtendedSelection;
    if (style & LBS_MULTIPLESEL)
        return QAbstractItemView::MultiSelection;
    return QAbstractItemView::SingleSelection;
}

QWidget* CreateListBox(WindowRecord& r, QWidget* parent, const char*)
{
    // The signal handlers keep the handle rather than the record and look it up on each signal, so
    // they simply stop when the record is gone.
    const HWND hwnd = Hwnd(r);
    auto* list = new QListWidget(parent);
    list->setSelectionMode(ModeFor(r.style));
    // LB_ADDSTRING does the sorting for LBS_SORT itself. Qt's own sorting would also move items
    // that LB_INSERTSTRING puts at a given place.
    list->setSortingEnabled(false);
    Filter(list);
    // Mouse events of a scrolling view arrive at its viewport, so both widgets are filtered.
    Filter(list->viewport());
    StateOf(r);
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [hwnd] {
        RecordPtr record = RecordOf(hwnd);
        if (!record || StateOf(*record).codeDepth > 0)
            return;
        // The view makes the clicked item current before it changes the selection.
        if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier))
            StateOf(*record).anchor = List(*record)->currentRow();
        // The anchor is updated above even without LBS_NOTIFY; the style only decides whether the
        // parent hears of the change.
        if (record->style & LBS_NOTIFY)
            NotifyParentCommand(hwnd, LBN_SELCHANGE);
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, list, [hwnd](QListWidgetItem*) {
        RecordPtr record = RecordOf(hwnd);
        if (record && (record->style & LBS_NOTIFY))
            NotifyParentCommand(hwnd, LBN_DBLCLK);
    });
    return list;
}

// Returns true when the message was dealt with, even if the answer is LB_ERR, and false when it is
// not one of those below or there is no list widget.
bool ListBoxProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QListWidget* list = List(r);
    if (!list)
        return false;
    ListBoxState& state = StateOf(r);
    // Raises codeDepth for the whole call and lowers it on every return path. A count rather than
    // a flag keeps the outer call marked when a nested one ends.
    struct FromCode {
        ListBoxState& s;
        explicit FromCode(ListBoxState& state) : s(state) { ++s.codeDepth; }
        ~FromCode() { --s.codeDepth; }
    } fromCode(state);
    // Taken before any change, so it is also the index that an appended item will get. Branches
    // that remove items ask the list again.
    const int count = list->count();
    auto text = [lParam] { return Q(lParam ? reinterpret_cast<const char*>(lParam) : ""); };
    auto valid = [count](int index) { return index >= 0 && index < count; };
    switch (message) {
    case LB_ADDSTRING: {
        int index = count;
        if (r.style & LBS_SORT) {
            const QString s = text();
            index = 0;
            // Stops at the first item that sorts after the new text, so equal texts keep their
            // order of arrival: adding "PEAR" to "apple", "Pear" gives index 2. This relies on the
            // items being in order already.
            while (index < count && list->item(index)->text().compare(s, Qt::CaseInsensitive) <= 0)
                ++index;
        }
        list->insertItem(index, text());
        *result = index;
        return true;
    }
    case LB_INSERTSTRING: {
        // A negative index appends, and an index equal to count does the same; only larger ones
        // fail.
        const int index = int(wParam) < 0 ? count : int(wParam);
        if (index > count) {
            *result = LB_ERR;
            return true;
        }
        list->insertItem(index, text());
        *result = index;
        return true;
    }
    case LB_DELETESTRING:
        if (!valid(int(wParam))) {
            *result = LB_ERR;
            return true;
        }
        // takeItem passes ownership to the caller, so the item has to be deleted here.
        delete list->takeItem(int(wParam));
        // With 3 items and anchor 2, deleting one leaves 2 items, so the anchor no longer names a
        // row and is cleared.
        if (state.anchor >= list->count())
            state.anchor = LB_ERR;
        *result = list->count();
        return true;
    case LB_RESETCONTENT:
        list->clear();
        state.anchor = LB_ERR;
        return true;
    case LB_GETCOUNT:
        *result = count;
        return true;
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
        if (!valid(int(wParam))) {
            *result = LB_ERR;
            return true;
        }
        const std::string item = S(list->item(int(wParam))->text());
        // The buffer needs room for the text and its terminator. The answer is the length in bytes
        // without the terminator, the same as for LB_GETTEXTLEN.
        if (message == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
        *result = LRESULT(item.size());
        return true;
    }
    case LB_GETCURSEL:
        // With multiple selection the answer is the current row, selected or not; with single
        // selection it is the selected row, since Qt can have a current row while nothing is
        // selected.
        if (MultipleSelection(r)) {
            *result = list->currentRow() < 0 ? LB_ERR : list->currentRow();
        } else {
            const auto selected = list->selectedItems();
            *result = selected.isEmpty() ? LB_ERR : list->row(selected.front());
        }
        return true;
    case LB_SETCURSEL:
        if (MultipleSelection(r)) {
            *result = LB_ERR;
            return true;
        }
        // Cleared before the index is checked, so -1 removes the selection even though the answer
        // is LB_ERR.
        list->clearSelection();
        if (!valid(int(wParam))) {
            *result = LB_ERR;
            return true;
        }
        list->setCurrentRow(int(wParam));
        // Qt tracks the current row and the selection separately, and LB_GETCURSEL reads the
        // selection, so it is set explicitly.
        list->item(int(wParam))->setSelected(true);
        *result = int(wParam);
        return true;
    case LB_SETSEL: {
        if (!MultipleSelection(r)) {
            *result = LB_ERR;
            return true;
        }
        const int index = int(LONG(lParam));
        // Index -1 applies the new state to all items and succeeds even on an empty list.
        if (index == -1) {
            for (int i = 0; i < count; ++i)
                list->item(i)->setSelected(wParam != 0);
        } else if (valid(index)) {
            list->item(index)->setSelected(wParam != 0);
        } else {
            *result = LB_ERR;
            return true;
        }
        *result = LB_OKAY;
        return true;
    }
    case LB_GETSEL:
        *result = valid(int(wParam)) ? (list->item(int(wParam))->isSelected() ? 1 : 0) : LB_ERR;
        return true;
    case LB_GETSELCOUNT:
        *result = MultipleSelection(r) ? LRESULT(list->selectedItems().size()) : LB_ERR;
        return true;
    case LB_GETSELITEMS: {
        if (!MultipleSelection(r)) {
            *result = LB_ERR;
            return true;
        }
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Writes row numbers in ascending order, at most wParam of them: with rows 1, 4 and 6
        // selected and room for 2, it stores 1 and 4 and answers 2. A null buffer only counts.
        for (int i = 0; i < count && n < int(wParam); ++i)
            if (list->item(i)->isSelected()) {
                if (out)
                    out[n] = i;
                ++n;
            }
        *result = n;
        return true;
    }
    case LB_SETANCHORINDEX:
        // An index outside the list, such as -1, clears the anchor and answers LB_ERR.
        state.anchor = valid(int(wParam)) ? int(wParam) : LB_ERR;
        *result = state.anchor == LB_ERR ? LB_ERR : LB_OKAY;
        return true;
    case LB_GETANCHORINDEX:
        *result = state.anchor;
        return true;
    case kStyleChangedMessage:
        // The style in the record is read anew, so it must be updated before this message is sent.
        list->setSelectionMode(ModeFor(r.style));
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace platform::ui::detail {

const KindOps& ListBoxOps()
{
    static const KindOps ops{CreateListBox, ListBoxProc, Make<CListBox>};
    return ops;
}

}  // namespace platform::ui::detail

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::ListBox, "ListBox", "", style, rect, parent, id);
}

int CListBox::AddString(const char* text)
{
    return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CListBox::InsertString(int index, const char* text)
{
    return int(SendMessage(LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text)));
}

int CListBox::DeleteString(UINT index)
{
    return int(SendMessage(LB_DELETESTRING, index, 0));
}

void CListBox::ResetContent()
{
    SendMessage(LB_RESETCONTENT, 0, 0);
}

int CListBox::GetCount() const
{
    return int(platform::ui::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0));
}

// Asks for the length first and then for the text. An invalid index gives a negative length and so
// an empty string, which looks the same as an empty item.
std::string CListBox::GetText(int index) const
{
    const int length = int(platform::ui::SendMessage(m_hWnd, LB_GETTEXTLEN, WPARAM(index), 0));
    if (length < 0)
        return {};
    // One byte more than the text, because LB_GETTEXT also writes the terminator; the resize below
    // removes it again.
    std::string buffer(std::size_t(length) + 1, '\0');
    platform::ui::SendMessage(m_hWnd, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(std::size_t(length));
    return buffer;
}

int CListBox::GetCurSel() const
{
    return int(platform::ui::SendMessage(m_hWnd, LB_GETCURSEL, 0, 0));
}

int CListBox::SetCurSel(int select)
{
    return int(SendMessage(LB_SETCURSEL, WPARAM(select), 0));
}

int CListBox::SetSel(int index, BOOL select)
{
    // The message takes the new state first and the index second, the reverse of this method's
    // parameters.
    return int(SendMessage(LB_SETSEL, WPARAM(select), LPARAM(index)));
}

int CListBox::GetSel(int index) const
{
    return int(platform::ui::SendMessage(m_hWnd, LB_GETSEL, WPARAM(index), 0));
}

int CListBox::GetSelCount() const
{
    return int(platform::ui::SendMessage(m_hWnd, LB_GETSELCOUNT, 0, 0));
}

std::vector<int> CListBox::GetSelItems() const
{
    const int count = GetSelCount();
    // A single-selection list answers LB_ERR here, so it gives an empty vector even when a row is
    // selected.
    if (count <= 0)
        return {};
    std::vector<int> items(std::size_t(count), 0);
    const int n = int(platform::ui::SendMessage(m_hWnd, LB_GETSELITEMS, WPARAM(count), reinterpret_cast<LPARAM>(items.data())));
    // Trims to the number really written; the max keeps LB_ERR from turning into a huge size.
    items.resize(std::size_t(std::max(n, 0)));
    return items;
}

int CListBox::GetAnchorIndex() const
{
    return int(platform::ui::SendMessage(m_hWnd, LB_GETANCHORINDEX, 0, 0));
}

void CListBox::SetAnchorIndex(int index)
{
    SendMessage(LB_SETANCHORINDEX, WPARAM(index), 0);
}
