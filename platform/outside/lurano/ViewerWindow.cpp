/*
 * Shows one teletext page at a time, fed by another program over a local feed. Once a timer or
 * window creation has made the connection, a socket notifier calls ReadFeed, which hands the
 * messages to the page store and redraws if the page on show was touched. Buttons, keys and the
 * page field change the page, the subpage or whether the newest subpage is followed, and then end
 * in Refresh. Refresh alone turns that state into the picture and status text; painting only
 * copies the picture.
 */
#include "platform/outside/lurano/ViewerWindow.h"

#include "platform/core/Debug.h"
#include "platform/core/Text.h"
#include "platform/ui/Gdi.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>

namespace lurano {

namespace {

constexpr UINT kPageEditId = 100;
constexpr UINT kPrevPageId = 101;
constexpr UINT kNextPageId = 102;
constexpr UINT kPrevSubpageId = 103;
constexpr UINT kNextSubpageId = 104;
constexpr UINT kStatusId = 105;
constexpr UINT_PTR kConnectTimer = 1;
constexpr UINT kConnectRetryMs = 500;
constexpr int kStripHeight = 32;
constexpr int kMargin = 4;
constexpr int kControlHeight = 24;
constexpr int kEditWidth = 48;
constexpr int kButtonWidth = 44;
constexpr int kPageWidth = 480;
constexpr int kPageHeight = 360;
// Page numbers hold one decimal digit in each four bits, so page 100 is 0x100 and the bounds
// compare correctly as plain integers.
constexpr int kFirstPage = 0x100;
constexpr int kLastPage = 0x899;
constexpr int kPageDigits = 3;

struct ButtonSpec {
    UINT id;
    const char* text;
};
// Layout places the buttons from left to right in this order.
constexpr ButtonSpec kButtons[] = {
    {kPrevPageId, "Page -"}, {kNextPageId, "Page +"}, {kPrevSubpageId, "Sub -"}, {kNextSubpageId, "Sub +"}};

// Page numbers step as the user counts them: 199 is followed by 200, 109 by 110.
int DecimalStep(int page, int delta)
{
    // Stepping is done on the plain decimal value, then packed again. The clamp stops at both ends
    // instead of wrapping: 0x899 plus 1 gives 900, is held at 899 and comes back as 0x899.
    int n = (page >> 8) * 100 + ((page >> 4) & 0xF) * 10 + (page & 0xF) + delta;
    n = std::clamp(n, 100, 899);
    return (n / 100) << 8 | ((n / 10) % 10) << 4 | (n % 10);
}

}  // namespace

ViewerWindow::ViewerWindow(teletext::FeedKind kind, bool quitWithWindow)
    : kind_(kind), quitWithWindow_(quitWithWindow), feed_(teletext::FeedName(kind))
{
    MapControl(BN_CLICKED, kPrevPageId, [this] { StepPage(-1); });
    MapControl(BN_CLICKED, kNextPageId, [this] { StepPage(1); });
    MapControl(BN_CLICKED, kPrevSubpageId, [this] { StepSubpage(-1); });
    MapControl(BN_CLICKED, kNextSubpageId, [this] { StepSubpage(1); });
}

// Destroying the window here, while the object is still a ViewerWindow, lets OnDestroy run with
// its members alive; from the base destructor the override would no longer be reached.
ViewerWindow::~ViewerWindow()
{
    if (m_hWnd)
        DestroyWindow();
}

bool ViewerWindow::CreateViewer(bool visible)
{
    const char* title = ViewerTitle(kind_);
    const DWORD style = WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0);
    return CreateEx(0, nullptr, title, style, RECT{80, 80, 80 + kPageWidth, 80 + kStripHeight + kPageHeight}, nullptr, 0);
}

// The rectangles given to the controls carry only sizes that Layout soon replaces. Connecting is
// tried at once so that a feed already present shows without waiting for the first timer tick, and
// Refresh then fills in the status text.
int ViewerWindow::OnCreate(CREATESTRUCT* create)
{
    pageEdit_ = std::make_unique<CEdit>();
    pageEdit_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, RECT{0, 0, kEditWidth, kControlHeight}, this, kPageEditId);
    pageEdit_->LimitText(kPageDigits);
    for (const auto& spec : kButtons) {
        auto button = std::make_unique<CButton>();
        button->Create(spec.text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{0, 0, kButtonWidth, kControlHeight}, this, spec.id);
        buttons_.push_back(std::move(button));
    }
    status_ = std::make_unique<CStatic>();
    status_->Create("", WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{0, 0, 100, kControlHeight}, this, kStatusId);
    RECT client;
    GetClientRect(&client);
    Layout(client.right, client.bottom);
    TryConnect();
    SetTimer(kConnectTimer, kConnectRetryMs);
    Refresh();
    return CWnd::OnCreate(create);
}

