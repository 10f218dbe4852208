/*
 * Lets a test act on windows whose modal loops block the calling code, and builds the files those
 * windows read. RunModal and WhenWindowShown start a Qt timer that polls every 5 ms from inside
 * the modal loop and runs its action once the window is visible. The actions then use Click,
 * Choose and PressLater to stand in for the user. FileBytes and ArchivedName build the user file
 * independently of the code under test, so its output can be compared byte for byte.
 */
#include "tests/propsheet/PropsheetTestKit.h"

#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "platform/ui/ListBox.h"

#include <fstream>

namespace proptest {

ApplyRecorder::ApplyRecorder()
{
    CreateEx(0, nullptr, "Pravix", WS_OVERLAPPEDWINDOW, RECT{50, 50, 450, 350}, nullptr, 0);
    MapMessage(WM_TV_APPLY_PAGE, [this](WPARAM w, LPARAM l) -> LRESULT {
        if (onApply)
            onApply(w, l);
        applies.push_back({w, l});
        return 1;
    });
}

INT_PTR RunModal(CWnd& window, const std::function<INT_PTR()>& runModal, const std::function<void()>& action)
{
    // The timer is started before runModal, which blocks until the window ends. The window is
    // captured by reference and has to outlive the poll.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &window, action] {
        if (!window.m_hWnd || !window.IsWindowVisible())
            return;
        // Stopped before the action runs, since the action may open another modal loop in which
        // the timer would fire again. The deferred delete waits for the outer loop, so the
        // captured action stays alive while it runs.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
    return runModal();
}

void WhenWindowShown(const std::string& title, std::function<void(HWND)> action)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, title, action = std::move(action)] {
        const HWND found = platform::ui::FindWindow(nullptr, title.c_str());
        if (!found || !platform::ui::IsWindowVisible(found))
            return;
        poll->stop();
        poll->deleteLater();
        action(found);
    });
    poll->start();
}

void PressLater(CWnd& window, int button)
{
    platform::ui::PostMessage(window.m_hWnd, WM_COMMAND, MAKEWPARAM(WORD(button), WORD(BN_CLICKED)), 0);
}

void Drain()
{
    // Several passes, because handling one event may queue others. Each pass is limited to about
    // 20 ms.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Click(CWnd& window, int id)
{
    auto* button = Item<CButton>(window, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    // A user could not press a disabled button, so this fails the test. The assertion leaves only
    // Click, and the caller goes on.
    ASSERT_TRUE(button->IsWindowEnabled()) << "button " << id << " is disabled";
    button->Click();
}

void Choose(CWnd& window, int id, int index)
{
    CWnd* item = window.GetDlgItem(id);
    ASSERT_NE(item, nullptr) << "no list " << id;
    ASSERT_TRUE(item->IsWindowEnabled()) << "list " << id << " is disabled";
    UINT code = CBN_SELCHANGE;
    if (auto* combo = dynamic_cast<CComboBox*>(item)) {
        // SetCurSel sends no notification, so the message below has to be sent by hand for the
        // parent to react.
        combo->SetCurSel(index);
    } else {
        auto* list = static_cast<CListBox*>(item);
        list->SetCurSel(index);
        code = LBN_SELCHANGE;
    }
    window.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(code)), reinterpret_cast<LPARAM>(item->m_hWnd));
}

std::filesystem::path UserProfileFile()
{
    return platform::paths::Resolve("c:\\QualityProfil.dat");
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file)
{
    // A missing file yields an empty vector, not an error.
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// Low byte first: 352 is 0x160 and becomes 60 01 00 00 in four bytes. At most 4 bytes may be asked
// for.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> ArchivedName(const std::string& bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(3 + bytes.size());
    // 0xFF marks the long form, so a length of 255 already needs it. "Mine PAL" starts with 08, a
    // name of 300 bytes with FF 2C 01.
    if (bytes.size() < 255) {
        out.push_back(std::uint8_t(bytes.size()));
    } else {
        out.push_back(0xFF);
        PutLe(out, std::uint32_t(bytes.size()), 2);
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<std::uint8_t> FileBytes(std::uint32_t count, const std::vector<RecordBytes>& records)
{
    std::vector<std::uint8_t> out;
    // The count is the caller's and is not checked against the records. Each record is its name,
    // then 4 bytes of flag and 52 of numbers, so "Mine PAL" takes 9 + 56 = 65 bytes.
    PutLe(out, count, 4);
    for (const RecordBytes& r : records) {
        const auto name = ArchivedName(r.name);
        out.insert(out.end(), name.begin(), name.end());
        PutLe(out, std::uint32_t(r.userFlag), 4);
        for (std::int32_t n : r.numbers)
            PutLe(out, std::uint32_t(n), 4);
    }
    return out;
}

void WriteRecordProfileIni(const std::string& text)
{
    const auto file = pravix::testing::Home() / "ini" / "RecordProfile.ini";
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // dialog reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace proptest
