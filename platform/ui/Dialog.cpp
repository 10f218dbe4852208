// Dialog templates, modal and modeless dialogs, and dialog data exchange.
#include "platform/ui/Dialog.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowSystem_p.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <map>

using namespace platform::ui::detail;

namespace {

// Builds dialogs from templates, runs them modally or modelessly, and moves values between
// controls and variables. DoModal creates the window hidden, delivers WM_INITDIALOG, then sits in
// a nested event loop until EndDialog stores the result and quits that loop, found by window
// handle. UpdateData runs DoDataExchange in one direction, and a failed check throws back to it.
// The exchange object remembers the last control prepared, so a DDV call must directly follow the
// DDX call for its control.
std::map<UINT, DialogTemplate>& Templates()
{
    static auto* templates = new std::map<UINT, DialogTemplate>;
    return *templates;
}

std::map<HWND, QEventLoop*>& ModalLoops()
{
    // Holds pointers to loops that live on the stack of RunModalLoopFor, which removes its entry
    // before the loop goes away.
    static auto* loops = new std::map<HWND, QEventLoop*>;
    return *loops;
}

// Thrown by CDataExchange::Fail and caught by UpdateData only.
struct ExchangeFailed {};

constexpr int kPointsPerInch = 72;
constexpr int kScreenDpi = 96;

// Push and default push buttons have the two lowest type values; check, radio and group boxes lie
// above them.
bool IsPushButton(const WindowRecord& r)
{
    return r.kind == WindowKind::Button && (r.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
}

std::vector<RecordPtr> ChildrenInOrder(HWND parent)
{
    std::vector<RecordPtr> children;
    // The result is a separate list, so callers may send messages that create or destroy windows
    // while they walk it. The order comes from the record's own id, not from the control id.
    for (auto& r : Registry::Get().All())
        if (r->parent == parent && !r->topLevel)
            children.push_back(r);
    std::sort(children.begin(), children.end(), [](const RecordPtr& a, const RecordPtr& b) { return a->id < b->id; });
    return children;
}

HWND FirstTabStop(HWND dialog)
{
    for (auto& r : ChildrenInOrder(dialog))
        if ((r->style & WS_TABSTOP) && (r->style & WS_VISIBLE) && !(r->style & WS_DISABLED))
            return ToHwnd(*r);
    return nullptr;
}

// The radio buttons of the group that starts at `first`, in template order.
std::vector<HWND> RadioGroup(HWND dialog, HWND first)
{
    std::vector<HWND> group;
    bool inGroup = false;
    for (auto& r : ChildrenInOrder(dialog)) {
        // Tested before WS_GROUP because the first button usually carries that style itself. With
        // WS_GROUP on the first of three radio buttons and on the control after them, the group is
        // those three. Other kinds of control in between are skipped and do not end it.
        if (ToHwnd(*r) == first) {
            inGroup = true;
        } else if (inGroup && (r->style & WS_GROUP)) {
            break;
        }
        if (!inGroup)
            continue;
        const DWORD type = r->style & BS_TYPEMASK;
        if (r->kind == WindowKind::Button && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
            group.push_back(ToHwnd(*r));
    }
    return group;
}

}  // namespace

namespace platform::ui::detail {

void RunModalLoopFor(HWND hwnd, const bool& ended)
{
    // EndDialog may already have been called from WM_INITDIALOG, when there was no loop to quit.
    // The flag, passed by reference, is then the only sign of it.
    if (ended || !RecordOf(hwnd))
        return;
    QEventLoop loop;
    ModalLoops()[hwnd] = &loop;
    // Qt applies a change of modality only when the window is next shown, so this comes before the
    // show below.
    if (RecordPtr record = RecordOf(hwnd); record && record->frame && record->owner)
        record->frame->setWindowModality(Qt::WindowModal);
    // Runs as the first work of the loop, so the dialog appears once the loop can serve it. A
    // handler may have shown or destroyed it earlier, hence both checks.
    QTimer::singleShot(0, &loop, [hwnd] {
        RecordPtr record = RecordOf(hwnd);
        if (record && !(record->style & WS_VISIBLE))
            platform::ui::ShowWindow(hwnd, SW_SHOWNORMAL);
    });
    // Checked again because quit() on a loop that is not yet running is lost, and exec() would
    // then wait on.
    if (!ended) {
        const NestedLoopInput input;
        loop.exec(QEventLoop::DialogExec);
    }
    ModalLoops().erase(hwnd);
}

void EndModalLoopFor(HWND hwnd)
{
    auto& loops = ModalLoops();
    if (auto it = loops.find(hwnd); it != loops.end())
        it->second->quit();
}

}  // namespace platform::ui::detail

bool RegisterDialogTemplate(UINT id, const DialogTemplate& dialogTemplate)
{
    // The first registration of an id wins; a second one is logged and returns false. The map
    // keeps its own copy.
    auto [it, inserted] = Templates().emplace(id, dialogTemplate);
    if (!inserted)
        platform::DebugPrintf("RegisterDialogTemplate(): template %u is already registered", id);
    return inserted;
}

// The pointer stays valid while more templates are registered, since map entries do not move.
const DialogTemplate* FindDialogTemplate(UINT id)
{
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : &it->second;
}

// ---- CDialog -----------------------------------------------------------------------------------------

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

// Keeps only the address, so the template must outlive its use by this dialog.
CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent) : template_(&dialogTemplate), parent_(parent) {}

CDialog::~CDialog()
{
    // During destruction the call no longer reaches an override in a derived class. Last work done
    // there needs DestroyWindow to be called earlier.
    if (m_hWnd)
        DestroyWindow();
}

const DialogTemplate* CDialog::Template() const
{
    return template_ ? template_ : FindDialogTemplate(templateId_);
}

HWND CDialog::CreateFromTemplate(const DialogTemplate& t, CWnd* parent, bool child)
{
    CreateRequest request;
    request.kind = WindowKind::Dialog;
    request.className = "#32770";
    request.text = t.title;
    // WS_VISIBLE is removed in both cases, so nothing shows before the controls exist and
    // WM_INITDIALOG has run. A child also loses its popup and frame styles.
    request.style = child ? ((t.style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE)) | WS_CHILD) : (t.style & ~WS_VISIBLE);
    request.exStyle = t.exStyle;
    request.parent = parent ? parent->m_hWnd : nullptr;
    request.rect = RECT{0, 0, t.width, t.height};
    const HWND hwnd = CreateWindowFor(this, request);
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return nullptr;
    if (!child) {
        // The template gives the client size; the window is that plus its frame.
        const QSize extra = FrameExtra(*record);
        SetWindowPos(nullptr, 0, 0, t.width + extra.width(), t.height + extra.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow(parent);
    }
    HFONT font = nullptr;
    if (!t.fontFace.empty() || t.fontPointSize > 0) {
        LOGFONT lf;
        // Converts points to pixels, multiplying first to limit rounding: 9 points give 9 * 96 /
        // 72 = 12. The minus sign asks for character height rather than cell height.
        lf.lfHeight = -(std::max(1, t.fontPointSize) * kScreenDpi / kPointsPerInch);
        platform::text::CopyToBuffer(lf.lfFaceName, sizeof(lf.lfFaceName), t.fontFace);
        font = platform::ui::CreateFontIndirect(&lf);
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    QWidget* previous = nullptr;
    for (const DialogControl& c : t.controls) {
        CreateRequest control;
        control.kind = c.className ? KindFromClassName(c.className) : WindowKind::Plain;
        control.className = c.className ? c.className : "";
        control.text = c.text ? c.text : "";
        control.style = c.style | WS_CHILD;
        control.exStyle = c.exStyle;
        // Templates give a size, the request wants edges: x 10 with cx 50 ends at 60.
        control.rect = RECT{c.x, c.y, c.x + c.cx, c.y + c.cy};
        control.parent = hwnd;
        control.id = UINT(c.id);
        const HWND made = CreateWindowFor(nullptr, control);
        RecordPtr r = RecordOf(made);
        // One control that fails is logged and left out; the rest of the dialog is still built.
        if (!r) {
            platform::DebugPrintf("CDialog: control %d of \"%s\" could not be created", c.id, t.title.c_str());
            continue;
        }
        if (font)
            platform::ui::SendMessage(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Links each widget that can take focus to the one before it, so Tab follows template
        // order and passes over labels.
        if (r->widget && r->widget->focusPolicy() != Qt::NoFocus) {
            if (previous)
                QWidget::setTabOrder(previous, r->widget);
            previous = r->widget;
        }
    }
    return hwnd;
}

INT_PTR CDialog::RunModalLoop()
{
    RunModalLoopFor(m_hWnd, ended_);
    return result_;
}

INT_PTR CDialog::DoModal()
{
    const DialogTemplate* t = Template();
    if (!t || m_hWnd) {
        platform::DebugPrintf("CDialog::DoModal(): no template %u", templateId_);
        return -1;
    }
    modal_ = true;
    ended_ = false;
    // Stays -1 unless EndDialog runs, for instance when a WM_INITDIALOG handler destroys the
    // window.
    result_ = -1;
    const HWND hwnd = CreateFromTemplate(*t, parent_, false);
    if (!hwnd) {
        modal_ = false;
        return -1;
    }
    if (RecordPtr record = RecordOf(hwnd))
        record->modalRunning = true;
    const HWND first = FirstTabStop(hwnd);
    // A zero answer means the handler has set the focus itself, and the default focus below is
    // then skipped.
    const LRESULT focusDefault = Deliver(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    if (RecordOf(hwnd)) {
        for (auto& child : ChildrenInOrder(hwnd))
            ApplyControlColors(*child);
        if (focusDefault && first)
            platform::ui::SetFocus(first);
    }
    const INT_PTR result = RunModalLoop();
    // Through the virtual: a dialog may do its last work in DestroyWindow.
    if (RecordOf(hwnd) && m_hWnd == hwnd)
        DestroyWindow();
    modal_ = false;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    templateId_ = templateId;
    template_ = nullptr;
    const DialogTemplate* t = Template();
    return t && CreateIndirect(*t, parent);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& dialogTemplate, CWnd* parent)
{
    // A dialog object holds one window at a time.
    if (m_hWnd)
        return FALSE;
    template_ = &dialogTemplate;
    parent_ = parent;
    modal_ = false;
    ended_ = false;
    const HWND hwnd = CreateFromTemplate(dialogTemplate, parent, false);
    if (!hwnd)
        return FALSE;
    const HWND first = FirstTabStop(hwnd);
    const LRESULT focusDefault = Deliver(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    if (!RecordOf(hwnd))
        return FALSE;
    for (auto& child : ChildrenInOrder(hwnd))
        ApplyControlColors(*child);
    // Creation removed this style, so it is honoured here. Without it the caller has to show the
    // dialog.
    if (dialogTemplate.style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    if (focusDefault && first)
        platform::ui::SetFocus(first);
    return TRUE;
}

// Does not destroy the window. DoModal does that once its loop has returned; a modeless dialog is
// only hidden and can be shown again.
void CDialog::EndDialog(int result)
{
    result_ = result;
    ended_ = true;
    if (modal_) {
        EndModalLoopFor(m_hWnd);
    } else if (m_hWnd) {
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        // Fields are exchanged in call order with no rollback: those before a failing one already
        // hold their new values.
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        // The message box has run since the control was recorded, so it is looked up again before
        // it gets the focus.
        if (dx.m_idLastControl && RecordOf(dx.m_idLastControl)) {
            platform::ui::SetFocus(dx.m_idLastControl);
            if (dx.m_bEditLastControl)
                platform::ui::SendMessage(dx.m_idLastControl, EM_SETSEL, 0, LPARAM(-1));
        }
        return FALSE;
    }
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control)
        return;
    control->SetFocus();
    if (RecordPtr r = RecordOf(control->m_hWnd); r && r->kind == WindowKind::Edit)
        control->SendMessage(EM_SETSEL, 0, LPARAM(-1));
}

void CDialog::NextDlgCtrl()
{
    // Moves on from the widget that has the focus inside this dialog; without one nothing happens.
    if (RecordPtr r = RecordOf(m_hWnd); r && r->widget)
        if (QWidget* focus = r->widget->focusWidget())
            focus->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void CDialog::PrevDlgCtrl()
{
    if (RecordPtr r = RecordOf(m_hWnd); r && r->widget)
        if (QWidget* focus = r->widget->focusWidget())
            focus->previousInFocusChain()->setFocus(Qt::BacktabFocusReason);
}

void CDialog::SetDefID(UINT id)
{
    // Every push button is restyled, so the old default loses its mark. If no button has this id,
    // none is left as default and GetDefID falls back to IDOK.
    for (auto& child : ChildrenInOrder(m_hWnd)) {
        if (!IsPushButton(*child))
            continue;
        const bool isDefault = UINT(child->controlId) == id;
        platform::ui::SendMessage(ToHwnd(*child), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

UINT CDialog::GetDefID() const
{
    for (auto& child : ChildrenInOrder(m_hWnd))
        if (IsPushButton(*child) && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return UINT(child->controlId);
    return IDOK;
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return FALSE;
    const HWND focus = platform::ui::GetFocus();
    RecordPtr focused = RecordOf(focus);
    if (focused) {
        // Such an edit takes Return as a line break. Escape in it still cancels the dialog.
        const bool wantsReturn = focused->kind == WindowKind::Edit && (focused->style & ES_MULTILINE) && (focused->style & ES_WANTRETURN);
        if (focused->wantsAllKeys || (msg->wParam == VK_RETURN && wantsReturn))
            return FALSE;
    }
    if (msg->wParam == VK_RETURN) {
        // Return presses the push button that has the focus, even when another one is the default.
        if (focused && IsPushButton(*focused) && focused->parent == m_hWnd) {
            platform::ui::SendMessage(focus, BM_CLICK, 0, 0);
            return TRUE;
        }
        const UINT id = GetDefID();
        const HWND button = platform::ui::GetDlgItem(m_hWnd, int(id));
        // A disabled default button blocks the command. The key still counts as handled, so it
        // goes no further.
        if (button && !CWnd::FromHandle(button)->IsWindowEnabled()) {
            platform::ui::MessageBeep(0);
            return TRUE;
        }
        // Sent even when no control has the id. Return therefore reaches OnOK in a dialog without
        // an OK button, and Escape below reaches OnCancel in the same way.
        SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(platform::ui::GetDlgItem(m_hWnd, IDCANCEL)));
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    // Copies the variables into the controls. An override that skips this base call has to do so
    // itself.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // On a failed check the dialog stays open, with the focus on the field at fault.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The base goes first, so a handler it finds for IDOK or IDCANCEL replaces the default closing
    // below.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    const UINT code = HIWORD(wParam);
    if (code != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// ---- Data exchange ------------------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id)
{
    const HWND control = platform::ui::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control)
        platform::DebugPrintf("DDX: the dialog has no control %d", id);
    // Stored even when null, so that a later failure does not send the focus to the control of an
    // earlier field.
    m_idLastControl = control;
    m_bEditLastControl = false;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    const HWND control = PrepareCtrl(id);
    // Set after PrepareCtrl, which clears it. It makes UpdateData select the text after a failure.
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail()
{
    throw ExchangeFailed{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // DoDataExchange runs on each UpdateData, but binding happens once; later passes return here.
    if (control.m_hWnd)
        return;
    const HWND hwnd = pDX->PrepareCtrl(id);
    if (!hwnd || !control.SubclassWindow(hwnd))
        platform::DebugPrintf("DDX_Control(): cannot bind control %d", id);
}

namespace {

std::string ControlText(HWND control)
{
    CWnd* w = CWnd::FromHandle(control);
    return w ? w->GetWindowText() : std::string();
}

void SetControlText(HWND control, const std::string& text)
{
    if (CWnd* w = CWnd::FromHandle(control))
        w->SetWindowText(text.c_str());
}

[[noreturn]] void FailWith(CDataExchange* pDX, const char* text)
{
    // The box is closed before the throw, so the focus that UpdateData sets afterwards stays in
    // the dialog.
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    const HWND control = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = ControlText(control);
    else
        SetControlText(control, value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    const HWND control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(control, std::to_string(value));
        return;
    }
    const std::string text(platform::text::Trim(ControlText(control)));
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "12a" stops at the "a" and fails. 2147483648 parses as long
    // long but exceeds INT32_MAX, so it fails too. The variable is untouched on failure.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        FailWith(pDX, "Please enter an integer.");
    value = int(v);
}

void DDX_Text(CDataExchange* pDX, int id, UINT& value)
{
    const HWND control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetControlText(control, std::to_string(value));
        return;
    }
    const std::string text(platform::text::Trim(ControlText(control)));
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the value round, so "-1" has to be refused by its
    // first character. Zero is accepted.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || v > UINT32_MAX)
        FailWith(pDX, "Please enter a positive integer.");
    value = UINT(v);
}

void DDX_Text(CDataExchange* pDX, int id, double& value)
{
    const HWND control = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        // Fifteen digits keep 0.1 as "0.1"; seventeen would show 0.10000000000000001.
        SetControlText(control, platform::text::Format("%.15g", value));
        return;
    }
    const std::string text(platform::text::Trim(ControlText(control)));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        FailWith(pDX, "Please enter a number.");
    value = v;
}

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    const HWND control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = int(platform::ui::SendMessage(control, BM_GETCHECK, 0, 0));
    else
        platform::ui::SendMessage(control, BM_SETCHECK, WPARAM(std::clamp(value, 0, BST_INDETERMINATE)), 0);
}

void DDX_Radio(CDataExchange* pDX, int id, int& value)
{
    const HWND first = pDX->PrepareCtrl(id);
    // The id must be that of the first radio button in the group. The value is a position in it
    // from 0, and -1 means none is checked.
    const std::vector<HWND> group = RadioGroup(pDX->m_pDlgWnd->m_hWnd, first);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (platform::ui::SendMessage(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = int(i);
        return;
    }
    // Each button is set in turn, so -1 or a value past the end clears the whole group.
    for (size_t i = 0; i < group.size(); ++i)
        platform::ui::SendMessage(group[i], BM_SETCHECK, int(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    const HWND control = pDX->PrepareCtrl(id);
    // No selection reads as -1, and writing -1 clears the selection.
    if (pDX->m_bSaveAndValidate)
        index = int(platform::ui::SendMessage(control, CB_GETCURSEL, 0, 0));
    else
        platform::ui::SendMessage(control, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int id, std::string& value)
{
    const HWND control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = ControlText(control);
        return;
    }
    // Matches by prefix without regard to case: "com" selects "COM1", and a later save returns
    // "COM1". Without a match the text itself is written to the control.
    if (platform::ui::SendMessage(control, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(value.c_str())) == CB_ERR)
        SetControlText(control, value);
}

void DDX_CBStringExact(CDataExchange* pDX, int id, std::string& value)
{
    const HWND control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = ControlText(control);
        return;
    }
    // Compares whole items, so "COM1" cannot select a "COM10" that stands earlier in the list, as
    // a prefix search would.
    const LRESULT index = platform::ui::SendMessage(control, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(value.c_str()));
    if (index == CB_ERR)
        SetControlText(control, value);
    else
        platform::ui::SendMessage(control, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_Slider(CDataExchange* pDX, int id, int& value)
{
    const HWND control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = int(platform::ui::SendMessage(control, TBM_GETPOS, 0, 0));
    else
        platform::ui::SendMessage(control, TBM_SETPOS, TRUE, value);
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars)
{
    if (pDX->m_bSaveAndValidate && int(value.size()) > maxChars)
        FailWith(pDX, platform::text::Format("Please enter no more than %d characters.", maxChars).c_str());
    // When loading, the limit goes to the control prepared last, which must be the edit this value
    // belongs to.
    if (!pDX->m_bSaveAndValidate && pDX->m_idLastControl)
        platform::ui::SendMessage(pDX->m_idLastControl, EM_LIMITTEXT, WPARAM(maxChars), 0);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum)
{
    // Both limits are allowed values: 1 to 10 accepts 1 and 10. The check runs only when saving,
    // after DDX_Text has already stored the number.
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, platform::text::Format("Please enter an integer between %d and %d.", minimum, maximum).c_str());
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minimum, UINT maximum)
{
    // The unsigned comparison lets limits and values above INT32_MAX work.
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, platform::text::Format("Please enter a positive integer between %u and %u.", minimum, maximum).c_str());
}
