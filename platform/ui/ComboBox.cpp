// Combo boxes over QComboBox: drop-down lists and editable combos.
#include "platform/ui/Controls.h"

#include "platform/ui/Controls_p.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <climits>
#include <cstring>

using namespace platform::ui::detail;
using namespace platform::ui::controls;

namespace {

// Runs combo boxes as message-driven controls on top of QComboBox widgets. A CComboBox method
// packs its arguments into a CB_ message, and ComboProc carries it out on the widget found through
// the window's record and answers through a result pointer. In the other direction, Qt signals and
// the popup overrides become CBN_ notices to the parent window. Items, selection and text live in
// the widget; the record holds the style and the open height that AdjustChildHeight stores, from
// which the number of visible rows is worked out later.
constexpr int kNoLimit = INT_MAX;

// ---- Combo box ----------------------------------------------------------------------------------

struct ComboState : ControlState {
    int dropHeight = 0;
};

ComboState& ComboOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ComboState>();
    return static_cast<ComboState&>(*r.control);
}

class ComboWidget : public QComboBox {
public:
    ComboWidget(HWND hwnd, QWidget* parent) : QComboBox(parent), hwnd_(hwnd) {}
    // The notice goes out before the list opens, so that the parent can still fill it. Its handler
    // may also destroy the window, so the list opens only if the handle still has a record
    // afterwards.
    void showPopup() override
    {
        NotifyParentCommand(hwnd_, CBN_DROPDOWN);
        if (RecordOf(hwnd_))
            QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // The choice is applied after the list closes; the close-up notice comes after it.
        const HWND hwnd = hwnd_;
        // The widget is the timer's context, so a combo destroyed before the next turn of the
        // event loop sends no close-up notice.
        QTimer::singleShot(0, this, [hwnd] { NotifyParentCommand(hwnd, CBN_CLOSEUP); });
    }

private:
    HWND hwnd_;
};

QComboBox* Combo(WindowRecord& r)
{
    return qobject_cast<QComboBox*>(r.widget.data());
}

// Searches from the item after startAfter and wraps round, so startAfter itself is tried last.
// With 5 items and startAfter 3 the order is 4, 0, 1, 2, 3; a negative or too large startAfter
// begins at 0. Case is ignored, and an empty prefix matches the first item tried. Returns CB_ERR
// for an empty list or no match.
int FindInCombo(QComboBox* combo, int startAfter, const QString& text, bool exact)
{
    const int count = combo->count();
    if (count == 0)
        return CB_ERR;
    const int first = (startAfter < 0 || startAfter >= count) ? 0 : startAfter + 1;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        const QString item = combo->itemText(i);
        const bool match = exact ? item.compare(text, Qt::CaseInsensitive) == 0 : item.startsWith(text, Qt::CaseInsensitive);
        if (match)
            return i;
    }
    return CB_ERR;
}

// Turns the stored open height into a row count: with 200 requested, a closed height of 24 and
// rows of 16 it is (200 - 24) / 16 = 11. At least one row is kept when the request leaves no room.
void UpdateVisibleItems(WindowRecord& r)
{
    QComboBox* combo = Combo(r);
    if (!combo)
        return;
    const int itemHeight = std::max(1, combo->view() ? combo->view()->sizeHintForRow(0) : combo->fontMetrics().height());
    const int listHeight = ComboOf(r).dropHeight - combo->height();
    combo->setMaxVisibleItems(std::max(1, listHeight / std::max(1, itemHeight)));
}

QWidget* CreateCombo(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* combo = new ComboWidget(hwnd, parent);
    const DWORD type = r.style & CBS_TYPEMASK;
    combo->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
    // Otherwise Qt would add typed text to the list when the user presses Enter.
    combo->setInsertPolicy(QComboBox::NoInsert);
    Filter(combo);
    if (QLineEdit* edit = combo->lineEdit()) {
        Filter(edit);
        // textEdited reports the user's typing but not setText, so a WM_SETTEXT from the program
        // causes no CBN_EDITCHANGE.
        QObject::connect(edit, &QLineEdit::textEdited, combo, [hwnd] { NotifyParentCommand(hwnd, CBN_EDITCHANGE); });
    }
    // activated likewise reports the user's choice only; CB_SETCURSEL and CB_SELECTSTRING send no
    // CBN_SELCHANGE.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [hwnd](int) {
        NotifyParentCommand(hwnd, CBN_SELCHANGE);
    });
    return combo;
}

