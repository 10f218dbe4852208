// Open, save and folder dialogs over QFileDialog, with scripted answers for tests.
#include "platform/ui/CommonDialogs.h"

#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowSystem_p.h"

#include <QFileDialog>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <mutex>

using namespace platform::ui::detail;

namespace {

// Shows the file and folder dialogs and records each one shown. CFileDialog::DoModal and
// BrowseForFolder describe their dialog in a ShownFileDialog and hand it to Run with a callback
// that opens the Qt dialog. In scripted mode Run takes the next queued answer instead of calling
// back, and in both modes it logs the dialog with its answer. The queue and the log are one shared
// object behind a mutex.
struct Script {
    std::mutex lock;
    std::deque<std::optional<std::string>> answers;
    std::vector<platform::ui::testing::ShownFileDialog> log;
};

Script& DialogScript()
{
    // Never deleted, so it stays usable while other static objects are being destroyed.
    static auto* script = new Script;
    return *script;
}

// "Text (*.a)|*.a|All (*.*)|*.*||" becomes "Text (*.a);;All (*)".
QString QtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList entries;
    // Label and pattern come in pairs. The closing "||" leaves empty parts after the last pair,
    // and the empty label ends the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ').replace(QStringLiteral("*.*"), QStringLiteral("*"));
        QString label = parts[i];
        label.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        // Qt reads the patterns from the parentheses, so a label without them gets them added:
        // Lists|*.a;*.b becomes "Lists (*.a *.b)".
        entries << (label.contains('(') ? label : label + " (" + patterns + ")");
    }
    return entries.join(QStringLiteral(";;"));
}

QWidget* OwnerWidget(HWND owner)
{
    // Climbs to the enclosing top-level window; null, when there is none, opens the dialog without
    // a parent.
    RecordPtr r = RecordOf(owner);
    while (r && !r->topLevel)
        r = RecordOf(r->parent);
    return r ? (r->frame ? r->frame.data() : r->widget.data()) : nullptr;
}

std::optional<std::string> Run(platform::ui::testing::ShownFileDialog shown, const std::function<QString()>& interactive)
{
    std::optional<std::string> answer;
    if (platform::ui::testing::GetMode() == platform::ui::testing::Mode::Scripted) {
        // An empty queue counts as cancel, so no real dialog opens. The lock ends with this block,
        // as the mutex is not recursive and is taken again for the log.
        std::scoped_lock lock(DialogScript().lock);
        if (!DialogScript().answers.empty()) {
            answer = DialogScript().answers.front();
            DialogScript().answers.pop_front();
        }
    } else {
        const QString chosen = interactive();
        if (!chosen.isEmpty())
            answer = chosen.toStdString();
    }
    shown.answer = answer;
    std::scoped_lock lock(DialogScript().lock);
    DialogScript().log.push_back(shown);
    return answer;
}

}  // namespace

namespace platform::ui::detail {

void ResetFileDialogScripts()
{
    std::scoped_lock lock(DialogScript().lock);
    DialogScript().answers.clear();
    DialogScript().log.clear();
}

}  // namespace platform::ui::detail

// The strings are copied and null reads as empty, but the pointers in m_ofn are read in DoModal
// and must stay valid until then.
CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                         CWnd* parent)
    : open_(openFileDialog != FALSE),
      defaultExtension_(defaultExtension ? defaultExtension : ""),
      fileName_(fileName ? fileName : ""),
      filter_(filter ? filter : ""),
      parent_(parent)
{
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal()
{
    platform::ui::testing::ShownFileDialog shown;
    shown.open = open_;
    shown.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
    shown.filter = filter_;
    // Without a folder of its own the dialog opens in the program's current directory (the
    // user's Pravix folder unless the program moved it), never in the process's working folder.
    shown.initialDirectory = m_ofn.lpstrInitialDir && *m_ofn.lpstrInitialDir
                                 ? platform::paths::Resolve(m_ofn.lpstrInitialDir).string()
                                 : platform::paths::CurrentDirectory().string();
    shown.initialName = fileName_;
    QWidget* owner = OwnerWidget(parent_ ? parent_->m_hWnd : nullptr);
    const QString filter = QtFilter(filter_);
    // A name with a star is a pattern, not a file, so only the folder is used for the start.
    const QString start = QString::fromStdString(
        (std::filesystem::path(shown.initialDirectory) / (fileName_.find('*') == std::string::npos ? fileName_ : std::string())).string());
    const bool open = open_;
    const bool overwritePrompt = (m_ofn.Flags & OFN_OVERWRITEPROMPT) != 0;
    std::optional<std::string> answer = Run(shown, [&] {
        QFileDialog::Options options;
        if (!overwritePrompt)
            options |= QFileDialog::DontConfirmOverwrite;
        const QString caption = QString::fromStdString(shown.title);
        return open ? QFileDialog::getOpenFileName(owner, caption, start, filter, nullptr, options)
                    : QFileDialog::getSaveFileName(owner, caption, start, filter, nullptr, options);
    });
    // path_ keeps its earlier value on cancel.
    if (!answer)
        return IDCANCEL;
    path_ = *answer;
    // When saving, a name without an extension gets the default one, whether that was given with
    // its dot or not: "list" becomes "list.lst" for both "lst" and ".lst".
    if (!open_ && !defaultExtension_.empty() && std::filesystem::path(path_).extension().empty())
        path_ += (defaultExtension_.front() == '.' ? "" : ".") + defaultExtension_;
    return IDOK;
}

std::string CFileDialog::GetPathName() const
{
    return path_;
}

std::string CFileDialog::GetFileName() const
{
    return std::filesystem::path(path_).filename().string();
}

// The last extension without its dot: "gz" for "a.tar.gz", where GetFileTitle gives "a.tar".
std::string CFileDialog::GetFileExt() const
{
    const std::string ext = std::filesystem::path(path_).extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

std::string CFileDialog::GetFileTitle() const
{
    return std::filesystem::path(path_).stem().string();
}

namespace platform::ui {

// On entry path is the folder to start in; it is overwritten only when a folder was chosen.
bool BrowseForFolder(HWND owner, const std::string& title, std::string& path)
{
    testing::ShownFileDialog shown;
    shown.folder = true;
    shown.title = title;
    shown.initialDirectory = path;
    QWidget* parent = OwnerWidget(owner);
    std::optional<std::string> answer = Run(shown, [&] {
        return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(path));
    });
    if (!answer)
        return false;
    path = *answer;
    return true;
}

namespace testing {

// nullopt queues a cancel; answers are used up in the order queued, by file and folder dialogs
// alike.
void QueueFileDialogAnswer(std::optional<std::string> path)
{
    std::scoped_lock lock(DialogScript().lock);
    DialogScript().answers.push_back(std::move(path));
}

std::vector<ShownFileDialog> ShownFileDialogs()
{
    std::scoped_lock lock(DialogScript().lock);
    return DialogScript().log;
}

}  // namespace testing

}  // namespace platform::ui
