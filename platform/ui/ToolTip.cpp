// Tooltip controls: tools by rectangle, shown through QToolTip.
#include "platform/ui/ToolTip.h"

#include "platform/ui/WindowSystem_p.h"

#include <QHelpEvent>
#include <QToolTip>

using namespace platform::ui::detail;

namespace {

// Keeps the tools of each tooltip control and finds the one under the cursor. The CToolTipCtrl
// methods that change a control pack their arguments into TTM_ messages, and ToolTipProc applies
// these to the ToolTipState held by the window's record. On a Qt help event, HandleToolTipEvent
// turns the position into client coordinates, searches the tooltip controls through FindTool and
// shows the text with QToolTip. TextAt uses the same search without showing anything.
struct Tool {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT flags = 0;
    RECT rect;
    std::string text;
};

struct ToolTipState : ControlState {
    bool active = true;
    std::vector<Tool> tools;
    int maxWidth = -1;
};

// The state is made on first use. The cast is unchecked: pass only records of kind ToolTip, whose
// control slot holds a ToolTipState.
ToolTipState& TipsOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ToolTipState>();
    return static_cast<ToolTipState&>(*r.control);
}

bool Covers(const Tool& tool, HWND window, POINT point)
{
    // A whole-window tool carries the window's handle in its id, so the point and the rectangle
    // play no part.
    if (tool.flags & TTF_IDISHWND)
        return HwndFromId(tool.id) == window;
    return tool.window == window && CRect(tool.rect).PtInRect(point);
}

// The result points into the tools vector, so it must not be kept once a tool is added or removed.
const Tool* FindTool(WindowRecord& tips, HWND window, POINT point)
{
    ToolTipState& s = TipsOf(tips);
    if (!s.active)
        return nullptr;
    // The newest tool wins where tools overlap.
    for (auto it = s.tools.rbegin(); it != s.tools.rend(); ++it)
        if (Covers(*it, window, point))
            return &*it;
    return nullptr;
}

// Removes every tool with this window and id, since several may share both; no match leaves the
// list as it is.
void RemoveTool(ToolTipState& s, HWND window, UINT_PTR id)
{
    s.tools.erase(std::remove_if(s.tools.begin(), s.tools.end(), [&](const Tool& t) { return t.window == window && t.id == id; }),
                  s.tools.end());
}

// The widget only stands for the control among its parent's children: it stays hidden and lets the
// mouse through, while the text appears in QToolTip's own popup.
QWidget* CreateToolTipWidget(WindowRecord&, QWidget* parent, const char*)
{
    auto* placeholder = new QWidget(parent);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->hide();
    return placeholder;
}

