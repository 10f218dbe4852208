// Statics, buttons, edits, combo boxes, progress bars, sliders and spin controls over Qt widgets.
#include "platform/ui/Controls.h"

#include "platform/core/Text.h"
#include "platform/ui/WindowSystem_p.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

using namespace platform::ui::detail;

namespace {

constexpr int kNoLimit = INT_MAX;
constexpr int kDefaultProgressMax = 100;
constexpr int kDefaultProgressStep = 10;
constexpr int kDefaultSliderMax = 100;
constexpr int kDefaultSpinLower = 100;  // the system's default range runs from 100 down to 0
constexpr int kDefaultSpinUpper = 0;
constexpr LRESULT kButtonPushed = 0x0004;
constexpr LRESULT kButtonFocused = 0x0008;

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

// ---- Static -------------------------------------------------------------------------------------

struct StaticState : ControlState {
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
    if (!(r.style & SS_NOTIFY))
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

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
                x = (client.right - size.cx) / 2;
                y = (client.bottom - size.cy) / 2;
            }
            dc.BitBlt(x, y, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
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
    bool automatic = true;

protected:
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
    std::sort(siblings.begin(), siblings.end(), [](const RecordPtr& a, const RecordPtr& b) { return a->id < b->id; });
    auto self = std::find_if(siblings.begin(), siblings.end(), [&](const RecordPtr& s) { return s->id == r.id; });
    if (self == siblings.end())
        return;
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
        radio->setAutoExclusive(false);
        button = radio;
        break;
    }
    default: {
        auto* push = new QPushButton(Q(text), parent);
        push->setAutoDefault(false);
        push->setDefault(ButtonType(r) == BS_DEFPUSHBUTTON);
        button = push;
        break;
    }
    }
    Filter(button);
    QObject::connect(button, &QAbstractButton::clicked, button, [hwnd] {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        if (IsAutoRadio(*record)) {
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
        r.style = (r.style & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK);
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(ButtonType(r) == BS_DEFPUSHBUTTON);
        return true;
    case BM_CLICK:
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

std::string ToProgramNewlines(const QString& text)
{
    return S(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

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
        edit->setPlainText(ToNativeNewlines(text ? text : ""));
        edit->setTabChangesFocus(!(r.style & ES_WANTRETURN));
        Filter(edit);
        Filter(edit->viewport());
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [hwnd, edit] {
            RecordPtr record = RecordOf(hwnd);
            if (!record)
                return;
            const int limit = EditOf(*record).limit;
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
        QObject::connect(edit, &QLineEdit::textChanged, edit, [hwnd] {
            if (RecordOf(hwnd))
                NotifyParentCommand(hwnd, EN_CHANGE);
        });
        widget = edit;
    }
    r.widget = widget;
    ApplyEditStyle(r);
    return widget;
}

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
        text->setTextCursor(cursor);
    }
}

bool EditProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* line = qobject_cast<QLineEdit*>(r.widget.data());
    auto* text = qobject_cast<QPlainTextEdit*>(r.widget.data());
    switch (message) {
    case EM_LIMITTEXT: {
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
        QTimer::singleShot(0, this, [hwnd] { NotifyParentCommand(hwnd, CBN_CLOSEUP); });
    }

private:
    HWND hwnd_;
};

QComboBox* Combo(WindowRecord& r)
{
    return qobject_cast<QComboBox*>(r.widget.data());
}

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
    combo->setInsertPolicy(QComboBox::NoInsert);
    Filter(combo);
    if (QLineEdit* edit = combo->lineEdit()) {
        Filter(edit);
        QObject::connect(edit, &QLineEdit::textEdited, combo, [hwnd] { NotifyParentCommand(hwnd, CBN_EDITCHANGE); });
    }
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [hwnd](int) {
        NotifyParentCommand(hwnd, CBN_SELCHANGE);
    });
    return combo;
}

