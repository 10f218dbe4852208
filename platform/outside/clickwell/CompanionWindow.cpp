/*
 * Logs the notices Pravix posts and turns button clicks into commands sent back to it. The
 * constructor maps each notice number and button id to a handler, CreateCompanion opens the
 * window, and OnCreate then builds the list and the buttons. Notices run through Describe into
 * AddLogLine; clicks run through SendCommand, and the outcome is logged the same way. One index
 * ties a command to its control id and its entry in buttons_, so the loops must walk
 * CommonCommands in the same order. While log_ is null there is nothing to lay out or log to.
 */
#include "platform/outside/clickwell/CompanionWindow.h"

#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/outside/clickwell/RemoteMessages.h"
#include "platform/ui/RemoteWindows.h"

#include <QCoreApplication>

namespace clickwell {

namespace {

constexpr UINT kLogId = 1001;
// Command i gets the id 1100 + i, so the 14 commands take 1100 to 1113; kLogId must stay outside
// that range.
constexpr UINT kFirstButtonId = 1100;
constexpr int kMargin = 8;
constexpr int kButtonHeight = 28;
constexpr int kButtonColumns = 3;
constexpr int kWindowWidth = 380;
constexpr int kWindowHeight = 460;
constexpr int kTimeColumnWidth = 70;
constexpr int kMessageColumnWidth = 270;
constexpr const char* kAppTitleValue = "AppTitle";

// A busy notice with wParam 0 and lParam 1 becomes "WM_RC_DEVICE_BUSY (0, 1): the device is busy".
std::string Describe(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::string text = MessageName(message) + platform::text::Format(" (%lu, %ld)", static_cast<unsigned long>(wParam), static_cast<long>(lParam));
    switch (message) {
    case WM_RC_SCHEDULE_CHANGED: text += ": the schedule changed"; break;
    case WM_RC_APP_CLOSING: text += ": Pravix is closing"; break;
    case WM_RC_APP_STARTED: text += ": Pravix started"; break;
    case WM_RC_DEVICE_BUSY: text += lParam ? ": the device is busy" : ": the device is free"; break;
    default: break;
    }
    return text;
}

}  // namespace

// The registry is read anew at each call, so a title stored later is found by the next command. A
// given title that is empty yields null and does not fall back to the stored one.
HWND FindPravixWindow(const std::optional<std::string>& title)
{
    std::string name;
    if (title) {
        name = *title;
    } else {
        platform::RegKey key;
        if (key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
            return nullptr;
        name = key.QueryString(kAppTitleValue).value_or("");
    }
    if (name.empty())
        return nullptr;
    return platform::ui::FindWindow(nullptr, name.c_str());
}

bool SendCommand(unsigned code, const std::optional<std::string>& title)
{
    const HWND pravix = FindPravixWindow(title);
    if (!pravix)
        return false;
    // The code travels in lParam and wParam stays 0. The reply is dropped: true means the window
    // was found, not that the command had an effect.
    platform::ui::SendMessage(pravix, WM_TV_COMMAND, 0, static_cast<LPARAM>(code));
    return true;
}

CompanionWindow::CompanionWindow(std::optional<std::string> pravixTitle, bool quitWithWindow)
    : pravixTitle_(std::move(pravixTitle)), quitWithWindow_(quitWithWindow)
{
    // The handlers capture the number by value, because the loop variable is gone by the time a
    // message arrives.
    for (UINT message = kFirstRcMessage; message <= kLastRcMessage; ++message)
        MapMessage(message, [this, message](WPARAM w, LPARAM l) { return OnRemoteNotice(message, w, l); });
    const auto commands = CommonCommands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const unsigned code = commands[i].code;
        MapControl(BN_CLICKED, kFirstButtonId + static_cast<UINT>(i), [this, code] { OnCommandButton(code); });
    }
}

CompanionWindow::~CompanionWindow()
{
    // Destroyed here, while this class's overrides still apply; from the base destructor, virtual
    // calls would no longer reach OnDestroy and PostNcDestroy.
    if (m_hWnd)
        DestroyWindow();
}

bool CompanionWindow::CreateCompanion(bool visible)
{
    // Done before the window exists, so the range is already open when another process can first
    // find the window.
    platform::ui::AcceptRemoteMessages(kFirstRcMessage, kLastRcMessage);
    const RECT rect{0, 0, kWindowWidth, kWindowHeight};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | (visible ? WS_VISIBLE : 0);
    return CreateEx(0, nullptr, kWindowTitle, style, rect, nullptr, 0) != FALSE;
}

int CompanionWindow::OnCreate(CREATESTRUCT* create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    log_ = std::make_unique<CListCtrl>();
    log_->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, RECT{}, this, kLogId);
    log_->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    log_->InsertColumn(0, "Time", LVCFMT_LEFT, kTimeColumnWidth);
    log_->InsertColumn(1, "Message", LVCFMT_LEFT, kMessageColumnWidth);
    const auto commands = CommonCommands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto button = std::make_unique<CButton>();
        button->Create(commands[i].label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, RECT{}, this, kFirstButtonId + static_cast<UINT>(i));
        buttons_.push_back(std::move(button));
    }
    // The children were created with empty rectangles, and Layout ignores a size that arrives
    // before log_ exists, so they are placed here.
    RECT client{};
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    return 0;
}