// May be called before the controls exist, hence the checks. The status text takes what the row
// leaves: the field and four buttons end at x = 248, so a width of 480 gives it 480 - 248 - 4 =
// 228, and a narrow window still gives it 20.
void ViewerWindow::Layout(int width, int height)
{
    (void)height;
    int x = kMargin;
    if (pageEdit_ && pageEdit_->m_hWnd) {
        pageEdit_->MoveWindow(x, kMargin, kEditWidth, kControlHeight);
        x += kEditWidth + kMargin;
    }
    for (auto& b : buttons_) {
        b->MoveWindow(x, kMargin, kButtonWidth, kControlHeight);
        x += kButtonWidth + kMargin;
    }
    if (status_ && status_->m_hWnd)
        status_->MoveWindow(x, kMargin + 4, std::max(20, width - x - kMargin), kControlHeight - 4);
}

void ViewerWindow::OnSize(UINT type, int cx, int cy)
{
    Layout(cx, cy);
    Invalidate(FALSE);
    CWnd::OnSize(type, cx, cy);
}

// The timer keeps running while connected, so a lost feed is tried again at the next tick, within
// about half a second.
void ViewerWindow::OnTimer(UINT_PTR id)
{
    if (id == kConnectTimer && !feed_.Connected())
        TryConnect();
}

void ViewerWindow::TryConnect()
{
    if (feed_.Connected() || !feed_.Connect())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(feed_.Descriptor(), QSocketNotifier::Read);
    // The lambda holds a bare this, which is valid because the window owns the notifier and the
    // connection ends with it.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadFeed(); });
}

void ViewerWindow::ReadFeed()
{
    bool changed = false;
    // Reads until nothing is left and redraws once at the end, however many pages were completed.
    while (auto message = feed_.Read()) {
        std::vector<PageRef> completed;
        switch (static_cast<teletext::FeedMessage>(message->type)) {
        case teletext::FeedMessage::kPes: completed = pages_.FeedPes(message->body); break;
        case teletext::FeedMessage::kLines: completed = pages_.FeedLines(message->body); break;
        case teletext::FeedMessage::kReset:
            pages_.Reset();
            changed = true;
            break;
        default: break;  // not one of ours
        }
        // Any subpage of the page on show counts, even when the user has chosen another one, since
        // the total in the status line may have changed.
        for (const PageRef& p : completed)
            changed = changed || p.page == page_;
    }
    if (!feed_.Connected())
        notifier_.reset();  // the program went away; the timer connects again
    if (changed)
        Refresh();
}

// Numbers out of range change nothing. The old subpage need not be cleared, because following the
// newest makes Refresh choose it afresh.
void ViewerWindow::GoToPage(int page)
{
    if (page < kFirstPage || page > kLastPage)
        return;
    page_ = page;
    followNewest_ = true;
    Refresh();
}

void ViewerWindow::StepPage(int delta)
{
    GoToPage(DecimalStep(page_, delta));
}

void ViewerWindow::StepSubpage(int delta)
{
    const auto subpages = pages_.Subpages(page_);
    if (subpages.empty())
        return;
    auto it = std::find(subpages.begin(), subpages.end(), shownSubpage_);
    std::ptrdiff_t index = it == subpages.end() ? 0 : it - subpages.begin();
    // The index is signed so that stepping back from 0 gives -1, which is clamped to 0. With three
    // subpages, a step forward from index 2 gives 3 and stays at 2.
    index = std::clamp<std::ptrdiff_t>(index + delta, 0, static_cast<std::ptrdiff_t>(subpages.size()) - 1);
    shownSubpage_ = subpages[static_cast<std::size_t>(index)];
    followNewest_ = false;
    Refresh();
}

std::string ViewerWindow::Status() const
{
    const std::string page = platform::text::Format("%03X", static_cast<unsigned>(page_));
    const auto subpages = pages_.Subpages(page_);
    if (subpages.empty() || shownSubpage_ < 0)
        return page + "  waiting";
    // A single subpage numbered 0 means the page has no real subpages, so no count is shown.
    if (subpages.size() == 1 && subpages[0] == 0)
        return page;
    const auto it = std::find(subpages.begin(), subpages.end(), shownSubpage_);
    const auto position = it == subpages.end() ? 0 : (it - subpages.begin()) + 1;
    return platform::text::Format("%s  %d/%zu", page.c_str(), static_cast<int>(position), subpages.size());
}

