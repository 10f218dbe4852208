// Statics, buttons and edits over Qt widgets, and the window text of every control kind.
#include "platform/ui/Controls.h"

#include "platform/core/Text.h"
#include "platform/ui/Controls_p.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextBlock>

#include <climits>

using namespace platform::ui::detail;
using namespace platform::ui::controls;

namespace platform::ui::controls {

// Implements static, button and edit controls on Qt widgets, with string helpers and a creation
// routine that other controls share. Each kind supplies a create function, which builds the widget
// and connects its signals to notices for the parent, and a message function, which reads or
// changes that widget; the ops tables hand both out. The CStatic, CButton and CEdit methods do
// little but send messages that end in these functions. WindowTextOf and SetWindowTextOf work on
// the widget where it holds the text and otherwise on the record's title, which statics paint
// from.
QString Q(const char* s)
{
    return QString::fromUtf8(s ? s : "");
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string S(const QString& s)
{
    return s.toStdString();
}

HWND Hwnd(const WindowRecord& r)
{
    return ToHwnd(r);
}

void Filter(QWidget* w)
{
    w->installEventFilter(ControlEventFilter());
}

// Gathers the arguments into one request for CreateWindowFor; a null text becomes empty and a null
// parent means none. True when a window handle came back.
BOOL CreateControl(CWnd* self, WindowKind kind, const char* className, const char* text, DWORD style, const RECT& rect,
                   CWnd* parent, UINT id)
{
    CreateRequest request;
    request.kind = kind;
    request.className = className;
    request.text = text ? text : "";
    request.style = style;
    request.rect = rect;
    request.parent = parent ? parent->m_hWnd : nullptr;
    request.id = id;
    return CreateWindowFor(self, request) != nullptr;
}

}  // namespace platform::ui::controls

namespace {

constexpr int kNoLimit = INT_MAX;
// Bits that BM_GETSTATE adds to the check state, whose values 0 to 2 lie below them.
constexpr LRESULT kButtonPushed = 0x0004;
constexpr LRESULT kButtonFocused = 0x0008;

// ---- Static -------------------------------------------------------------------------------------

struct StaticState : ControlState {
    // Only held, not owned: STM_SETIMAGE stores the new handle, returns the old one and deletes
    // neither.
    HBITMAP bitmap = nullptr;
};

StaticState& StaticOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<StaticState>();
    return static_cast<StaticState&>(*r.control);
}

QWidget* CreateStatic(WindowRecord& r, QWidget* parent, const char*)
{
    auto* w = new ClientWidget(Hwnd(r), parent);
    // Without SS_NOTIFY the static takes no mouse input, so clicks reach what lies under it.
    if (!(r.style & SS_NOTIFY))
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// Solid rectangles and frames are drawn in fixed colours and end early. For the rest the parent is
// asked for the background first, then the bitmap or the title goes on top.
void PaintStatic(WindowRecord& r)
{
    CWnd* self = ObjectFor(r);
    CPaintDC dc(self);
    RECT client;
    self->GetClientRect(&client);
    const DWORD type = r.style & SS_TYPEMASK;
    switch (type) {
    case SS_BLACKRECT: dc.FillSolidRect(&client, RGB(0, 0, 0)); return;
    case SS_GRAYRECT: dc.FillSolidRect(&client, RGB(128, 128, 128)); return;
    case SS_WHITERECT: dc.FillSolidRect(&client, RGB(255, 255, 255)); return;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME: {
        const COLORREF c = type == SS_BLACKFRAME ? RGB(0, 0, 0) : type == SS_WHITEFRAME ? RGB(255, 255, 255) : RGB(128, 128, 128);
        dc.Draw3dRect(&client, c, type == SS_ETCHEDFRAME ? RGB(255, 255, 255) : c);
        return;
    }
    default:
        break;
    }
    // The parent chooses the colours, as for every static it paints.
    HDC scratch = dc.m_hDC;
    // The parent gets this DC, so a text colour it sets here still holds when the title is drawn
    // below. Without a brush in the answer nothing is filled.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(
        Deliver(r.parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(scratch), reinterpret_cast<LPARAM>(Hwnd(r))));
    if (brush)
        dc.FillRect(&client, CBrush::FromHandle(brush));
    if (type == SS_BITMAP) {
        if (HBITMAP bitmap = StaticOf(r).bitmap) {
            CDC memory;
            memory.CreateCompatibleDC(&dc);
            CBitmap* old = memory.SelectObject(CBitmap::FromHandle(bitmap));
            const CSize size = CBitmap::FromHandle(bitmap)->GetSize();
            int x = 0;
            int y = 0;
            if (r.style & SS_CENTERIMAGE) {
                // In a client area 100 wide a bitmap of 40 starts at x = 30; a wider one gets a
                // negative offset and loses the same amount on both sides.
                x = (client.right - size.cx) / 2;
                y = (client.bottom - size.cy) / 2;
            }
            dc.BitBlt(x, y, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
            // The bitmap must be out of the memory DC before that DC goes away, as GDI asks.
            memory.SelectObject(old);
        }
        return;
    }
    if (r.title.empty())
        return;
    CFont* font = self->GetFont();
    CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    UINT format = 0;
    if (type == SS_CENTER)
        format |= DT_CENTER;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT;
    // SS_CENTERIMAGE counts as single line too, because DT_VCENTER works only together with
    // DT_SINGLELINE.
    if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE || (r.style & SS_CENTERIMAGE))
        format |= DT_SINGLELINE;
    else
        format |= DT_WORDBREAK;
    if (r.style & SS_CENTERIMAGE)
        format |= DT_VCENTER;
    if (r.style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    dc.DrawText(r.title, &client, format);
    if (oldFont)
        dc.SelectObject(oldFont);
}

bool StaticProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_PAINT:
        PaintStatic(r);
        return true;
    // Reports the erasing as done, since the background is left to PaintStatic.
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case STM_SETIMAGE: {
        StaticState& s = StaticOf(r);
        *result = reinterpret_cast<LRESULT>(s.bitmap);
        s.bitmap = reinterpret_cast<HBITMAP>(lParam);
        platform::ui::InvalidateRect(Hwnd(r), nullptr, TRUE);
        return true;
    }
    case STM_GETIMAGE:
        *result = reinterpret_cast<LRESULT>(StaticOf(r).bitmap);
        return true;
    // Must agree with the mouse attribute set in CreateStatic and on a style change: both follow
    // SS_NOTIFY.
    case WM_NCHITTEST:
        *result = (r.style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        return true;
    case WM_LBUTTONUP:
        if (r.style & SS_NOTIFY)
            NotifyParentCommand(Hwnd(r), STN_CLICKED);
        return true;
    case WM_LBUTTONDBLCLK:
        if (r.style & SS_NOTIFY)
            NotifyParentCommand(Hwnd(r), STN_DBLCLK);
        return true;
    case kStyleChangedMessage:
        if (r.widget)
            r.widget->setAttribute(Qt::WA_TransparentForMouseEvents, !(r.style & SS_NOTIFY));
        return true;
    default:
        (void)wParam;
        return false;
    }
}

// ---- Button -------------------------------------------------------------------------------------

DWORD ButtonType(const WindowRecord& r)
{
    return r.style & BS_TYPEMASK;
}

bool IsAutoRadio(const WindowRecord& r)
{
    return r.kind == WindowKind::Button && ButtonType(r) == BS_AUTORADIOBUTTON;
}

// A check or radio box that only changes when told to (the non-automatic styles).
template <class Base>
class ManualCheck : public Base {
public:
    using Base::Base;
    // Set from the button style after construction. When false, a click changes nothing by itself
    // and the program sets the state with BM_SETCHECK.
    bool automatic = true;

protected:
    // Qt calls this on a click. Skipping the base step keeps the state, while the clicked signal
    // still goes out and the parent gets its BN_CLICKED.
    void nextCheckState() override
    {
        if (automatic)
            Base::nextCheckState();
    }
};

// Unchecks the other automatic radio buttons of the group (WS_GROUP starts a group).
void UncheckGroupSiblings(WindowRecord& r)
{
    std::vector<RecordPtr> siblings;
    for (auto& s : Registry::Get().All())
        if (s->parent == r.parent && !s->topLevel)
            siblings.push_back(s);
    // A group is a run of siblings in id order, and the registry's own order is not relied on.
    std::sort(siblings.begin(), siblings.end(), [](const RecordPtr& a, const RecordPtr& b) { return a->id < b->id; });
    auto self = std::find_if(siblings.begin(), siblings.end(), [&](const RecordPtr& s) { return s->id == r.id; });
    if (self == siblings.end())
        return;
    // Walks back to the nearest WS_GROUP, which may be on the button itself, or to the first
    // sibling. With ids 1 to 5 and WS_GROUP on 1 and 4, button 3 starts at 1 and the loop below
    // stops at 4, so 1 and 2 are unchecked.
    auto begin = self;
    while (begin != siblings.begin() && !((*begin)->style & WS_GROUP))
        --begin;
    for (auto it = begin; it != siblings.end(); ++it) {
        if (it != begin && ((*it)->style & WS_GROUP))
            break;
        if ((*it)->id != r.id && IsAutoRadio(**it))
            if (auto* b = qobject_cast<QAbstractButton*>((*it)->widget.data()))
                b->setChecked(false);
    }
}

QWidget* CreateButton(WindowRecord& r, QWidget* parent, const char* text)
{
    const HWND hwnd = Hwnd(r);
    QAbstractButton* button = nullptr;
    switch (ButtonType(r)) {
    case BS_GROUPBOX: {
        auto* box = new QGroupBox(Q(text), parent);
        // The controls a group box frames are usually its siblings, so clicks have to pass through
        // it to reach them.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        Filter(box);
        return box;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        auto* box = new ManualCheck<QCheckBox>(Q(text), parent);
        box->automatic = ButtonType(r) == BS_AUTOCHECKBOX || ButtonType(r) == BS_AUTO3STATE;
        box->setTristate(ButtonType(r) == BS_3STATE || ButtonType(r) == BS_AUTO3STATE);
        button = box;
        break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* radio = new ManualCheck<QRadioButton>(Q(text), parent);
        radio->automatic = ButtonType(r) == BS_AUTORADIOBUTTON;
        // Qt would treat all radio buttons of one parent as a single group; WS_GROUP can split
        // them, so UncheckGroupSiblings does the excluding.
        radio->setAutoExclusive(false);
        button = radio;
        break;
    }
    default: {
        auto* push = new QPushButton(Q(text), parent);
        // In a dialog Qt would otherwise make a push button the default one when it gets the
        // focus; here BS_DEFPUSHBUTTON decides.
        push->setAutoDefault(false);
        push->setDefault(ButtonType(r) == BS_DEFPUSHBUTTON);
        button = push;
        break;
    }
    }
    Filter(button);
    // clicked comes from the user and from click(), not from setChecked, so BM_CLICK notifies the
    // parent and BM_SETCHECK does not. The handle is captured and looked up again, as the record
    // may be gone.
    QObject::connect(button, &QAbstractButton::clicked, button, [hwnd] {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        if (IsAutoRadio(*record)) {
            // With Qt's exclusion off, a click on a checked radio button would uncheck it, so it
            // is checked again. The siblings follow before the notice, so the parent's handler
            // sees the group in its final state.
            if (auto* b = qobject_cast<QAbstractButton*>(record->widget.data()))
                b->setChecked(true);
            UncheckGroupSiblings(*record);
        }
        NotifyParentCommand(hwnd, BN_CLICKED);
    });
    return button;
}

bool ButtonProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    auto* button = qobject_cast<QAbstractButton*>(r.widget.data());
    switch (message) {
    case BM_GETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(button))
            *result = box->checkState() == Qt::Checked ? BST_CHECKED : box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
        else
            *result = button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        if (auto* box = qobject_cast<QCheckBox*>(button))
            box->setCheckState(wParam == BST_CHECKED ? Qt::Checked : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
        else if (button && button->isCheckable())
            button->setChecked(wParam == BST_CHECKED);
        return true;
    case BM_GETSTATE: {
        LRESULT state = 0;
        if (button) {
            state = button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            if (button->isDown())
                state |= kButtonPushed;
            if (button->hasFocus())
                state |= kButtonFocused;
        }
        *result = state;
        return true;
    }
    case BM_SETSTATE:
        if (button)
            button->setDown(wParam != 0);
        return true;
    case BM_SETSTYLE:
        // Replaces the type bits and keeps the rest of the style.
        r.style = (r.style & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(ButtonType(r) == BS_DEFPUSHBUTTON);
        return true;
    case BM_CLICK:
        // click() takes the same path as a user's click, with the group update and BN_CLICKED.
        if (button && button->isEnabled())
            button->click();
        return true;
    case WM_SETFOCUS:
        if (r.style & BS_NOTIFY)
            NotifyParentCommand(Hwnd(r), BN_SETFOCUS);
        return true;
    case WM_KILLFOCUS:
        if (r.style & BS_NOTIFY)
            NotifyParentCommand(Hwnd(r), BN_KILLFOCUS);
        return true;
    case kStyleChangedMessage:
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(ButtonType(r) == BS_DEFPUSHBUTTON);
        return true;
    default:
        return false;
    }
}

// ---- Edit ---------------------------------------------------------------------------------------

struct EditState : ControlState {
    // In QString units. A single-line edit enforces it through its maximum length, a multi-line
    // one in the textChanged handler of CreateEdit.
    int limit = kNoLimit;
};

EditState& EditOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<EditState>();
    return static_cast<EditState&>(*r.control);
}