bool ComboProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QComboBox* combo = Combo(r);
    if (!combo)
        return false;
    auto text = [lParam] { return Q(lParam ? reinterpret_cast<const char*>(lParam) : ""); };
    const int count = combo->count();
    switch (message) {
    case CB_ADDSTRING: {
        int index = count;
        if (r.style & CBS_SORT) {
            const QString s = text();
            index = 0;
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

// ---- Progress bar -------------------------------------------------------------------------------

struct ProgressState : ControlState {
    int step = kDefaultProgressStep;
};

ProgressState& ProgressOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ProgressState>();
    return static_cast<ProgressState&>(*r.control);
}

QWidget* CreateProgress(WindowRecord& r, QWidget* parent, const char*)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, kDefaultProgressMax);
    bar->setValue(0);
    bar->setOrientation((r.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    Filter(bar);
    return bar;
}

bool ProgressProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* bar = qobject_cast<QProgressBar*>(r.widget.data());
    if (!bar)
        return false;
    auto setPos = [bar](int pos) {
        const int old = bar->value();
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        return old;
    };
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        *result = MAKELRESULT(WORD(bar->minimum()), WORD(bar->maximum()));
        const int low = message == PBM_SETRANGE ? int(SHORT(LOWORD(lParam))) : int(wParam);
        const int high = message == PBM_SETRANGE ? int(SHORT(HIWORD(lParam))) : int(lParam);
        const int pos = bar->value();
        bar->setRange(low, std::max(low, high));
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        return true;
    }
    case PBM_GETPOS:
        *result = bar->value();
        return true;
    case PBM_SETPOS:
        *result = setPos(int(wParam));
        return true;
    case PBM_DELTAPOS:
        *result = setPos(bar->value() + int(wParam));
        return true;
    case PBM_SETSTEP:
        *result = ProgressOf(r).step;
        ProgressOf(r).step = int(wParam);
        return true;
    case PBM_STEPIT: {
        int next = bar->value() + ProgressOf(r).step;
        if (next > bar->maximum())
            next = bar->minimum() + (next - bar->maximum());
        *result = setPos(next);
        return true;
    }
    default:
        return false;
    }
}

// ---- Slider -------------------------------------------------------------------------------------

struct SliderState : ControlState {
    int pendingCode = -1;
};

SliderState& SliderOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<SliderState>();
    return static_cast<SliderState&>(*r.control);
}

void NotifySliderScroll(HWND hwnd, UINT code, int pos)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->parent)
        return;
    const UINT message = (record->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    platform::ui::SendMessage(record->parent, message, MAKEWPARAM(WORD(code), WORD(pos)), reinterpret_cast<LPARAM>(hwnd));
}