// Without a drawable picture the subpage becomes -1, which Status reports as waiting and OnPaint
// shows as black.
void ViewerWindow::Refresh()
{
    const int wanted = followNewest_ ? pages_.NewestSubpage(page_) : shownSubpage_;
    const auto image = wanted >= 0 ? pages_.Draw(page_, wanted) : std::nullopt;
    if (image) {
        picture_ = *image;
        shownSubpage_ = wanted;
    } else {
        picture_ = QImage();
        shownSubpage_ = -1;
    }
    if (status_ && status_->m_hWnd)
        status_->SetWindowText(Status());
    if (m_hWnd)
        Invalidate(FALSE);
}

// Must cover the whole client area itself, because the window is invalidated without erasing the
// background. The picture is stretched to fill the page area, whatever its proportions.
void ViewerWindow::OnPaint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    const int top = kStripHeight;
    dc.FillSolidRect(0, 0, client.right, top, platform::ui::GetSysColor(COLOR_BTNFACE));
    if (picture_.isNull()) {
        dc.FillSolidRect(0, top, client.right, client.bottom - top, RGB(0, 0, 0));
        return;
    }
    CBitmap bitmap;
    bitmap.Attach(platform::ui::BitmapFromImage(picture_));
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* previous = memory.SelectObject(&bitmap);
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchBlt(0, top, client.right, client.bottom - top, &memory, 0, 0, picture_.width(), picture_.height(), SRCCOPY);
    // The bitmap has to be out of the memory DC before it is deleted, so the previous one is
    // selected back.
    memory.SelectObject(previous);
}

// Sees keys before the focused control does, so the arrows step pages even while the caret is in
// the page field. TRUE means the message is used up.
BOOL ViewerWindow::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
        case VK_UP: StepPage(1); return TRUE;
        case VK_DOWN: StepPage(-1); return TRUE;
        case VK_RIGHT: StepSubpage(1); return TRUE;
        case VK_LEFT: StepSubpage(-1); return TRUE;
        case VK_RETURN: OnEnterPage(); return TRUE;
        default: break;
        }
    }
    if (msg->message == WM_CHAR && msg->hwnd != pageEdit_->m_hWnd && msg->wParam >= '0' && msg->wParam <= '9') {
        // Digits typed anywhere go to the page field.
        pageEdit_->SetFocus();
        pageEdit_->ReplaceSel(std::string(1, static_cast<char>(msg->wParam)).c_str());
        if (pageEdit_->GetWindowTextLength() >= kPageDigits)
            OnEnterPage();
        return TRUE;
    }
    // The third digit completes the number without Enter. It is inserted here because OnEnterPage
    // reads the field at once. Typing 2, 3, 4 with a button focused sends 2 through the branch
    // above, leaves 3 to the field itself, and ends here with 4.
    if (msg->message == WM_CHAR && msg->hwnd == pageEdit_->m_hWnd && msg->wParam >= '0' && msg->wParam <= '9' &&
        pageEdit_->GetWindowTextLength() + 1 >= kPageDigits) {
        pageEdit_->ReplaceSel(std::string(1, static_cast<char>(msg->wParam)).c_str());
        OnEnterPage();
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

// The field is emptied even when the text is rejected, so the next number starts clean. "234"
// becomes 0x234; a first digit of 0 or 9 is refused.
void ViewerWindow::OnEnterPage()
{
    const std::string text = pageEdit_->GetWindowText();
    pageEdit_->SetWindowText("");
    if (text.size() != kPageDigits || text[0] < '1' || text[0] > '8' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    GoToPage((text[0] - '0') << 8 | (text[1] - '0') << 4 | (text[2] - '0'));
}

// The timer stops first so that no tick connects again, and the notifier goes before the feed
// whose descriptor it watches.
void ViewerWindow::OnDestroy()
{
    KillTimer(kConnectTimer);
    notifier_.reset();
    feed_.Disconnect();
    CWnd::OnDestroy();
}

// Ends the event loop if asked to, but does not delete the object, which belongs to whoever
// created it.
void ViewerWindow::PostNcDestroy()
{
    if (quitWithWindow_)
        QCoreApplication::quit();
}

}  // namespace lurano