bool ToolTipProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    ToolTipState& s = TipsOf(r);
    // Only the tool messages read through this pointer; elsewhere lParam can be a plain number,
    // such as the width in TTM_SETMAXTIPWIDTH.
    const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
    switch (message) {
    case TTM_ADDTOOL: {
        if (!info)
            return true;
        Tool tool;
        tool.window = info->hwnd;
        tool.id = info->uId;
        tool.flags = info->uFlags;
        tool.rect = info->rect;
        // The text is copied into the tool, so the sender's buffer need not outlive the message;
        // null becomes an empty text.
        tool.text = info->lpszText ? info->lpszText : "";
        // Tools may share a window and an id (a window's rectangles with id 0): each is kept.
        s.tools.push_back(std::move(tool));
        *result = TRUE;
        return true;
    }
    case TTM_DELTOOL:
        if (info)
            RemoveTool(s, info->hwnd, info->uId);
        return true;
    case TTM_NEWTOOLRECT:
    case TTM_UPDATETIPTEXT:
        if (info)
            for (Tool& t : s.tools)
                if (t.window == info->hwnd && t.id == info->uId) {
                    if (message == TTM_NEWTOOLRECT)
                        t.rect = info->rect;
                    else
                        t.text = info->lpszText ? info->lpszText : "";
                }
        return true;
    case TTM_ACTIVATE:
        s.active = wParam != 0;
        // FindTool already skips an inactive control, but a text that is on screen has to be taken
        // down here.
        if (!s.active)
            QToolTip::hideText();
        return true;
    case TTM_GETTOOLCOUNT:
        *result = LRESULT(s.tools.size());
        return true;
    case TTM_SETMAXTIPWIDTH:
        *result = s.maxWidth;
        // The reply is the width set before, -1 the first time.
        s.maxWidth = int(lParam);
        return true;
    case TTM_POP:
        QToolTip::hideText();
        return true;
    case TTM_RELAYEVENT:
    case TTM_SETDELAYTIME:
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

namespace platform::ui::detail {

const KindOps& ToolTipOps()
{
    static const KindOps ops{CreateToolTipWidget, ToolTipProc, Make<CToolTipCtrl>};
    return ops;
}

bool HandleToolTipEvent(HWND hwnd, QWidget* receiver, QHelpEvent* event)
{
    RecordPtr window = RecordOf(hwnd);
    if (!window || !window->widget)
        return false;
    // The event may come from a child widget, so its position is first mapped to the window's
    // widget and then shifted by the client origin: (60, 45) with an origin of (4, 24) becomes
    // (56, 21).
    const QPoint widgetPoint = receiver == window->widget ? event->pos() : receiver->mapTo(window->widget, event->pos());
    const QPoint client = widgetPoint - ClientOrigin(*window);
    for (auto& r : Registry::Get().All()) {
        if (r->kind != WindowKind::ToolTip)
            continue;
        if (const Tool* tool = FindTool(*r, hwnd, POINT{client.x(), client.y()})) {
            // QToolTip hides the text once the cursor leaves this area, which it takes in the
            // widget's coordinates; a tool's client rectangle is therefore shifted back by the
            // client origin.
            QRect area(tool->rect.left, tool->rect.top, tool->rect.right - tool->rect.left, tool->rect.bottom - tool->rect.top);
            if (tool->flags & TTF_IDISHWND)
                area = window->widget->rect();
            else
                area.translate(ClientOrigin(*window));
            QToolTip::showText(event->globalPos(), QString::fromStdString(tool->text), window->widget, area);
            return true;
        }
    }
    QToolTip::hideText();
    return false;
}

}  // namespace platform::ui::detail

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    if (!parent)
        return FALSE;
    CreateRequest request;
    request.kind = WindowKind::ToolTip;
    request.className = "tooltips_class32";
    request.style = WS_CHILD | style;
    request.parent = parent->m_hWnd;
    return CreateWindowFor(this, request) != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* window, const char* text, const RECT* rect, UINT_PTR toolId)
{
    if (!window)
        return FALSE;
    TOOLINFO info;
    info.hwnd = window->m_hWnd;
    info.uId = toolId;
    if (rect) {
        info.rect = *rect;
    } else {
        // Without a rectangle the tool covers the whole window: the handle replaces toolId, the
        // form Covers expects.
        info.uFlags = TTF_IDISHWND;
        info.uId = IdFromHwnd(window->m_hWnd);
    }
    info.lpszText = const_cast<char*>(text ? text : "");
    return AddTool(&info);
}

BOOL CToolTipCtrl::AddTool(const TOOLINFO* tool)
{
    return BOOL(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(tool)));
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR toolId)
{
    TOOLINFO info;
    info.hwnd = window ? window->m_hWnd : nullptr;
    info.uId = toolId;
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::Activate(BOOL activate)
{
    SendMessage(TTM_ACTIVATE, WPARAM(activate), 0);
}

void CToolTipCtrl::RelayEvent(MSG*) {}

int CToolTipCtrl::GetToolCount() const
{
    return int(platform::ui::SendMessage(m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
}

void CToolTipCtrl::SetMaxTipWidth(int width)
{
    SendMessage(TTM_SETMAXTIPWIDTH, 0, width);
}

void CToolTipCtrl::SetDelayTime(UINT delayMs)
{
    SendMessage(TTM_SETDELAYTIME, 0, LPARAM(delayMs));
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* window, UINT_PTR toolId)
{
    TOOLINFO info;
    info.hwnd = window ? window->m_hWnd : nullptr;
    info.uId = toolId;
    info.lpszText = const_cast<char*>(text ? text : "");
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::Pop()
{
    SendMessage(TTM_POP, 0, 0);
}

std::string CToolTipCtrl::TextAt(HWND window, POINT clientPoint) const
{
    RecordPtr r = RecordOf(m_hWnd);
    if (!r)
        return {};
    const Tool* tool = FindTool(*r, window, clientPoint);
    // Returns a copy, so the caller holds nothing that points into the tool list.
    return tool ? tool->text : std::string();
}