QWidget* CreateSlider(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* slider = new QSlider((r.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    slider->setRange(0, kDefaultSliderMax);
    slider->setTickPosition((r.style & TBS_NOTICKS) ? QSlider::NoTicks : (r.style & TBS_BOTH) ? QSlider::TicksBothSides : QSlider::TicksBelow);
    Filter(slider);
    QObject::connect(slider, &QSlider::actionTriggered, slider, [hwnd](int action) {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        UINT code = TB_THUMBTRACK;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        default: return;  // drags report through sliderMoved
        }
        SliderOf(*record).pendingCode = int(code);
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [hwnd](int value) {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        const int code = SliderOf(*record).pendingCode;
        SliderOf(*record).pendingCode = -1;
        if (code < 0)
            return;
        NotifySliderScroll(hwnd, UINT(code), value);
        NotifySliderScroll(hwnd, TB_ENDTRACK, value);
    });
    QObject::connect(slider, &QSlider::sliderMoved, slider, [hwnd](int value) { NotifySliderScroll(hwnd, TB_THUMBTRACK, value); });
    QObject::connect(slider, &QSlider::sliderReleased, slider, [hwnd, slider] {
        NotifySliderScroll(hwnd, TB_THUMBPOSITION, slider->value());
        NotifySliderScroll(hwnd, TB_ENDTRACK, slider->value());
    });
    return slider;
}

bool SliderProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* slider = qobject_cast<QSlider*>(r.widget.data());
    if (!slider)
        return false;
    switch (message) {
    case TBM_GETPOS:
        *result = slider->value();
        return true;
    case TBM_SETPOS: {
        const QSignalBlocker quiet(slider);
        slider->setValue(int(lParam));
        slider->update();
        return true;
    }
    case TBM_SETRANGE:
        slider->setRange(int(SHORT(LOWORD(lParam))), int(SHORT(HIWORD(lParam))));
        return true;
    case TBM_SETRANGEMIN:
        slider->setMinimum(int(lParam));
        return true;
    case TBM_SETRANGEMAX:
        slider->setMaximum(int(lParam));
        return true;
    case TBM_GETRANGEMIN:
        *result = slider->minimum();
        return true;
    case TBM_GETRANGEMAX:
        *result = slider->maximum();
        return true;
    case TBM_SETTICFREQ:
        slider->setTickInterval(int(wParam));
        return true;
    case TBM_SETPAGESIZE:
        *result = slider->pageStep();
        slider->setPageStep(int(lParam));
        return true;
    case TBM_SETLINESIZE:
        *result = slider->singleStep();
        slider->setSingleStep(int(lParam));
        return true;
    default:
        return false;
    }
}

// ---- Spin (up-down) -----------------------------------------------------------------------------

struct SpinState : ControlState {
    int lower = kDefaultSpinLower;
    int upper = kDefaultSpinUpper;
    int pos = 0;
    HWND buddy = nullptr;
};

SpinState& SpinOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<SpinState>();
    return static_cast<SpinState&>(*r.control);
}