// Returns true when the message was handled; false leaves it to the caller. Cases that set no
// result, such as CB_RESETCONTENT, leave the value the caller put there. Indexes are cut back from
// WPARAM to int, so a -1 is negative again here.
bool ComboProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QComboBox* combo = Combo(r);
    if (!combo)
        return false;
    // Called only where lParam is a string; in CB_SETITEMDATA, for one, it is a plain value. Null
    // reads as empty.
    auto text = [lParam] { return Q(lParam ? reinterpret_cast<const char*>(lParam) : ""); };
    const int count = combo->count();
    switch (message) {
    case CB_ADDSTRING: {
        int index = count;
        if (r.style & CBS_SORT) {
            const QString s = text();
            index = 0;
            // Passes the items that sort before or equal to the new text, so a duplicate lands
            // after its equals: "ant" goes to index 1 in Ant, Cat. Stopping at the first greater
            // item relies on the list being in order already.
            while (index < count && combo->itemText(index).compare(s, Qt::CaseInsensitive) <= 0)
                ++index;
        }
        combo->insertItem(index, text());
        *result = index;
        return true;
    }
    case CB_INSERTSTRING: {
        const int index = int(wParam) < 0 ? count : int(wParam);
        if (index > count) {
            *result = CB_ERR;
            return true;
        }
        combo->insertItem(index, text());
        *result = index;
        return true;
    }
    case CB_DELETESTRING:
        if (int(wParam) < 0 || int(wParam) >= count) {
            *result = CB_ERR;
            return true;
        }
        combo->removeItem(int(wParam));
        *result = combo->count();
        return true;
    case CB_RESETCONTENT:
        combo->clear();
        return true;
    case CB_GETCOUNT:
        *result = count;
        return true;
    case CB_GETCURSEL:
        *result = combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
        return true;
    case CB_SETCURSEL:
        // An index outside the list, -1 included, clears the selection and is answered with
        // CB_ERR.
        if (int(wParam) < 0 || int(wParam) >= count) {
            combo->setCurrentIndex(-1);
            *result = CB_ERR;
            return true;
        }
        combo->setCurrentIndex(int(wParam));
        *result = int(wParam);
        return true;
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
        const int index = int(wParam);
        if (index < 0 || index >= count) {
            *result = CB_ERR;
            return true;
        }
        // The length is counted in UTF-8 bytes without the terminator, so "é" counts 2. The copy
        // writes one byte more than that, and the caller's buffer must have room for it.
        const std::string item = S(combo->itemText(index));
        if (message == CB_GETLBTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
        *result = LRESULT(item.size());
        return true;
    }
    case CB_GETITEMDATA:
        if (int(wParam) < 0 || int(wParam) >= count) {
            *result = CB_ERR;
            return true;
        }
        *result = LRESULT(combo->itemData(int(wParam)).toULongLong());
        return true;
    case CB_SETITEMDATA:
        if (int(wParam) < 0 || int(wParam) >= count) {
            *result = CB_ERR;
            return true;
        }
        combo->setItemData(int(wParam), QVariant::fromValue(qulonglong(lParam)));
        return true;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        *result = FindInCombo(combo, int(wParam), text(), message == CB_FINDSTRINGEXACT);
        return true;
    case CB_SELECTSTRING: {
        const int index = FindInCombo(combo, int(wParam), text(), false);
        if (index != CB_ERR)
            combo->setCurrentIndex(index);
        *result = index;
        return true;
    }
    case CB_LIMITTEXT:
        // A limit of 0 lifts the limit. Larger values are clamped before the conversion to int,
        // which could otherwise turn negative. Without a text field nothing is limited.
        if (QLineEdit* edit = combo->lineEdit())
            edit->setMaxLength(wParam == 0 ? kNoLimit : int(std::min<WPARAM>(wParam, kNoLimit)));
        *result = TRUE;
        return true;
    case CB_SHOWDROPDOWN:
        if (wParam)
            combo->showPopup();
        else
            combo->hidePopup();
        *result = TRUE;
        return true;
    case CB_GETDROPPEDSTATE:
        *result = combo->view() && combo->view()->isVisible();
        return true;
    case CB_GETDROPPEDCONTROLRECT: {
        if (auto* rect = reinterpret_cast<RECT*>(lParam)) {
            // Screen coordinates of the field with its list open: a stored height of 200 puts the
            // bottom at top + 200. Before any height is stored, the closed height is used.
            const QPoint p = combo->mapToGlobal(QPoint(0, 0));
            *rect = RECT{p.x(), p.y(), p.x() + combo->width(), p.y() + std::max(combo->height(), ComboOf(r).dropHeight)};
        }
        *result = TRUE;
        return true;
    }
    case CB_GETEDITSEL:
    case CB_SETEDITSEL: {
        QLineEdit* edit = combo->lineEdit();
        if (!edit) {
            *result = CB_ERR;
            return true;
        }
        if (message == CB_SETEDITSEL) {
            // The cast to SHORT restores the sign, so 0xFFFF is -1 again. A negative start drops
            // the selection and a negative end means the end of the text: 0 and -1 select
            // everything.
            const int start = SHORT(LOWORD(lParam));
            const int end = SHORT(HIWORD(lParam));
            if (start < 0)
                edit->deselect();
            else
                edit->setSelection(start, (end < 0 ? int(edit->text().size()) : end) - start);
            *result = TRUE;
        } else {
            const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            *result = MAKELRESULT(WORD(start), WORD(start + edit->selectedText().size()));
        }
        return true;
    }
    case WM_SETTEXT:
        if (QLineEdit* edit = combo->lineEdit()) {
            edit->setText(text());
            *result = TRUE;
        } else {
            // A drop-down list has no text field, so the item that equals the text, case aside, is
            // selected; without one the selection stays as it was.
            const int index = FindInCombo(combo, -1, text(), true);
            if (index != CB_ERR)
                combo->setCurrentIndex(index);
            *result = index == CB_ERR ? CB_ERR : TRUE;
        }
        return true;
    case WM_SETFOCUS:
        NotifyParentCommand(Hwnd(r), CBN_SETFOCUS);
        return true;
    case WM_KILLFOCUS:
        NotifyParentCommand(Hwnd(r), CBN_KILLFOCUS);
        return true;
    case kStyleChangedMessage:
        combo->setEditable((r.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST);
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace platform::ui::detail {

const KindOps& ComboOps()
{
    static const KindOps ops{CreateCombo, ComboProc, Make<CComboBox>};
    return ops;
}
// For a combo the requested height covers the open list, so it is stored and the height of the
// closed field is returned: 200 requested with a size hint of 24 gives 24. Other kinds, and a
// combo without a widget, get the request back unchanged.
int AdjustChildHeight(WindowRecord& record, int requestedHeight)
{
    if (record.kind != WindowKind::ComboBox)
        return requestedHeight;
    QComboBox* combo = Combo(record);
    if (!combo)
        return requestedHeight;
    ComboOf(record).dropHeight = requestedHeight;
    const int closed = std::min(requestedHeight, combo->sizeHint().height());
    // UpdateVisibleItems subtracts the combo's real height, which the caller can set only after
    // this returns, so the count waits for the event loop. The handle is captured, not the record,
    // which may be gone by then.
    QTimer::singleShot(0, combo, [h = ToHwnd(record)] {
        if (RecordPtr r = RecordOf(h))
            UpdateVisibleItems(*r);
    });
    return closed;
}

// Starts from the view's palette so that roles not named here keep their colours. With only a
// black background given, lightness 0 is below 128 and the text becomes white.
void ApplyComboListColors(WindowRecord& combo, const ControlColors& colors)
{
    QComboBox* box = Combo(combo);
    if (!box || !box->view())
        return;
    if (!colors.haveText && !colors.haveBackground)
        return;
    // The open list's rows are drawn by the style as menu items or as view rows, so every role
    // that can carry their text or their ground takes the parent's colours. A colour the parent
    // leaves out is chosen to stand apart from the one it gives.
    QPalette palette = box->view()->palette();
    const QColor text = colors.haveText ? ColorFromRef(colors.text)
                                        : (ColorFromRef(colors.background).lightness() < 128 ? Qt::white : Qt::black);
    const QColor back = colors.haveBackground ? ColorFromRef(colors.background)
                                              : (text.lightness() < 128 ? Qt::white : Qt::black);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            palette.setColor(group, role, text);
        for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button, QPalette::AlternateBase})
            palette.setColor(group, role, back);
        // The selection keeps the style's highlight, with text that stands out on it.
        const QColor highlight = palette.color(group, QPalette::Highlight);
        palette.setColor(group, QPalette::HighlightedText, highlight.lightness() < 128 ? Qt::white : Qt::black);
    }
    box->view()->setPalette(palette);
    if (QWidget* container = box->view()->parentWidget())
        container->setPalette(palette);
}
}  // namespace platform::ui::detail

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::ComboBox, "ComboBox", "", style, rect, parent, id);
}

