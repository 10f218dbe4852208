#include "app/ui/TVApplication.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/core/Registry.h"
#include "platform/core/Sync.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kProgramKeyForLookup = "software\\Norvalix Pravix";
constexpr std::size_t kTitleBuffer = 260;
constexpr const char* kQuitMediaCenter = "MCE\\quitmce.cmd";
constexpr const char* kStartMediaCenter = "MCE\\startmce.cmd";

// Runs a Media Center script of `folder`, hidden and without waiting; a missing script is not
// reported.
void RunMediaCenterScript(const std::filesystem::path& folder, const char* script)
{
    platform::ProcessOptions options;
    options.hidden = true;
    platform::StartProgramIn(folder, script, {}, options);
}

// The second copy of the program: brings the running one's window to the front.
void RaiseRunningInstance()
{
    platform::RegKey key;
    if (key.Open(platform::RegRoot::LocalMachine, kProgramKeyForLookup) != ERROR_SUCCESS)
        return;
    const auto title = key.QueryString("AppTitle");
    key.Close();
    if (!title)
        return;
    const std::string wanted(platform::text::TruncateUtf8(*title, kTitleBuffer - 1));
    if (const HWND window = platform::ui::FindWindow(nullptr, wanted.c_str())) {
        const BOOL raised = platform::ui::SetForegroundWindow(window);
        platform::DebugPrintf("Pravix is already running: %s \"%s\"", raised ? "raised" : "could not raise", wanted.c_str());
    }
}

}  // namespace

BOOL CTVApplicationApp::InitInstance()
{
    CoInitialize(nullptr);

    // Creating the name and learning whether another copy holds it is one atomic step, so
    // two copies started together never both run.
    platform::SingleInstanceLock instance(kSingleInstanceName);
    if (!instance.Acquire()) {
        if (instance.AlreadyHeld()) {
            RaiseRunningInstance();
            return FALSE;
        }
        platform::OutputDebugString("CTVApplicationApp::InitInstance(): the single-instance name cannot be created");
    }

    bool mediaCenter = false;
    {
        platform::RegKey key;
        if (key.Open(platform::RegRoot::LocalMachine, kProgramKeyForLookup) == ERROR_SUCCESS)
            mediaCenter = key.QueryDword("MCE").value_or(0) != 0;
    }
    // The scripts live in the folder that is current now, whatever a dialog makes current later.
    const std::filesystem::path startFolder = platform::paths::CurrentDirectory();
    if (mediaCenter)
        RunMediaCenterScript(startFolder, kQuitMediaCenter);

    {
        CTVApplicationDlg dialog(nullptr);
        g_pMainDlg = &dialog;
        dialog.DoModal();
    }

    if (mediaCenter)
        RunMediaCenterScript(startFolder, kStartMediaCenter);
    instance.Release();
    return FALSE;
}