void SetSpinPos(WindowRecord& r, int pos)
{
    SpinState& s = SpinOf(r);
    s.pos = std::clamp(pos, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
    if ((r.style & UDS_SETBUDDYINT) && RecordOf(s.buddy))
        platform::ui::SetWindowText(s.buddy, std::to_string(s.pos).c_str());
}

int ReadSpinPos(WindowRecord& r)
{
    SpinState& s = SpinOf(r);
    if ((r.style & UDS_SETBUDDYINT) && RecordOf(s.buddy)) {
        char buffer[32] = {};
        platform::ui::GetWindowText(s.buddy, buffer, int(sizeof(buffer)));
        char* end = nullptr;
        const long v = std::strtol(buffer, &end, 10);
        if (end != buffer)
            s.pos = std::clamp(int(v), std::min(s.lower, s.upper), std::max(s.lower, s.upper));
    }
    return s.pos;
}

void SpinStep(HWND hwnd, bool up)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return;
    SpinState& s = SpinOf(*record);
    const int current = ReadSpinPos(*record);
    const int delta = (s.upper >= s.lower) == up ? 1 : -1;
    NMUPDOWN block;
    block.iPos = current;
    block.iDelta = delta;
    if (NotifyParent(hwnd, &block.hdr, UDN_DELTAPOS) != 0 || !RecordOf(hwnd))
        return;
    const int low = std::min(s.lower, s.upper);
    const int high = std::max(s.lower, s.upper);
    int next = current + block.iDelta;
    if (next > high)
        next = (record->style & UDS_WRAP) ? low : high;
    if (next < low)
        next = (record->style & UDS_WRAP) ? high : low;
    SetSpinPos(*record, next);
    if (record->parent) {
        const UINT message = (record->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
        platform::ui::SendMessage(record->parent, message, MAKEWPARAM(SB_THUMBPOSITION, WORD(next)), reinterpret_cast<LPARAM>(hwnd));
        if (RecordOf(hwnd))
            platform::ui::SendMessage(record->parent, message, MAKEWPARAM(SB_ENDSCROLL, WORD(next)), reinterpret_cast<LPARAM>(hwnd));
    }
}

void AlignToBuddy(WindowRecord& r)
{
    SpinState& s = SpinOf(r);
    RecordPtr buddy = RecordOf(s.buddy);
    if (!buddy || !buddy->widget || !r.widget || !(r.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
        return;
    QRect b = buddy->widget->geometry();
    const int w = r.widget->width();
    if (r.style & UDS_ALIGNRIGHT) {
        b.setWidth(std::max(0, b.width() - w));
        r.widget->setGeometry(b.right() + 1, b.top(), w, b.height());
    } else {
        r.widget->setGeometry(b.left(), b.top(), w, b.height());
        b.setLeft(b.left() + w);
    }
    buddy->widget->setGeometry(b);
}

QWidget* CreateSpin(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* box = new QWidget(parent);
    const bool horizontal = r.style & UDS_HORZ;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* first = new QToolButton(box);
    auto* second = new QToolButton(box);
    first->setArrowType(horizontal ? Qt::LeftArrow : Qt::UpArrow);
    second->setArrowType(horizontal ? Qt::RightArrow : Qt::DownArrow);
    for (QToolButton* b : {first, second}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    // The up (or right) arrow moves toward the upper end.
    QObject::connect(first, &QToolButton::clicked, box, [hwnd, horizontal] { SpinStep(hwnd, !horizontal); });
    QObject::connect(second, &QToolButton::clicked, box, [hwnd, horizontal] { SpinStep(hwnd, horizontal); });
    Filter(box);
    if (r.style & UDS_AUTOBUDDY) {
        RecordPtr previous;
        for (auto& s : Registry::Get().All())
            if (s->parent == r.parent && s->id < r.id && !s->topLevel && (!previous || s->id > previous->id))
                previous = s;
        if (previous)
            SpinOf(r).buddy = ToHwnd(*previous);
    }
    return box;
}

bool SpinProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SpinState& s = SpinOf(r);
    switch (message) {
    case UDM_SETRANGE:
        s.lower = SHORT(HIWORD(lParam));
        s.upper = SHORT(LOWORD(lParam));
        return true;
    case UDM_SETRANGE32:
        s.lower = int(wParam);
        s.upper = int(lParam);
        return true;
    case UDM_GETRANGE:
        *result = MAKELRESULT(WORD(s.upper), WORD(s.lower));
        return true;
    case UDM_GETRANGE32:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = s.lower;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = s.upper;
        return true;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int old = ReadSpinPos(r);
        SetSpinPos(r, message == UDM_SETPOS ? int(SHORT(LOWORD(lParam))) : int(lParam));
        *result = old;
        return true;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32:
        *result = ReadSpinPos(r);
        return true;
    case UDM_SETBUDDY:
        *result = reinterpret_cast<LRESULT>(s.buddy);
        s.buddy = reinterpret_cast<HWND>(wParam);
        AlignToBuddy(r);
        return true;
    case UDM_GETBUDDY:
        *result = reinterpret_cast<LRESULT>(s.buddy);
        return true;
    default:
        return false;
    }
}

template <class T>
CWnd* Make()
{
    return new T;
}

}  // namespace

// ---- Kind tables and shared helpers ----------------------------------------------------------------

namespace platform::ui::detail {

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
const KindOps& ComboOps()
{
    static const KindOps ops{CreateCombo, ComboProc, Make<CComboBox>};
    return ops;
}
const KindOps& ProgressOps()
{
    static const KindOps ops{CreateProgress, ProgressProc, Make<CProgressCtrl>};
    return ops;
}
const KindOps& SliderOps()
{
    static const KindOps ops{CreateSlider, SliderProc, Make<CSliderCtrl>};
    return ops;
}
const KindOps& SpinOps()
{
    static const KindOps ops{CreateSpin, SpinProc, Make<CSpinButtonCtrl>};
    return ops;
}

int AdjustChildHeight(WindowRecord& record, int requestedHeight)
{
    if (record.kind != WindowKind::ComboBox)
        return requestedHeight;
    QComboBox* combo = Combo(record);
    if (!combo)
        return requestedHeight;
    ComboOf(record).dropHeight = requestedHeight;
    const int closed = std::min(requestedHeight, combo->sizeHint().height());
    QTimer::singleShot(0, combo, [h = ToHwnd(record)] {
        if (RecordPtr r = RecordOf(h))
            UpdateVisibleItems(*r);
    });
    return closed;
}

void ApplyComboListColors(WindowRecord& combo, const ControlColors& colors)
{
    QComboBox* box = Combo(combo);
    if (!box || !box->view())
        return;
    QPalette palette = box->view()->palette();
    if (colors.haveText)
        palette.setColor(QPalette::Text, ColorFromRef(colors.text));
    if (colors.haveBackground)
        palette.setColor(QPalette::Base, ColorFromRef(colors.background));
    box->view()->setPalette(palette);
}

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
        if (QComboBox* combo = Combo(record))
            return S(combo->lineEdit() ? combo->lineEdit()->text() : combo->currentText());
        break;
    default:
        break;
    }
    std::scoped_lock lock(Registry::Get().Lock());
    return record.title;
}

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

void CEdit::LimitText(int maxChars)
{
    SendMessage(EM_LIMITTEXT, WPARAM(std::max(0, maxChars)), 0);
}

UINT CEdit::GetLimitText() const
{
    return UINT(platform::ui::SendMessage(m_hWnd, EM_GETLIMITTEXT, 0, 0));
}

void CEdit::SetSel(int start, int end, BOOL)
{
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
}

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

BOOL CComboBox::SetEditSel(int start, int end)
{
    return BOOL(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(WORD(start), WORD(end))));
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Progress, "msctls_progress32", "", style, rect, parent, id);
}