QString ToNativeNewlines(const std::string& text)
{
    return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The reverse of ToNativeNewlines: "a\nb" in the widget becomes "a\r\nb" for the program. Works on
// a copy, as replace changes the string in place.
std::string ToProgramNewlines(const QString& text)
{
    return S(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// Sets each property in both directions from the style bits, so it can be run again after a style
// change, as EM_SETREADONLY and kStyleChangedMessage do. It works on r.widget, which must be set
// before the call.
void ApplyEditStyle(WindowRecord& r)
{
    if (auto* line = qobject_cast<QLineEdit*>(r.widget.data())) {
        line->setReadOnly(r.style & ES_READONLY);
        line->setEchoMode((r.style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        Qt::Alignment align = Qt::AlignLeft;
        if (r.style & ES_CENTER)
            align = Qt::AlignHCenter;
        else if (r.style & ES_RIGHT)
            align = Qt::AlignRight;
        line->setAlignment(align | Qt::AlignVCenter);
        line->setFrame((r.style & WS_BORDER) || (r.exStyle & WS_EX_CLIENTEDGE));
        // The pattern lets an empty field pass. The validator restrains typing; setText does not
        // consult it.
        if (r.style & ES_NUMBER)
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
        else
            line->setValidator(nullptr);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(r.widget.data())) {
        text->setReadOnly(r.style & ES_READONLY);
        text->setLineWrapMode((r.style & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        text->setVerticalScrollBarPolicy((r.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        text->setHorizontalScrollBarPolicy((r.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        text->setFrameShape(((r.style & WS_BORDER) || (r.exStyle & WS_EX_CLIENTEDGE)) ? QFrame::StyledPanel : QFrame::NoFrame);
    }
}

QWidget* CreateEdit(WindowRecord& r, QWidget* parent, const char* text)
{
    const HWND hwnd = Hwnd(r);
    QWidget* widget = nullptr;
    if (r.style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(parent);
        // Set before the signal is connected, so the first text causes no EN_CHANGE.
        edit->setPlainText(ToNativeNewlines(text ? text : ""));
        edit->setTabChangesFocus(!(r.style & ES_WANTRETURN));
        Filter(edit);
        // Mouse events of a QPlainTextEdit go to its viewport, so the filter is needed there as
        // well.
        Filter(edit->viewport());
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [hwnd, edit] {
            RecordPtr record = RecordOf(hwnd);
            if (!record)
                return;
            const int limit = EditOf(*record).limit;
            // Qt has no maximum length for this widget, so the text is cut after the change.
            // setPlainText runs this handler again with the text at the limit, and that inner run
            // sends EN_CHANGE; the outer one returns without a second notice. With a limit of 5,
            // "abcdefg" becomes "abcde" and is reported once.
            if (edit->toPlainText().size() > limit) {
                QTextCursor cursor = edit->textCursor();
                edit->setPlainText(edit->toPlainText().left(limit));
                cursor.setPosition(std::min(cursor.position(), limit));
                edit->setTextCursor(cursor);
                return;
            }
            NotifyParentCommand(hwnd, EN_CHANGE);
        });
        widget = edit;
    } else {
        auto* edit = new QLineEdit(Q(text), parent);
        edit->setMaxLength(32767);
        Filter(edit);
        // textChanged also fires for text set by the program, unlike textEdited, so setting the
        // window text notifies the parent too.
        QObject::connect(edit, &QLineEdit::textChanged, edit, [hwnd] {
            if (RecordOf(hwnd))
                NotifyParentCommand(hwnd, EN_CHANGE);
        });
        widget = edit;
    }
    // ApplyEditStyle reads the widget from the record, so it is stored before the caller gets it
    // back.
    r.widget = widget;
    ApplyEditStyle(r);
    return widget;
}

// A negative start drops the selection, and a negative or too large end means the end of the text:
// in 10 characters, 4 and 50 select 4 to 10, and 0 and -1 select all.
void SelectRange(WindowRecord& r, int start, int end)
{
    if (auto* line = qobject_cast<QLineEdit*>(r.widget.data())) {
        const int length = int(line->text().size());
        if (start < 0) {
            line->deselect();
            return;
        }
        if (end < 0 || end > length)
            end = length;
        start = std::min(start, length);
        line->setSelection(start, end - start);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(r.widget.data())) {
        QTextCursor cursor = text->textCursor();
        const int length = int(text->toPlainText().size());
        if (start < 0) {
            cursor.clearSelection();
        } else {
            if (end < 0 || end > length)
                end = length;
            cursor.setPosition(std::min(start, length));
            cursor.setPosition(end, QTextCursor::KeepAnchor);
        }
        // textCursor() returned a copy, so the change shows only once it is set back.
        text->setTextCursor(cursor);
    }
}

// At most one of line and text is set, depending on ES_MULTILINE at creation; both are null once
// the widget is gone, and the cases allow for that.
bool EditProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* line = qobject_cast<QLineEdit*>(r.widget.data());
    auto* text = qobject_cast<QPlainTextEdit*>(r.widget.data());
    switch (message) {
    case EM_LIMITTEXT: {
        // 0 lifts the limit, and the clamp comes before the conversion to int so that a huge value
        // cannot turn negative. A multi-line text already too long is cut at its next change.
        const int limit = wParam == 0 ? kNoLimit : int(std::min<WPARAM>(wParam, kNoLimit));
        EditOf(r).limit = limit;
        if (line)
            line->setMaxLength(limit);
        return true;
    }
    case EM_GETLIMITTEXT:
        *result = EditOf(r).limit;
        return true;
    case EM_SETSEL:
        SelectRange(r, int(wParam), int(lParam));
        return true;
    case EM_GETSEL: {
        int start = 0;
        int end = 0;
        if (line) {
            start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            end = line->hasSelectedText() ? start + int(line->selectedText().size()) : start;
        } else if (text) {
            start = text->textCursor().selectionStart();
            end = text->textCursor().selectionEnd();
        }
        // The pointers are optional and carry full positions; the packed answer keeps only the low
        // 16 bits of each, so 70000 comes back as 4464.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        *result = MAKELRESULT(WORD(start), WORD(end));
        return true;
    }
    case EM_REPLACESEL: {
        const QString insert = ToNativeNewlines(lParam ? reinterpret_cast<const char*>(lParam) : "");
        if (line)
            line->insert(insert);
        else if (text)
            text->insertPlainText(insert);
        return true;
    }
    case EM_SCROLLCARET:
        if (text)
            text->ensureCursorVisible();
        else if (line)
            line->end(false), line->home(false);
        return true;
    case EM_SETREADONLY:
        if (wParam)
            r.style |= ES_READONLY;
        else
            r.style &= ~ES_READONLY;
        ApplyEditStyle(r);
        *result = TRUE;
        return true;
    case EM_GETMODIFY:
        *result = line ? line->isModified() : (text && text->document()->isModified());
        return true;
    case EM_SETMODIFY:
        if (line)
            line->setModified(wParam != 0);
        else if (text)
            text->document()->setModified(wParam != 0);
        return true;
    case EM_GETLINECOUNT:
        *result = text ? std::max(1, text->document()->blockCount()) : 1;
        return true;
    case WM_SETFOCUS:
        NotifyParentCommand(Hwnd(r), EN_SETFOCUS);
        return true;
    case WM_KILLFOCUS:
        NotifyParentCommand(Hwnd(r), EN_KILLFOCUS);
        return true;
    case kStyleChangedMessage:
        ApplyEditStyle(r);
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- Kind tables and window text ----------------------------------------------------------------

namespace platform::ui::detail {

// One table per kind, built at first use: create function, message function and the maker of its
// wrapper class.
const KindOps& StaticOps()
{
    static const KindOps ops{CreateStatic, StaticProc, Make<CStatic>};
    return ops;
}
const KindOps& ButtonOps()
{
    static const KindOps ops{CreateButton, ButtonProc, Make<CButton>};
    return ops;
}
const KindOps& EditOps()
{
    static const KindOps ops{CreateEdit, EditProc, Make<CEdit>};
    return ops;
}
// Buttons, edits and combos are asked directly, because the user may have changed the text since
// the title was stored. When their widget is gone, and for other kinds, the record's title is
// copied under the registry lock.
std::string WindowTextOf(WindowRecord& record)
{
    switch (record.kind) {
    case WindowKind::Button:
        if (auto* b = qobject_cast<QAbstractButton*>(record.widget.data()))
            return S(b->text());
        if (auto* g = qobject_cast<QGroupBox*>(record.widget.data()))
            return S(g->title());
        break;
    case WindowKind::Edit:
        if (auto* line = qobject_cast<QLineEdit*>(record.widget.data()))
            return S(line->text());
        if (auto* text = qobject_cast<QPlainTextEdit*>(record.widget.data()))
            return ToProgramNewlines(text->toPlainText());
        break;
    case WindowKind::ComboBox:
        if (auto* combo = qobject_cast<QComboBox*>(record.widget.data()))
            return S(combo->lineEdit() ? combo->lineEdit()->text() : combo->currentText());
        break;
    default:
        break;
    }
    std::scoped_lock lock(Registry::Get().Lock());
    return record.title;
}

// The lock covers only the title. Setting text on an edit emits textChanged and so runs the
// parent's EN_CHANGE handler, which must not find the lock held if it reads a title itself.
void SetWindowTextOf(WindowRecord& record, const std::string& text)
{
    {
        std::scoped_lock lock(Registry::Get().Lock());
        record.title = text;
    }
    if (record.frame) {
        record.frame->setWindowTitle(Q(text));
        if (!text.empty())
            PublishWindowsOnce();
    }
    switch (record.kind) {
    case WindowKind::Button:
        if (auto* b = qobject_cast<QAbstractButton*>(record.widget.data()))
            b->setText(Q(text));
        else if (auto* g = qobject_cast<QGroupBox*>(record.widget.data()))
            g->setTitle(Q(text));
        break;
    case WindowKind::Edit:
        if (auto* line = qobject_cast<QLineEdit*>(record.widget.data()))
            line->setText(Q(text));
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(record.widget.data()))
            edit->setPlainText(ToNativeNewlines(text));
        break;
    case WindowKind::Static:
        // The widget holds no text of its own; PaintStatic draws the title stored above.
        platform::ui::InvalidateRect(ToHwnd(record), nullptr, TRUE);
        break;
    default:
        break;
    }
}
}  // namespace platform::ui::detail

// ---- Classes ---------------------------------------------------------------------------------------


BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Static, "Static", text, style, rect, parent, id);
}

// Returns the bitmap set before, or null for the first one.
HBITMAP CStatic::SetBitmap(HBITMAP bitmap)
{
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
}

HBITMAP CStatic::GetBitmap() const
{
    return reinterpret_cast<HBITMAP>(platform::ui::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

BOOL CButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Button, "Button", text, style, rect, parent, id);
}

int CButton::GetCheck() const
{
    return int(platform::ui::SendMessage(m_hWnd, BM_GETCHECK, 0, 0));
}

void CButton::SetCheck(int check)
{
    SendMessage(BM_SETCHECK, WPARAM(check), 0);
}

UINT CButton::GetState() const
{
    return UINT(platform::ui::SendMessage(m_hWnd, BM_GETSTATE, 0, 0));
}

// Changes only the pressed look; no click is reported.
void CButton::SetState(BOOL highlight)
{
    SendMessage(BM_SETSTATE, WPARAM(highlight), 0);
}

UINT CButton::GetButtonStyle() const
{
    return UINT(GetStyle() & BS_TYPEMASK);
}

void CButton::SetButtonStyle(UINT style, BOOL redraw)
{
    SendMessage(BM_SETSTYLE, style, redraw);
}

void CButton::Click()
{
    SendMessage(BM_CLICK, 0, 0);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Edit, "Edit", "", style, rect, parent, id);
}

// A negative count becomes 0 and so lifts the limit.
void CEdit::LimitText(int maxChars)
{
    SendMessage(EM_LIMITTEXT, WPARAM(std::max(0, maxChars)), 0);
}

UINT CEdit::GetLimitText() const
{
    return UINT(platform::ui::SendMessage(m_hWnd, EM_GETLIMITTEXT, 0, 0));
}

// A -1 passes through WPARAM and back to int unchanged, so 0 and -1 select all. The last argument
// has no effect.
void CEdit::SetSel(int start, int end, BOOL)
{
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
}

// Uses the pointers, not the packed answer, so positions above 65535 arrive whole.
void CEdit::GetSel(int& start, int& end) const
{
    DWORD s = 0;
    DWORD e = 0;
    platform::ui::SendMessage(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = int(s);
    end = int(e);
}

void CEdit::ReplaceSel(const char* text, BOOL canUndo)
{
    SendMessage(EM_REPLACESEL, WPARAM(canUndo), reinterpret_cast<LPARAM>(text));
}

BOOL CEdit::SetReadOnly(BOOL readOnly)
{
    return BOOL(SendMessage(EM_SETREADONLY, WPARAM(readOnly), 0));
}

int CEdit::GetLineCount() const
{
    return int(platform::ui::SendMessage(m_hWnd, EM_GETLINECOUNT, 0, 0));
}

BOOL CEdit::GetModify() const
{
    return BOOL(platform::ui::SendMessage(m_hWnd, EM_GETMODIFY, 0, 0));
}

void CEdit::SetModify(BOOL modified)
{
    SendMessage(EM_SETMODIFY, WPARAM(modified), 0);
}
