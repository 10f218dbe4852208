// The open and save dialogs and the folder browser, answered by the test script.
#include "platform/core/Paths.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/UiTesting.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace platform::ui;
namespace script = platform::ui::testing;

namespace {

// The three answers are queued up front and used in the order the dialogs open: a path, a cancel,
// then a name without extension.
TEST(CommonDialogs, OpenAndSaveDialogsReturnTheScriptedPathOrCancel)
{
    script::ResetScripts();
    const std::string folder = pravix::testing::TempDir("lists").string();
    script::QueueFileDialogAnswer(folder + "/default.lst");
    script::QueueFileDialogAnswer(std::nullopt);
    script::QueueFileDialogAnswer(folder + "/mylist");

    CFileDialog open(TRUE, ".lst", "*.lst", OFN_HIDEREADONLY, "List Files (*.lst)|*.lst|All Files (*.*)|*.*||");
    // The structure holds a bare pointer into `folder`, which therefore has to outlive DoModal.
    open.m_ofn.lpstrInitialDir = folder.c_str();
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), folder + "/default.lst");
    EXPECT_EQ(open.GetFileName(), "default.lst");
    EXPECT_EQ(open.GetFileExt(), "lst");
    EXPECT_EQ(open.GetFileTitle(), "default");

    CFileDialog cancelled(TRUE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

    // A save dialog adds its default extension to a name without one.
    CFileDialog save(FALSE, "lst", nullptr, OFN_OVERWRITEPROMPT, "List Files (*.lst)|*.lst||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), folder + "/mylist.lst");

    // The log keeps cancelled dialogs too, in the order they were shown, so index 1 is the one
    // without an answer.
    const auto shown = script::ShownFileDialogs();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].open);
    EXPECT_EQ(shown[0].initialDirectory, folder);
    EXPECT_EQ(shown[0].filter, "List Files (*.lst)|*.lst|All Files (*.*)|*.*||");
    EXPECT_FALSE(shown[1].answer.has_value());
    EXPECT_FALSE(shown[2].open);
}

TEST(CommonDialogs, WithoutAFolderOfItsOwnADialogOpensInTheProgramsCurrentDirectory)
{
    script::ResetScripts();
    const auto home = pravix::testing::TempDir("home");
    platform::paths::SetHome(home);
    // The program's current directory is kept apart from that of the process. If both were the
    // same folder, the checks below could not tell which one a dialog used.
    ASSERT_NE(std::filesystem::current_path(), home) << "the process works elsewhere";
    script::QueueFileDialogAnswer(std::nullopt);
    script::QueueFileDialogAnswer(std::nullopt);
    CFileDialog save(FALSE, "lst", "Untitled.lst", OFN_OVERWRITEPROMPT, "List Files (*.lst)|*.lst||");
    save.DoModal();
    // The program moved its current directory into a subfolder (a program path, as it names them).
    std::filesystem::create_directories(home / "lists");
    // The move falls between the two dialogs, so the first must have opened in `home` and the
    // second in `home / "lists"`.
    ASSERT_TRUE(platform::paths::SetCurrentDirectory(home / "lists"));
    CFileDialog open(TRUE, "lst");
    open.DoModal();
    const auto shown = script::ShownFileDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].initialDirectory, home.string());
    EXPECT_EQ(shown[0].initialName, "Untitled.lst");
    EXPECT_EQ(shown[1].initialDirectory, (home / "lists").string());
}

// `path` is both input and output: a cancel returns false and leaves it alone, a choice overwrites
// it. The folder browser draws on the same answer queue and the same log as the file dialogs,
// which is why the file dialog script functions appear here.
TEST(CommonDialogs, FolderBrowserKeepsThePathWhenCancelled)
{
    script::ResetScripts();
    std::string path = "/old/work";
    script::QueueFileDialogAnswer(std::nullopt);
    EXPECT_FALSE(BrowseForFolder(nullptr, "Working Directory", path));
    EXPECT_EQ(path, "/old/work");
    script::QueueFileDialogAnswer("/new/work");
    EXPECT_TRUE(BrowseForFolder(nullptr, "Working Directory", path));
    EXPECT_EQ(path, "/new/work");
    const auto shown = script::ShownFileDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].folder);
    EXPECT_EQ(shown[0].title, "Working Directory");
}

}  // namespace