void CProgressCtrl::SetRange(short lower, short upper)
{
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(WORD(lower), WORD(upper)));
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    SendMessage(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    RecordPtr record = RecordOf(m_hWnd);
    auto* bar = record ? qobject_cast<QProgressBar*>(record->widget.data()) : nullptr;
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}

int CProgressCtrl::SetPos(int position)
{
    return int(SendMessage(PBM_SETPOS, WPARAM(position), 0));
}

int CProgressCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, PBM_GETPOS, 0, 0));
}

int CProgressCtrl::OffsetPos(int delta)
{
    return int(SendMessage(PBM_DELTAPOS, WPARAM(delta), 0));
}

int CProgressCtrl::SetStep(int step)
{
    return int(SendMessage(PBM_SETSTEP, WPARAM(step), 0));
}

int CProgressCtrl::StepIt()
{
    return int(SendMessage(PBM_STEPIT, 0, 0));
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Slider, "msctls_trackbar32", "", style, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

void CSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = GetRangeMin();
    maximum = GetRangeMax();
}

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, WPARAM(redraw), minimum);
}

void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

int CSliderCtrl::GetRangeMin() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETRANGEMIN, 0, 0));
}

int CSliderCtrl::GetRangeMax() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETRANGEMAX, 0, 0));
}

int CSliderCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETPOS, 0, 0));
}

void CSliderCtrl::SetPos(int position)
{
    SendMessage(TBM_SETPOS, TRUE, position);
}

void CSliderCtrl::SetTicFreq(int frequency)
{
    SendMessage(TBM_SETTICFREQ, WPARAM(frequency), 0);
}

int CSliderCtrl::SetPageSize(int size)
{
    return int(SendMessage(TBM_SETPAGESIZE, 0, size));
}

int CSliderCtrl::SetLineSize(int size)
{
    return int(SendMessage(TBM_SETLINESIZE, 0, size));
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Spin, "msctls_updown32", "", style, rect, parent, id);
}

void CSpinButtonCtrl::SetRange(short lower, short upper)
{
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(WORD(upper), WORD(lower)));
}

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    SendMessage(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const
{
    platform::ui::SendMessage(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}

int CSpinButtonCtrl::SetPos(int position)
{
    return int(SendMessage(UDM_SETPOS32, 0, LPARAM(position)));
}

int CSpinButtonCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, UDM_GETPOS32, 0, 0));
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr), 0)));
}

CWnd* CSpinButtonCtrl::GetBuddy() const
{
    return FromHandle(reinterpret_cast<HWND>(platform::ui::SendMessage(m_hWnd, UDM_GETBUDDY, 0, 0)));
}