int CComboBox::AddString(const char* text)
{
    return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::InsertString(int index, const char* text)
{
    return int(SendMessage(CB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::DeleteString(UINT index)
{
    return int(SendMessage(CB_DELETESTRING, index, 0));
}

void CComboBox::ResetContent()
{
    SendMessage(CB_RESETCONTENT, 0, 0);
}

int CComboBox::GetCount() const
{
    return int(platform::ui::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0));
}

int CComboBox::GetCurSel() const
{
    return int(platform::ui::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int select)
{
    return int(SendMessage(CB_SETCURSEL, WPARAM(select), 0));
}

// Asks for the length first, then copies into a buffer one byte longer for the terminator, which
// the resize cuts off again. A bad index empties text.
int CComboBox::GetLBText(int index, std::string& text) const
{
    const int length = GetLBTextLen(index);
    if (length == CB_ERR) {
        text.clear();
        return CB_ERR;
    }
    std::string buffer(size_t(length) + 1, '\0');
    platform::ui::SendMessage(m_hWnd, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(size_t(length));
    text = std::move(buffer);
    return length;
}

std::string CComboBox::GetLBText(int index) const
{
    std::string text;
    GetLBText(index, text);
    return text;
}

int CComboBox::GetLBTextLen(int index) const
{
    return int(platform::ui::SendMessage(m_hWnd, CB_GETLBTEXTLEN, WPARAM(index), 0));
}

// A bad index gives CB_ERR converted to DWORD_PTR, which looks the same as stored data of -1.
DWORD_PTR CComboBox::GetItemData(int index) const
{
    return DWORD_PTR(platform::ui::SendMessage(m_hWnd, CB_GETITEMDATA, WPARAM(index), 0));
}

int CComboBox::SetItemData(int index, DWORD_PTR data)
{
    return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
}

int CComboBox::FindString(int startAfter, const char* prefix) const
{
    return int(platform::ui::SendMessage(m_hWnd, CB_FINDSTRING, WPARAM(startAfter), reinterpret_cast<LPARAM>(prefix)));
}

int CComboBox::FindStringExact(int startAfter, const char* text) const
{
    return int(platform::ui::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, WPARAM(startAfter), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::SelectString(int startAfter, const char* prefix)
{
    return int(SendMessage(CB_SELECTSTRING, WPARAM(startAfter), reinterpret_cast<LPARAM>(prefix)));
}

// A negative value becomes 0, which the handler takes as no limit.
BOOL CComboBox::LimitText(int maxChars)
{
    return BOOL(SendMessage(CB_LIMITTEXT, WPARAM(std::max(0, maxChars)), 0));
}

void CComboBox::ShowDropDown(BOOL show)
{
    SendMessage(CB_SHOWDROPDOWN, WPARAM(show), 0);
}

BOOL CComboBox::GetDroppedState() const
{
    return BOOL(platform::ui::SendMessage(m_hWnd, CB_GETDROPPEDSTATE, 0, 0));
}

void CComboBox::GetDroppedControlRect(RECT* rect) const
{
    platform::ui::SendMessage(m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
}

DWORD CComboBox::GetEditSel() const
{
    return DWORD(platform::ui::SendMessage(m_hWnd, CB_GETEDITSEL, 0, 0));
}

// Positions must stay within 0 to 32767, as each travels in 16 signed bits; -1 survives as 0xFFFF.
BOOL CComboBox::SetEditSel(int start, int end)
{
    return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(WORD(start), WORD(end))));
}