void CompanionWindow::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    Layout(cx, cy);
}

void CompanionWindow::OnDestroy()
{
    CWnd::OnDestroy();
    if (quitWithWindow_)
        QCoreApplication::exit(0);  // not quit(): that asks every top-level widget first
}

void CompanionWindow::PostNcDestroy()
{
    // By now the child windows are gone too. Emptying both members stops further logging and lets
    // a later OnCreate fill buttons_ from index 0 again.
    log_.reset();
    buttons_.clear();
}

void CompanionWindow::Layout(int width, int height)
{
    if (!log_)
        return;
    // Rounds up to whole rows: 14 buttons in 3 columns give (14 + 2) / 3 = 5 rows, which take 5 *
    // 36 = 180 pixels.
    const int rows = static_cast<int>((buttons_.size() + kButtonColumns - 1) / kButtonColumns);
    const int buttonsHeight = rows * (kButtonHeight + kMargin);
    // The log gets the height left over, but at least one button height, so a very low window
    // pushes the buttons out below instead of giving the list a negative size.
    const int logHeight = std::max(kButtonHeight, height - buttonsHeight - 2 * kMargin);
    log_->MoveWindow(kMargin, kMargin, width - 2 * kMargin, logHeight);
    // A client width of 380 gives (380 - 32) / 3 = 116, with columns at 8, 132 and 256 and a
    // margin of 8 left at the right.
    const int buttonWidth = (width - (kButtonColumns + 1) * kMargin) / kButtonColumns;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int row = static_cast<int>(i) / kButtonColumns;
        const int column = static_cast<int>(i) % kButtonColumns;
        buttons_[i]->MoveWindow(kMargin + column * (buttonWidth + kMargin), 2 * kMargin + logHeight + row * (kButtonHeight + kMargin),
                                buttonWidth, kButtonHeight);
    }
}

LRESULT CompanionWindow::OnRemoteNotice(UINT message, WPARAM wParam, LPARAM lParam)
{
    AddLogLine(Describe(message, wParam, lParam));
    return 0;
}

void CompanionWindow::OnCommandButton(unsigned code)
{
    if (SendCommand(code, pravixTitle_))
        AddLogLine("sent " + CommandName(code));
    else
        AddLogLine("Pravix is not running: " + CommandName(code) + " not sent");
}

void CompanionWindow::AddLogLine(const std::string& text)
{
    if (!log_)
        return;
    // Trimmed before the insert, so the list never exceeds the limit: at 500 rows the oldest goes
    // and the new line becomes row 499.
    while (static_cast<std::size_t>(log_->GetItemCount()) >= kMaxLogEntries)
        log_->DeleteItem(0);
    const auto now = platform::GetLocalTime();
    const int item = log_->InsertItem(log_->GetItemCount(),
                                      platform::text::Format("%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond).c_str());
    log_->SetItemText(item, 1, text.c_str());
    log_->EnsureVisible(item, FALSE);
    platform::OutputDebugString(std::string(kWindowTitle) + ": " + text);
}

std::vector<std::string> CompanionWindow::LogLines() const
{
    std::vector<std::string> lines;
    if (!log_)
        return lines;
    // Reads column 1, so the lines come without their times.
    for (int i = 0; i < log_->GetItemCount(); ++i)
        lines.push_back(log_->GetItemText(i, 1));
    return lines;
}

bool CompanionWindow::PressCommand(unsigned code)
{
    const auto commands = CommonCommands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].code == code) {
            // Commands and buttons_ share their order, so i fits both; the click then takes the
            // mapped route to OnCommandButton.
            buttons_[i]->Click();
            return true;
        }
    }
    return false;
}

}  // namespace clickwell
