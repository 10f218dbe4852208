// CTVApplicationDlg: construction, OnInitDialog, StartEngines, InitDVB, the screen saver,
// the About box and the teardown.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/BusyAnimWnd.h"
#include "app/ui/BoardTables.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "platform/core/Registry.h"
#include "platform/machine/PlatformFacts.h"
#include "platform/ui/RemoteWindows.h"

#include <new>

namespace {

// Template 102: only the category combo box and the channel list; the rest is painted.
constexpr int kTemplateWidth = 800;
constexpr int kTemplateHeight = 600;
// The column starts 210 pixels from the right edge (800 - 590), the same offset PlaceListControls
// uses for other window widths.
constexpr int kListColumnX = 590;

// The template is registered as a side effect of initialising this constant, before a main window
// can be constructed. It has no caption or system menu; OnInitDialog adds those styles near its
// end.
const bool kMainTemplateRegistered = RegisterDialogTemplate(
    kMainDialogTemplate,
    DialogTemplate{"Pravix", kTemplateWidth, kTemplateHeight, WS_POPUP | WS_THICKFRAME | WS_CLIPCHILDREN, 0, {
        dlg::ComboBox(IDC_CATEGORY_COMBO, kListColumnX, 35, 202, 133, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        dlg::ListView(IDC_CHANNEL_LIST, kListColumnX, 56, 202, 400,
                      LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP),
    }});

constexpr DWORD kDvbSemaphoreWaitMs = 250;
constexpr DWORD kPipChipSettleMs = 500;

// The timers the teardown kills.
constexpr UINT kTeardownTimers[] = {
    TIMER_FULLSCREEN_AUTOHIDE, TIMER_PLAYBACK_POSITION, TIMER_SCHEDULE, TIMER_DISK_SPACE, TIMER_TIMESHIFT_POSITION,
    TIMER_STARTUP, TIMER_CHANNEL_NUMBER, TIMER_SIGNAL_MONITOR, TIMER_PLAY_NOW, TIMER_OSD_CLEAR, TIMER_PIP_DELAY,
    TIMER_RECORD_CLOCK, TIMER_UNUSED_18,
};

// Anchors of OnInitDialog.
constexpr UINT kListAnchor = ANCHOR_MOVE_RIGHT | ANCHOR_STRETCH_HEIGHT;
constexpr UINT kComboAnchor = ANCHOR_MOVE_RIGHT;
// The picture takes up the change in both directions, while the list and the combo box keep their
// width and follow the right edge.
constexpr UINT kVideoAnchor = ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT;

// A process may run one main window after another (the tests do): what the window before was
// doing when it went (recording, time shift, full screen, a second picture, analog TV, teletext,
// closing) is none of the new one's, nor is the board it found: OnInitDialog finds the board
// anew and raises only the flags that board has.
void StartWithAWindowAtRest()
{
    g_nBoardKind = 0;
    for (bool* flag : {&g_bDualDvbBoard, &g_bHybridTuner, &g_bUsbTvBox, &g_bMiniUsbBox, &g_bUsbDvbFrontEnd,
                       &g_bNoAnalogTv, &g_bNoFm, &g_bNoComposite, &g_bNoSVideo, &g_bRemotePowerBoard, &g_bPipChip,
                       &g_bNoChipAccess, &g_bBdaAnalogTuner, &g_bTvFormatByChannel, &g_bSlowTuner, &g_bDeferredStart,
                       &g_bIntroClip, &g_bWow64})
        *flag = false;
    // This flag rests at true, unlike those in the loop, so it is set on its own.
    g_bPipAvailable = true;

    g_bRecording = false;
    g_bTimeShift = false;
    g_bClosing = false;
    g_bFullScreen = false;
    g_bFullScreenLayout = false;
    g_bFsSlideAbort = false;
    g_bPipOn = false;
    g_bPopOn = false;
    g_bPipFloating = false;
    g_bAnalogTvOn = false;
    g_bTeleCCOn = false;
}

// The caller owns the returned object and frees it with DestroyChildWindow. A window that could
// not be created gives null, with the object already deleted. It starts with an empty rectangle
// and must be placed later.
template <class Window>
Window* CreateChildWindow(CWnd* parent, UINT id, DWORD style, const char* text = "")
{
    auto* window = new Window;
    if (!window->CreateEx(0, nullptr, text, style, RECT{}, parent, id)) {
        delete window;
        return nullptr;
    }
    return window;
}

// Takes the pointer by reference so that the caller's member becomes null, which makes a second
// call harmless. The object is deleted even when its window has already gone.
template <class Window>
void DestroyChildWindow(Window*& window)
{
    if (!window)
        return;
    if (window->m_hWnd)
        window->DestroyWindow();
    delete window;
    window = nullptr;
}

}  // namespace

CTVApplicationDlg::CTVApplicationDlg(CWnd* parent) : CResizingDialog(kMainDialogTemplate, parent)
{
    (void)kMainTemplateRegistered;
    m_strDefaultList = "DVB-S.lst";
    m_hIcon = platform::ui::LoadIcon(kMainIconId);
    m_BlackBrush.CreateSolidBrush(RGB(0, 0, 0));
    m_bSaveSettingsOnExit = true;
    // The shared flags are reset here, before the window exists, so nothing that reads them during
    // its creation sees the state of the window before.
    StartWithAWindowAtRest();
    // Data files stay where the program started, whatever a file dialog later makes current.
    m_strDataFolder = platform::paths::CurrentDirectory();
    // A dialog constructed while another is registered does not displace it yet; OnInitDialog
    // takes the pointer over unconditionally.
    if (!g_pMainDlg)
        g_pMainDlg = this;

    MapNotify(NM_CLICK, IDC_CHANNEL_LIST, &CTVApplicationDlg::OnClickChannelList);
    MapNotify(NM_RCLICK, IDC_CHANNEL_LIST, &CTVApplicationDlg::OnRclickChannelList);
    MapNotify(NM_DBLCLK, IDC_CHANNEL_LIST, &CTVApplicationDlg::OnListNotifyIgnore);
    MapNotify(LVN_BEGINLABELEDIT, IDC_CHANNEL_LIST, &CTVApplicationDlg::OnListNotifyIgnore);
    MapNotify(LVN_ENDLABELEDIT, IDC_CHANNEL_LIST, &CTVApplicationDlg::OnEndLabelEditList);
    MapControl(CBN_SELCHANGE, IDC_CATEGORY_COMBO, &CTVApplicationDlg::OnSelchangeCategory);
    // These command numbers are the ones BuildPopupMenus puts into the file and sort menus. An
    // item added there needs its handler mapped here.
    MapCommand(ID_OPEN_CHANNEL_LIST, &CTVApplicationDlg::OnOpenChannelList);
    MapCommand(ID_APP_ABOUT_MENU, &CTVApplicationDlg::OnAbout);
    MapCommand(ID_SCAN, &CTVApplicationDlg::OnScan);
    MapCommand(ID_FULL_SCREEN, &CTVApplicationDlg::OnFullScreen);
    MapCommand(ID_SETTING, &CTVApplicationDlg::OnSetting);
    MapCommand(ID_PLAY_FILE, &CTVApplicationDlg::OnPlay);
    MapCommand(ID_EDIT_ITEM_LABEL, &CTVApplicationDlg::OnEditItemLabel);
    MapCommand(ID_DELETE_FILE, &CTVApplicationDlg::OnDeleteFile);
    MapCommand(ID_SORT_BY_NAME, &CTVApplicationDlg::OnSortByName);
    MapCommand(ID_SORT_BY_FREQUENCY, &CTVApplicationDlg::OnSortByFrequency);
    MapCommand(ID_SORT_BY_PROVIDER, &CTVApplicationDlg::OnSortByNetworkProvider);
    MapCommand(ID_SORT_BY_TSID, &CTVApplicationDlg::OnSortByTransponderId);
}

CTVApplicationDlg::~CTVApplicationDlg()
{
    // Normally the window is gone by now; a dialog destroyed without its window still frees
    // its engines.
    TearDown(false);
    // The release function is a pointer in the device manager and may be null, so it is tested
    // together with the data it frees.
    if (m_pDeviceInfo && m_DeviceManager.NXDM_releaseDeviceInfo)
        m_DeviceManager.NXDM_releaseDeviceInfo(m_pDeviceInfo);
    m_pDeviceInfo = nullptr;
    // Cleared only if it still points here, since another main window may have taken it over in
    // the meantime.
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

void CTVApplicationDlg::DoDataExchange(CDataExchange* pDX)
{
    CResizingDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CATEGORY_COMBO, m_CategoryCombo);
    DDX_Control(pDX, IDC_CHANNEL_LIST, m_ChannelList);
}

// Brings the window up in a fixed order: globals, child windows, texts and menus, board, tuner,
// settings, inputs, and last the engines. StartEngines needs the video window and the settings
// from the earlier steps. It returns FALSE so that the dialog manager does not set the focus
// itself.
BOOL CTVApplicationDlg::OnInitDialog()
{
    // Nothing of a main window that ran before in this process carries over (the schedule
    // list too: a start without recsche.dat saves the empty list as the new file).
    ResetRunningState();
    ResetMainWindowGlobals();
    g_ScheduleList.RemoveAll();
    g_hMainWnd = m_hWnd;
    g_pMainDlg = this;

    DisableScreenSaver();

    BOOL wow64 = FALSE;
    // Both parts are needed: the call must succeed and must also report a 32-bit process on 64-bit
    // Windows.
    g_bWow64 = machine::IsWow64Process(&wow64) && wow64;
    if (g_bWow64)
        platform::OutputDebugString("### Running in Wow64");

    // ES_CONTINUOUS keeps the request in force until the state is set again, so the machine and
    // the display stay awake while TV runs. A result of 0 means failure; the user is told and the
    // start goes on.
    if (platform::power::SetThreadExecutionState(platform::power::ES_CONTINUOUS | platform::power::ES_SYSTEM_REQUIRED |
                                                 platform::power::ES_DISPLAY_REQUIRED) == 0)
        MessageBox("Close Power Management Faild");

    // One slot, free at the start: it works as a lock that lets one holder at a time rebuild the
    // DVB engine.
    m_hDvbSemaphore = std::make_unique<platform::Semaphore>(1, 1);

    AddAnchor(IDC_CHANNEL_LIST, kListAnchor);
    AddAnchor(IDC_CATEGORY_COMBO, kComboAnchor);
    CResizingDialog::OnInitDialog();  // binds the combo and the list
    EnableToolTips(TRUE);

    // The video windows must exist before StartEngines, because InitDVB hands the handle of
    // m_pVideoWindow to the DVB engine and fails without it.
    CreateVideoWindows();

    LoadPanelTextPath();
    BuildPopupMenus();
    BuildMenu();

    const std::string aboutText = PanelText("IDS_ABOUTBOX", "&About Pravix ...");
    // An empty text leaves both the separator and the item out of the system menu.
    if (!aboutText.empty()) {
        if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    LoadDeviceManager();
    IdentifyBoardKind();

    PlaceListControls();
    m_strAnalogCaptureName = kDefaultAnalogCaptureName;

    if (!DetectDvbTuner()) {
        // The window shows behind the notice: as high as the rows its panel paints.
        g_nMinWindowHeight = ComputeMinimumWindowHeight();
        SetWindowPos(nullptr, 0, 0, 0, g_nMinWindowHeight, SWP_NOMOVE | SWP_NOZORDER);
        // Both messages are posted, not sent, so they are handled after this method has returned,
        // and the notice comes before the close. No engine or timer is started on this path.
        PostMessage(WM_TV_NOTICE, 0, NOTICE_NO_TUNER);
        PostMessage(WM_CLOSE, 0, 0);
        return FALSE;
    }

    g_nDvbSystem = m_nDvbSystem;
    LoadSettings();
    DetectInputsAndCapabilities();
    DemoteSourceWithoutEngine();
    StoreWindowTitle();

    // Worked out only now, after the settings and the inputs are known. The branch without a tuner
    // needs its own call because it returns before this point.
    g_nMinWindowHeight = ComputeMinimumWindowHeight();
    LoadDefaultChannelList();

    ModifyStyle(0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowPos(nullptr, 0, 0, 0, g_nMinWindowHeight, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(SW_HIDE);

    // The window is still hidden at this point. The startup timer is armed whether or not the
    // engines start now; with g_bDeferredStart set, StartEngines is not called here.
    ArmTimer(TIMER_STARTUP, kStartupTimerFirstMs);
    if (!g_bDeferredStart)
        StartEngines();
    return FALSE;
}

void CTVApplicationDlg::CreateVideoWindows()
{
    m_pVideoWindow = CreateChildWindow<CVideoWnd>(this, kVideoWindowId, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    // The small picture is a child of the video window, so it is clipped to it and can be made
    // only when that window exists. It starts hidden, as its style lacks WS_VISIBLE.
    if (m_pVideoWindow)
        m_pPipWindow = CreateChildWindow<CPipWnd>(m_pVideoWindow, kPipWindowId, WS_CHILD | WS_THICKFRAME);
    m_pPopWindow = CreateChildWindow<CPopVideoWnd>(this, kPopWindowId, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    m_pPipFloatWindow = CreateChildWindow<CPipFloatWnd>(this, kPipFloatWindowId, WS_CHILD, kPipFloatWindowText);
    AddAnchor(kVideoWindowId, kVideoAnchor);
    AddAnchor(kPipWindowId, kVideoAnchor);

    // The globals mirror the members and are null for a window that could not be made. TearDown
    // clears them together with the windows.
    g_hVideoWnd = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;
    g_hPipWnd = m_pPipWindow ? m_pPipWindow->m_hWnd : nullptr;
    g_hPopWnd = m_pPopWindow ? m_pPopWindow->m_hWnd : nullptr;
    g_hPipFloatWnd = m_pPipFloatWindow ? m_pPipFloatWindow->m_hWnd : nullptr;
}

void CTVApplicationDlg::BuildPopupMenus()
{
    // The old menu is destroyed first, so building the menus again neither leaks a handle nor
    // doubles the items.
    m_FileListMenu.DestroyMenu();
    m_FileListMenu.CreatePopupMenu();
    m_FileListMenu.AppendMenu(MF_STRING, ID_PLAY_FILE, PanelText("IDR_PLAY", "&Play").c_str());
    m_FileListMenu.AppendMenu(MF_STRING, ID_DELETE_FILE, PanelText("IDR_DELETE", "&Delete").c_str());

    m_SortMenu.DestroyMenu();
    m_SortMenu.CreatePopupMenu();
    m_SortMenu.AppendMenu(MF_STRING, ID_SORT_BY_NAME, PanelText("IDR_SORTBYNAME", "&Sort by Name").c_str());
    m_SortMenu.AppendMenu(MF_STRING, ID_SORT_BY_FREQUENCY, PanelText("IDR_SORTBYFREQUENCY", "&Sort by Frequency").c_str());
    m_SortMenu.AppendMenu(MF_STRING, ID_SORT_BY_PROVIDER,
                          PanelText("IDR_SORTBYNETWORKPROVIDER", "&Sort by Network Provider").c_str());
    m_SortMenu.AppendMenu(MF_STRING, ID_SORT_BY_TSID,
                          PanelText("IDR_SORTBYTRANSPONDERID", "&Sort by Transponder ID").c_str());
}

// Lays the two controls out from the right edge of the client area: an offset of 210 and a width
// of 202 leave 8 pixels free at the right.
void CTVApplicationDlg::PlaceListControls()
{
    constexpr int kColumnOffset = 210;
    constexpr int kComboTop = 35;
    constexpr int kListTop = 56;
    constexpr int kListWidth = 202;
    constexpr int kComboHeight = 133;
    // Subtracted from the client height to give the list's height, not its lower edge. With 600
    // rows the list is 446 high, starts at 56 and ends at 502, which leaves 98 below it.
    constexpr int kListBottomMargin = 154;
    constexpr int kNameColumnWidth = 198;

    CRect client;
    GetClientRect(&client);
    m_CategoryCombo.SetWindowPos(nullptr, client.right - kColumnOffset, kComboTop, kListWidth, kComboHeight, SWP_NOZORDER);
    m_ChannelList.SetWindowPos(nullptr, client.right - kColumnOffset, kListTop, kListWidth,
                               client.bottom - kListBottomMargin, SWP_NOZORDER);
    // The columns are added only while the header has none, so placing the controls again does not
    // add more. The second column has width 0: its text belongs to the row but is not seen.
    if (m_ChannelList.m_hWnd && m_ChannelList.GetHeaderCtrl() && m_ChannelList.GetHeaderCtrl()->GetItemCount() == 0) {
        m_ChannelList.InsertColumn(0, "", LVCFMT_LEFT, kNameColumnWidth);
        m_ChannelList.InsertColumn(1, "", LVCFMT_LEFT, 0);
    }
}

void CTVApplicationDlg::StoreWindowTitle()
{
    const std::string title = WindowTitle();
    SetWindowText(title);
    // The title is also stored for the whole machine, where other processes can read it. If the
    // key cannot be created, the window still has its title.
    platform::RegKey key;
    if (key.Create(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS)
        key.SetString("AppTitle", title);

    // The companion and a second instance reach this window from their own processes.
    platform::ui::AcceptRemoteMessages(WM_TV_COMMAND, WM_TV_COMMAND);
    // Each call names the first and last message of a range. Windows drops messages from processes
    // of lower integrity unless the receiver allows them, so a message added outside these ranges
    // may never arrive from there.
    platform::ui::AcceptRemoteMessages(WM_TV_NOTICE, WM_TV_PIP_MOVE);
    platform::ui::AcceptRemoteMessages(WM_TV_VIDEO_RELAYOUT, WM_TV_VIDEO_RELAYOUT);
    platform::ui::AcceptRemoteMessages(WM_TV_RESTART_SYSTEM, WM_TV_RESTART_SYSTEM);

    if (HWND companion = platform::ui::FindWindow(nullptr, kRemoteControlTitle))
        platform::ui::SendMessage(companion, WM_RC_APP_STARTED, 0, 0);
}

void CTVApplicationDlg::LoadDefaultChannelList()
{
    // Only a dual board working as satellite gets its own list; the same board with another DVB
    // system uses default.lst. Both are looked for beside the program, not in m_strDataFolder.
    const char* name = (g_bDualDvbBoard && m_nDvbSystem == DVB_Satellite) ? "defaultDVB.lst" : "default.lst";
    m_strDefaultList = (platform::paths::ExeDir() / name).string();
    LoadChannelList(m_strDefaultList);
}

BOOL CTVApplicationDlg::StartEngines()
{
    // The chip is switched on before the DVB engine is built and gets half a second to settle.
    // This blocks the UI thread for that time.
    if (g_bPipChip) {
        EnablePipChip(true);
        platform::Sleep(kPipChipSettleMs);
    }
    const bool dvbOnlyAsSource = g_bHybridTuner || g_bUsbDvbFrontEnd;
    // On hybrid and USB front-end boards the DVB engine is built only if DVB is the source to
    // start with: a hybrid board that starts in FM skips InitDVB here. Other boards build it
    // whatever the source.
    if (!dvbOnlyAsSource || g_nSource == SOURCE_DVB) {
        if (!InitDVB(m_nDvbSystem)) {
            DestroyChildWindow(m_pVideoWindow);
            g_hVideoWnd = nullptr;
            MessageBox("Initialisation Error.\n\rPravix will be closed.", "Error", MB_ICONEXCLAMATION);
            EndDialog(1);
        }
    }
    m_bEnginesStarted = true;
    if (!g_bUsbTvBox)
        ArmTimer(TIMER_RECORD_CLOCK, kRecordClockMs);
    LoadScheduleList();
    if (g_bRemotePowerBoard)
        StartRemoteHelper();
    CRect video;
    GetVideoRect(&video);
    // Created once, hidden, over the video area. The test keeps a further call from creating a
    // second window on the same object.
    if (!m_BusyAnim.m_hWnd)
        m_BusyAnim.CreateEx(0, nullptr, "", WS_CHILD, video, this, kBusyAnimationId);
    return TRUE;
}

// Waits at most 250 ms, so the UI thread cannot hang on a busy engine. Each true result must be
// paired with one ReleaseDvbSemaphore; after false nothing is held.
bool CTVApplicationDlg::AcquireDvbSemaphore()
{
    return m_hDvbSemaphore && platform::WaitForSingleObject(*m_hDvbSemaphore, kDvbSemaphoreWaitMs) == WAIT_OBJECT_0;
}

void CTVApplicationDlg::ReleaseDvbSemaphore()
{
    if (m_hDvbSemaphore)
        m_hDvbSemaphore->Release();
}

// Replaces the DVB engine while holding the semaphore, then fills the DVB lists. Every return
// after the semaphore is taken gives it back first. On success m_pPhilipsDVB is a new engine, so
// pointers to the old one must not be kept.
bool CTVApplicationDlg::InitDVB(DVBSystemType type)
{
    if (!AcquireDvbSemaphore()) {
        MessageBox("InitDVB: Wait for Semaphore failed!", "Error...", MB_OK);
        return false;
    }
    // Releases before showing the box, because a message box waits for the user and would hold up
    // other users of the semaphore for as long.
    auto fail = [this](const char* text) {
        ReleaseDvbSemaphore();
        MessageBox(text, "Error...", MB_OK);
        return false;
    };
    // The range test relies on DVB_Cable being the lowest and DVB_Satellite the highest system
    // type. It comes before the delete, so a wrong type leaves the existing engine alone.
    if (type < DVB_Cable || type > DVB_Satellite)
        return fail("InitDVB: Wrong DVB System Type!");

    // The old engine goes before the new one is made, so the two never compete for the tuner. The
    // pointer is nulled at once because the checks below may return.
    delete m_pPhilipsDVB;
    m_pPhilipsDVB = nullptr;

    if (!m_pVideoWindow || !m_pVideoWindow->m_hWnd)
        return fail("InitDVB: VideoWindow not available!");
    // The nothrow form gives null when memory runs out, which the next test turns into a message;
    // an exception would leave the semaphore held.
    m_pPhilipsDVB = new (std::nothrow) CPhilipsDVB(m_pVideoWindow->m_hWnd);
    if (!m_pPhilipsDVB)
        return fail("InitDVB: Instantiating class CPhilipsDVB failed!");

    // The channel data describes what the old engine was tuned to, so it is emptied before the new
    // one is initialised.
    ClearCurrentChannel();
    UpdateData(FALSE);

    // Zero means success. On failure the half-made engine is deleted, so a non-null pointer stands
    // for an initialised one.
    if (DvbInit(type) != 0) {
        ReleaseDvbSemaphore();
        MessageBox("Can Not Initialise System.", "Error", MB_ICONEXCLAMATION);
        delete m_pPhilipsDVB;
        m_pPhilipsDVB = nullptr;
        MessageBox("InitDVB: m_pPhilipsDVB->Init() failed!", "Error...", MB_OK);
        return false;
    }
    ReleaseDvbSemaphore();

    // The source is set to DVB only while the lists are filled, so that they hold DVB entries even
    // when the program starts with another source. The saved value must be put back before
    // returning.
    const int savedSource = g_nSource;
    g_nSource = SOURCE_DVB;
    FillCategoryCombo();
    // A negative category means none is chosen yet and selects the first entry.
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    g_nSource = savedSource;
    m_bDvbListReady = true;
    return true;
}

void CTVApplicationDlg::ClearCurrentChannel()
{
    m_strCurrentName.clear();
    m_nCurFrequency = 0;
    m_nCurSatellite = -1;
    m_nTeletextPid = 0;
    m_nDataPid = 0;
    m_nAc3Pid = 0;
    m_nScrambled = 0;
}

void CTVApplicationDlg::DisableScreenSaver()
{
    // The earlier state is remembered, so RestoreScreenSaver switches the saver back on only for a
    // user who had it on.
    m_nSavedScreenSaver = platform::power::IsScreenSaverActive();
    // An inhibit held by this process: it ends with the process, so a crash cannot leave the
    // user's screen saver switched off.
    if (m_nSavedScreenSaver)
        platform::power::SetScreenSaverActive(false);
}

void CTVApplicationDlg::RestoreScreenSaver()
{
    if (m_nSavedScreenSaver)
        platform::power::SetScreenSaverActive(true);
}

void CTVApplicationDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // A range is accepted because Windows uses the low four bits of a system command itself, so
    // the number may arrive slightly above IDM_ABOUTBOX.
    if (id >= IDM_ABOUTBOX && id <= kLastAboutSysCommand) {
        OnAbout();
        return;
    }
    CResizingDialog::OnSysCommand(id, lParam);
}

void CTVApplicationDlg::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

BOOL CTVApplicationDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return CResizingDialog::OnNotify(wParam, lParam, result);
}

void CTVApplicationDlg::OnOK()
{
    // Enter is a command key; it never closes the main window.
}

// The teardown runs before the base class's handler, while the window handle is still valid for
// stopping timers and destroying child windows.
void CTVApplicationDlg::OnDestroy()
{
    TearDown(true);
    CResizingDialog::OnDestroy();
}

// Frees engines and windows once, from OnDestroy or, if that never ran, from the destructor. The
// argument decides only whether the companion program is told.
void CTVApplicationDlg::TearDown(bool withTeletextAndCompanion)
{
    if (m_bTornDown)
        return;
    // Set before the work begins, so a call that arrives while windows are being destroyed returns
    // at once instead of freeing things twice.
    m_bTornDown = true;

    // The timers go first: a tick handled during the teardown could reach an engine that is
    // already deleted.
    if (m_hWnd)
        for (UINT id : kTeardownTimers)
            StopTimer(id);
    // The analog teletext graph, the file player, the analog capture (before the window it draws
    // in goes) and the FM graph go (a recording in it ends with it).
    if (g_bTeleCCOn && !m_bDvbOn)
        ReleaseTeleCCGraph();
    // The players and the capture are released while the windows they draw in still exist, so this
    // group must stay above the window destruction.
    CloseFilePlayer();
    TearDownFm();
    DeleteCapture();
    // The small picture goes before the video window, its parent, because destroying a parent
    // window destroys its children as well.
    DestroyChildWindow(m_pPipWindow);
    DestroyChildWindow(m_pVideoWindow);
    DestroyChildWindow(m_pPopWindow);
    DestroyChildWindow(m_pPipFloatWindow);
    if (m_BusyAnim.m_hWnd)
        m_BusyAnim.DestroyWindow();
    g_hVideoWnd = g_hPipWnd = g_hPopWnd = g_hPipFloatWnd = nullptr;

    delete m_pPhilipsDVB;
    m_pPhilipsDVB = nullptr;
    // With its engines gone the window shows no source: the analog TV mode the program keeps
    // for every part ends with them, and a main window made after this one starts without it.
    g_bAnalogTvOn = false;

    if (m_hDvbSemaphore) {
        m_hDvbSemaphore->Release();
        m_hDvbSemaphore.reset();
    }
    // COM is closed only after the engines are gone, since releasing a COM object after
    // CoUninitialize can crash. A dialog that has no window skips the call.
    if (m_hWnd)
        CoUninitialize();

    // Nothing is posted unless the companion's window is found. With the USB TV box, the pair of
    // busy messages goes out before the closing message.
    if (withTeletextAndCompanion && platform::ui::FindWindow(nullptr, kRemoteControlTitle)) {
        if (g_bUsbTvBox) {
            PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 1);
            PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 0);
        }
        PostToRemoteHelper(WM_RC_APP_CLOSING, 0, 0);
    }
}
