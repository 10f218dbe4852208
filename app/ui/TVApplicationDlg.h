// The main window of Pravix: a modal dialog (template 102, holding the category combo box 1179
// and the channel list 1195; everything else is painted) that owns every engine and window of
// the program, identifies the board at start-up, reads and writes the settings, runs the
// start-up sequencer and the periodic timers, dispatches the WM_TV_COMMAND codes of the
// keyboard, the panel, the timers and the remote-control companion, and plays the channels of
// the loaded channel list.
//
// The implementation is split by concern:
//   TVApplicationDlgInit.cpp       construction, OnInitDialog, StartEngines, InitDVB, teardown
//   TVApplicationDlgSettings.cpp   LoadSettings / SaveSettings, the analog channel table file
//   TVApplicationDlgBoard.cpp      device manager, board identification and capabilities
//   TVApplicationDlgCommands.cpp   keyboard map, command gate and the command handlers
//   TVApplicationDlgMessages.cpp   notices, closing, power and WM_TV_ messages, companion, forwards
//   TVApplicationDlgTimers.cpp     the timers (start-up sequencer, signal monitor, clocks, ...)
//   TVApplicationDlgChannelList.cpp  the channel-list panel (categories, fill, sorts, files)
//   TVApplicationDlgChannelChange.cpp  playing a row, typed numbers, channel history
//   TVApplicationDlgView.cpp       video placement, full screen, on-screen text, menus
//   TVApplicationDlgPanel.cpp      the painted panel: painting, button states, tooltips
//   TVApplicationDlgPanelMouse.cpp the panel's mouse input: clicks, hover, volume and seek drags
//   TVApplicationDlgLayout.cpp     size changes, the shaped window, the full-screen panel's slides,
//                                  the busy animation
//   TVApplicationDlgRecording.cpp  recording and time shift: file names, size limits, engines
//   TVApplicationDlgSchedule.cpp   the schedule clock, the scheduled start and power-off, the
//                                  programme guide
//   TVApplicationDlgSettingSheet.cpp  the settings sheet and the Apply of Skovera's pages
//
// Threads: everything runs on the UI thread; the DVB facade's worker builds the graph.
#pragma once

#include "app/ui/BusyAnimWnd.h"
#include "app/ui/ButtonTable.h"
#include "app/ui/DeviceManager.h"
#include "app/ui/MainTimers.h"
#include "app/ui/PanelHitTest.h"
#include "app/ui/PanelSkin.h"
#include "app/ui/PanelText.h"
#include "app/ui/PanelState.h"
#include "app/ui/ResizingDialog.h"
#include "app/ui/ScheduledStart.h"
#include "app/ui/SourceSwitchRules.h"
#include "common/AnalogChannel.h"
#include "common/ChannelRecord.h"
#include "common/DamagedFile.h"
#include "common/DvbTypes.h"
#include "common/FMChannel.h"
#include "common/ScheduleRecord.h"
#include "platform/core/Sync.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTip.h"
#include "tuner/KSDeviceAccess.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPhilipsDVB;
class CVideoWnd;
class CPipWnd;
class CPopVideoWnd;
class CPipFloatWnd;
// Engines of the other sources and the analog teletext graph: the main window holds pointers
// to them, but the program creates none, so they stay null. The time-shift playback
// (IPlayBack) is created by InitTimeShiftPlay.
class CAnalogCapture;
class CFMRadioGraph;
class CFilePlayerGraph;
struct IPlayBack;
struct ITeleCCGraph;

// ---- Identifiers --------------------------------------------------------------------------------

inline constexpr UINT kMainDialogTemplate = 102;
inline constexpr int IDC_CATEGORY_COMBO = 1179;
inline constexpr int IDC_CHANNEL_LIST = 1195;
inline constexpr UINT kBusyAnimationId = 122;
// The window icon (icon resource 128).
inline constexpr UINT kMainIconId = 128;

// Menu commands.
inline constexpr UINT ID_OPEN_CHANNEL_LIST = 32787;
inline constexpr UINT ID_APP_ABOUT_MENU = 32789;
inline constexpr UINT ID_SCAN = 32790;
inline constexpr UINT ID_FULL_SCREEN = 32791;
inline constexpr UINT ID_SETTING = 32792;
inline constexpr UINT ID_PLAY_FILE = 32793;
inline constexpr UINT ID_EDIT_ITEM_LABEL = 32794;
inline constexpr UINT ID_DELETE_FILE = 32795;
inline constexpr UINT ID_SORT_BY_NAME = 32796;
inline constexpr UINT ID_SORT_BY_FREQUENCY = 32814;
inline constexpr UINT ID_SORT_BY_PROVIDER = 32815;
inline constexpr UINT ID_SORT_BY_TSID = 32816;
// The About item of the system menu; system commands 16 to 31 open the box.
inline constexpr UINT IDM_ABOUTBOX = 16;
inline constexpr UINT kLastAboutSysCommand = 31;

// Play states of file playback and time shift.
inline constexpr int kPlayStopped = 0;
inline constexpr int kPlayPlaying = 1;
inline constexpr int kPlayPaused = 2;

// The slots of the channel history (GetListPosition).
enum HistorySlot : int {
    HISTORY_ANALOG_TV = 0,
    HISTORY_DVB_TERRESTRIAL = 1,
    HISTORY_DVB_SATELLITE = 2,
    HISTORY_UNUSED = 3,
    HISTORY_FM = 4,
    kHistorySlots = 5,
};

// One row of the satellite local-oscillator table, in kHz.
struct LofRow {
    std::int32_t highKHz = 0;
    std::int32_t lowKHz = 0;
    std::int32_t switchKHz = 0;
};
// The registry value "SAT Custom LOF" holds five rows (60 bytes); rows 0 to 3 belong to the
// satellites A-D, the last one is not used.
inline constexpr int kLofRowsStored = 5;

// Whether the volume that holds `path` takes files of 4 GB and more (the recording size limits).
bool IsNtfsDrive(const std::string& path);

// The main window's tooltip control.
class CTipCtrl : public CToolTipCtrl {};

class CTVApplicationDlg : public CResizingDialog {
public:
    explicit CTVApplicationDlg(CWnd* parent = nullptr);
    ~CTVApplicationDlg() override;

    // ==== Initialisation and teardown (TVApplicationDlgInit.cpp) ====
    BOOL StartEngines();
    bool InitDVB(DVBSystemType type);
    void DisableScreenSaver();
    void RestoreScreenSaver();
    void OnAbout();
    // Releases the engines, windows and the semaphore and uninitialises COM; runs once, later
    // calls do nothing (WM_ENDSESSION and OnDestroy both call it).
    void TearDown(bool withTeletextAndCompanion);

    // ==== Scan launcher (TVApplicationDlgScan.cpp) ====
    // Menu command 32790 and the panel's scan button: the scan dialog of the current source.
    void OnScan();

    // ==== Analog TV, composite and S-Video (TVApplicationDlgAnalog.cpp) ====
    // Opens and powers the analog tuner, selects its input, reads the country names and the
    // tuner's standard and input type when unknown, and makes sure the analog channel table
    // exists (TV.dat, or one row per channel of the tuner's range). Nothing without analog TV.
    void PrepareAnalogTv(CWnd* videoWindow);
    // SwitchSource's branches (TVApplicationDlgEngines.cpp): DVB, false when the switch ends in
    // the DVB start message of a USB TV box; the steps that leave DVB (the facade deleted on a
    // shared tuner, else halted and hidden unless it records; the DVB teletext closed) and file
    // mode; the common end of every switch.
    bool SwitchToDvb();
    void LeaveDvb();
    // Leaves file mode: the position timer stopped, the file player closed (it is kept).
    void LeaveFileMode();
    void FinishSourceSwitch();
    // SwitchSource's body; SwitchSource itself ends the companion's busy notice.
    void RunSourceSwitch(unsigned source);
    // The companion's busy notice of a source switch (USB TV box): begun at most once per
    // switch, ended at the end of the switch that began it.
    void BeginSwitchBusy();
    void EndSwitchBusy();
    // A recording whose engine the switch to `source` would delete is stopped and finished first.
    void StopRecordingLostBySwitch(unsigned source);
    sourceswitch::SwitchFacts CurrentSwitchFacts() const;
    bool m_bInSourceSwitch = false;
    bool m_bSwitchBusyPosted = false;
    // SwitchSource's branches: composite (1) or S-Video (2), and analog TV.
    void SwitchToAnalogInput(int source);
    void SwitchToAnalogTv();
    // SwitchSource(SOURCE_DVB)'s step for a running analog source: the capture deleted (shared
    // tuner), handed to the POP window (recording) or stopped.
    void LeaveAnalogForDvb();
    // Stops the preview and deletes the capture wrapper, when there is one.
    void DeleteCapture();
    void MuteCapture();
    void SetCaptureVolume(long level);
    // The capture muted and set to the saved country, TV standard (when one is saved) and input
    // type, as a switch to analog TV does before it tunes.
    void MuteAndSetAnalogReception();
    // The capture's channel range as the range of the typed and stepped channel numbers; kept
    // as it was when the capture cannot tell it.
    void TakeCaptureChannelRange();
    // WM_CLOSE to the outside analog teletext viewer, with external teletext, when it is open.
    void CloseAnalogViewer();
    // Composite, S-Video or analog TV is on.
    bool AnalogSourceOn() const;
    // A switch to an analog source whose capture cannot show a picture: told, and DVB again.
    void AbandonAnalogSource();
    // OnScan's analog TV branch.
    void OnScanAnalogTv();
    // Tunes the analog channel of `row` (mute, picture hidden or shrunk while it tunes, audio
    // mode) as the list click and the typed number do; `sendAudio` sends the row's mode.
    void TuneAnalogRow(const AnalogChannelRecord& row, bool keepVideo, bool sendAudio);
    // Refits the analog picture to the window that shows it (the video window, the second
    // picture's window beside DVB, or the analog scan's preview); false when there is none.
    bool ResizeAnalogVideo();
    // The analog half of WM_TV_AUDIO_APPLY; the analog TV channel set again after a DVB reset
    // or retune of a dual-DVB board (when the analog TV picture or recording runs beside it).
    void ApplyTvAudioMode();
    void RetuneAnalogBesideDvb();
    // Dual-DVB board: deletes the DVB engine built for the other system than the list's.
    void DropDvbEngineOfOtherSystem();
    // The scheduled start's analog tuning: the entry's country, standard, input type and
    // channel (silent meanwhile), then its TV audio mode; the sound comes back unless muted.
    // Nothing without an analog capture (a switch that could not build one).
    void TuneScheduledAnalog(const ScheduleRecord& entry);
    // The analog recording and time-shift steps of StartRecording, StopRecording and TimeShift.
    bool StartAnalogTimeShift(const std::filesystem::path& buffer, std::uint64_t limitBytes);
    void StopAnalogTimeShift();
    // The write position of the live recorder (DVB graph or capture), 100-ns units: while
    // time shifting, the length of the buffer written.
    LONGLONG LiveWritePosition();
    // The row of the analog table with `channel`, or null.
    AnalogChannelRecord* FindAnalogRow(int channel);

    // Set by PrepareAnalogTv; cleared when the tuner is released.
    bool m_bAnalogTvPrepared = false;
    // The analog table's channel range (the first and last row's channels, or the tuner's).
    long m_nTvChannelMin = 0;
    long m_nTvChannelMax = 0;
    // The analog scan dialog's preview while it runs (the analog picture shows there).
    HWND m_hScanPreview = nullptr;

    // ==== Settings (TVApplicationDlgSettings.cpp) ====
    // The panel-text path from "AppDir" and the language id (the first step of LoadSettings).
    void LoadPanelTextPath();
    // Reads the settings, then tells of the settings files the registry found damaged.
    void LoadSettings();
    void ReadSettings();
    void SayDamagedSettingsFiles();
    void SaveSettings();
    // The analog channel table: ".\TV.dat" in the data folder fixed at start-up.
    bool LoadTvChannels();
    bool SaveAnalogChannelTable();
    bool m_bAnalogTableLoaded = false;
    std::filesystem::path DataFilePath(const char* name) const;
    // The user's files that could not be read whole: kept as "<name>.damaged" and told once
    // for each content they had.
    DamagedFileNotices m_DamagedFiles{&PanelText};

    // ==== Board identification (TVApplicationDlgBoard.cpp) ====
    int LoadDeviceManager();
    int LoadDeviceManager(const std::filesystem::path& library);
    // OnInitDialog: the first device's tag gives the board kind.
    void IdentifyBoardKind();
    // OnInitDialog: the DVB tuner by its friendly name; false when no known tuner is present.
    bool DetectDvbTuner();
    // OnInitDialog: analog tuner, FM, capture inputs, the chip, the device flags and the quirks.
    void DetectInputsAndCapabilities();
    // A saved source whose engine the program does not have starts in DVB.
    void DemoteSourceWithoutEngine();
    // The capture chip's subsystem id, through the window's device I/O object (opened on the
    // first call and kept for the window's life); 0 when the chip is not open.
    std::uint32_t ReadCaptureChipSubsystemId();
    // Whether the FM radio graph can be built on this board (virtual: tests stand in for the
    // board's FM hardware).
    virtual bool ProbeFmRadio();
    std::string WindowTitle() const;
    int ComputeMinimumWindowHeight() const;

    // ==== Commands (TVApplicationDlgCommands.cpp) ====
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT CmdMute();
    LRESULT CmdStop();
    LRESULT CmdTimeShift();
    LRESULT CmdPlayPause();
    LRESULT CmdSwap();
    LRESULT CmdToEnd();
    void OnTvCommand(int code);
    // Applies `level` to the engine that plays the sound now.
    void ApplyVolume(long level);

    // ==== Notices, messages and the companion (TVApplicationDlgMessages.cpp) ====
    LRESULT OnNotice(int index);
    BOOL PostToRemoteHelper(UINT message, WPARAM wParam, LPARAM lParam);
    void StartRemoteHelper();
    LRESULT CloseSettingSheet();
    void OnEndSessionTeardown();
    // The first steps of a close and of the session's end: the window counts as closing, the
    // screen saver is given back, a recording or time shift is finished properly and the
    // settings are saved when the user wants them kept.
    void FinishBeforeClosing();

    // ==== Channel list (TVApplicationDlgChannelList.cpp) ====
    BOOL FillCategoryCombo();
    void FillChannelList(WPARAM unused = 0, int* result = nullptr);
    void LoadChannelList(const std::string& path);
    void OnOpenChannelList();
    void OnSelchangeCategory();
    void OnRclickChannelList(NMHDR* header, LRESULT* result);
    void OnEndLabelEditList(NMHDR* header, LRESULT* result);
    void OnEditItemLabel();
    void OnDeleteFile();
    void OnSortByName();
    void OnSortByFrequency();
    void OnSortByNetworkProvider();
    void OnSortByTransponderId();
    // The sorts of the list's menu: the DVB channel array in the order of `less`, listed again
    // and saved as the default list; a list of fewer than two channels is left as it is.
    using ChannelOrder = bool (*)(const DVBChannelRecord&, const DVBChannelRecord&);
    void SortChannelList(ChannelOrder less);
    void OnListNotifyIgnore(NMHDR* header, LRESULT* result);
    void FillFileList();
    // Rewrites the list file the channel array came from (after a sort).
    bool SaveDefaultChannelList();
    // Selects, marks, scrolls to and redraws a row of the channel list.
    void SelectListRow(int row);
    int SelectedListRow() const;
    bool IsSatelliteList() const { return m_nDvbSystem == DVB_Satellite; }

    // ==== Channel change (TVApplicationDlgChannelChange.cpp) ====
    void OnClickChannelList(NMHDR* header = nullptr, LRESULT* result = nullptr);
    void OnPlay();
    void DoClickATVChannel(int index, bool keepVideo);
    void CommitChannelNumber();
    void GetListPosition(int* slot, int* entry, int* row) const;
    void RememberChannel();
    void RecallChannel();
    // The record of list row `row` under combo entry `entry`; null when none.
    const DVBChannelRecord* FindChannelRecord(int entry, int row) const;
    void ClearCurrentChannel();

    // ==== Timers (TVApplicationDlgTimers.cpp) ====
    // Arms or kills a timer of the main window, keeping the record IsTimerArmed reads.
    void ArmTimer(UINT id, UINT elapseMs);
    void StopTimer(UINT id);
    bool IsTimerArmed(UINT id) const;

    // ==== Schedules and the programme guide (TVApplicationDlgSchedule.cpp) ====
    // Reads recsche.dat into g_ScheduleList, creating it when it cannot be read.
    void LoadScheduleList();
    // Looks for the next entry of g_ScheduleList (running entries included): true when one is
    // pending; it becomes the current entry.
    bool FindNextSchedule();
    // Closes the settings sheet, switches to the entry's source, tunes its channel and sends the
    // record command.
    void StartSchedule(int index);
    // Sets the status of the current entry, saves the list and tells the companion.
    void SetScheduleStatus(int status);
    // Powers the computer off, after the confirmation, when "SchedulePower" asks for it.
    void PowerOffAfterSchedule();
    // The current entry's index in g_ScheduleList, looked up again when the list changed since
    // it was found; -1 when it is no longer there.
    int CurrentScheduleIndex();
    // Stops the schedule clock and arms it again when an entry is pending; nothing while a
    // scheduled recording runs (its end finds the next entry).
    void RestartScheduleClock();
    // The programme guide (the panel's EPG button).
    void OnEpg();

    // ==== Settings sheet (TVApplicationDlgSettingSheet.cpp) ====
    // Menu command 32792: the settings sheet (the video sheet while an analog picture shows,
    // else the plain one), the schedule clock brought up to date afterwards.
    void OnSetting();
    // WM_TV_APPLY_PAGE from Skovera's pages: kind 0 the Display page (CDisplayPage*), kind 1
    // the Record page (CRecordPage*), handed to the analog capture wrapper; other kinds do
    // nothing. Returns 1.
    LRESULT OnApplyPage(WPARAM kind, LPARAM page);
    // OnSetting's steps: the lists the schedule page offers; the analog channel table made
    // to exist (true when the DVB facade of a shared tuner was deleted for it); the DVB facade
    // made again afterwards, on the window that showed its picture.
    void PrepareScheduleLists();
    bool PrepareAnalogTableForSheet();
    void RecreateDvbFacadeAfterSheet();
    // The colour values of the analog picture that a Cancel of the sheet writes back: those
    // read when the sheet opened, or at the Display page's last Apply.
    struct KeptColour {
        bool read = false;
        LONG value = 0;
        LONG flags = 0;
    };
    std::array<KeptColour, 5> m_KeptColours{};
    void KeepAnalogColours();
    void RestoreAnalogColours();
    // After the Display page rebuilt the preview: the capture's picture back in the window that
    // shows it now (the second window, muted, when it is the second picture).
    void ReownAnalogPictureAfterRebuild();

    // ==== View: video placement, full screen, on-screen text, menus (TVApplicationDlgView.cpp) ====
    void GetVideoRect(RECT* rect) const;
    void GetPopRects(RECT* left, RECT* right) const;
    void ResizeVideo();
    // The time-shift playback's picture fills the video window's client area.
    void FitTimeShiftPicture();
    // The analog teletext graph's picture on the video window's client rectangle.
    void FitTeletextPicture();
    void PlaceVideoWindowAtVideoRect();
    void ShowChannelList(bool show);
    void OnFullScreen();
    void ExitFullScreen();
    HRESULT ShowOsdText(const char* text, bool withBar, bool red);
    HRESULT ClearOsd();
    void UpdateTimeShiftBar(LONGLONG position, LONGLONG duration);
    void BuildMenu();
    BOOL CreateButtonTips();
    void UpdateButtonStates();

    // ==== Panel (TVApplicationDlgPanel.cpp, TVApplicationDlgPanelMouse.cpp) ====
    // Width of `text` in the font selected into `dc`, character by character; 0 for a null one.
    int GetTextWidth(CDC* dc, const char* text) const;
    // Adds the tool(s) of one BTN.dat record with its text.
    void AddButtonTip(const PanelButton& record, const std::string& text);
    // The tooltips as built last (client rectangles and texts).
    const std::vector<ButtonTip>& ButtonTips() const { return m_ButtonTips; }
    // The panel's state as painting and mouse input read it.
    panel::State PanelStateNow() const;
    // The deferred mouse move: volume and seek drags, hover tracking.
    void OnDeferredMouseMove();

    // ==== Layout, shape, full-screen slides, busy animation (TVApplicationDlgLayout.cpp) ====
    void SetShapedRegion();
    // Shaped mode on or off (the window icon of the panel); nothing while maximised.
    void ToggleShapedWindow();
    // The skin's maximise button in shaped mode.
    void ToggleMaximiseByButton();
    // The full-screen panel slides in (true) or out; a slide runs on the UI thread, one step
    // every 30 ms, and stops at the next step once g_bFsSlideAbort is set.
    void StartPanelSlide(bool in);
    bool IsPanelSliding() const { return m_nSlideDirection != 0; }
    // The video (and POP or PIP) windows placed for the current full-screen layout.
    void RefitVideoForFullScreen();
    // Shows the busy animation while the window is busy (start-up, a time shift starting), hides
    // it otherwise.
    void SyncBusyAnimation();
    // Saves and restores the placements of the combo box and the list in full screen.
    void SaveListPlacements();
    void RestoreListPlacements();

    // ==== Recording and time shift (TVApplicationDlgRecording.cpp) ====
    // Records the current source into the working folder (a numbered file, or the schedule's
    // name while m_bScheduledRecording); refused silently in file mode, with PIP or teletext
    // on, while time shifting or recording, and on the DVB list's data category.
    void StartRecording();
    // Stops the recording in the engine that records and gives the picture and sound back.
    void StopRecording();
    // 0 stops time shift; otherwise starts it, or toggles its pause while the buffer plays.
    // Returns false when a start failed (everything is undone and live TV restored).
    bool TimeShift(int start);
    // Creates the capture server's PlayBack object into m_pPlayBack; false (after its box)
    // without a video window or when the class cannot be created.
    bool InitTimeShiftPlay();
    bool HasFreeDiskSpace(const std::string& path) const;

    // ==== FM radio (TVApplicationDlgFm.cpp) ====
    // The FM branch of SwitchSource: the other engines left, the FM graph built and run on
    // m_nFmFrequency (a running FM recording keeps its graph).
    void SwitchToFm();
    // Leaves FM: the category combo enabled again; a recording graph is only muted, otherwise
    // the graph is stopped, torn down and deleted.
    void LeaveFm();
    bool IsFmRecording() const;
    // Tunes the FM graph; false without a graph or when the tuner refuses.
    bool TuneFm(int frequencyHz);
    void SetFmVolume(long level);
    // FMChannels.lst of the data folder into m_FMChannelArray; false when it cannot be opened.
    bool LoadFmChannels();
    void FillFmChannelList();
    void PlayFmRow(int row);
    void OnScanFm();
    // From the recording clock: a writer that gave up ends the recording with the disk notice,
    // and a recording past 0xFFF00000 bytes goes on in the next file.
    void WatchFmRecording();
    void TearDownFm();
    std::vector<FMChannelRecord> m_FMChannelArray;

    // ==== The file source (TVApplicationDlgFile.cpp) ====
    // The file branch of SwitchSource: the other engines left or stood down, the player made on
    // first use (it is kept).
    void SwitchToFile();
    // Plays a row of the file list; row 0 ("Explorer...") shows the working folder.
    void PlayFileRow(int row);
    void SetFileVolume(long level);
    void ToggleFilePause();
    void StopFile();
    // Seeks the file player; returns the position now kept.
    LONGLONG SeekFile(LONGLONG position);
    bool ReadFilePositions(LONGLONG* current, LONGLONG* stop);
    // True when `file` is the file the player has open.
    bool IsPlayedFile(const std::filesystem::path& file) const;
    HRESULT MixFileOsd(HDC dc, const RECT& source, float left, float top, float right, float bottom);
    HRESULT ClearFileOsd();
    void FitFilePlayer();
    // Stops, closes and deletes the player (the window's teardown).
    void CloseFilePlayer();
    // The intro clip ".\title" in the file player; false when it cannot play.
    bool PlayIntroClip();
    void StopIntroClip();

    // ==== Snapshots (TVApplicationDlgSnapshot.cpp) ====
    void Snapshot();
    // The picture on show written as a bitmap file to `programPath`; false when none was written.
    bool CaptureToBitmap(const std::string& programPath);

    // ==== Source engines (TVApplicationDlgEngines.cpp) ====
    void SwitchSource(unsigned source);

    // ==== The second picture (TVApplicationDlgPip.cpp) ====
    // PIP and POP on and off, and between each other; refused while recording or time
    // shifting, with analog teletext on, in file mode and in FM mode.
    void TogglePip();
    void TogglePop();
    bool SecondPictureRefused() const;
    void SecondPictureOn(bool pop);
    void SecondPictureOff(bool pop);
    void PipToPop();
    // The video window framed on the first POP rectangle, the POP window on the second.
    void PlacePopWindows();
    // The window that shows the second picture now: POP, floating PIP or PIP window.
    CWnd* SecondPictureWindow() const;
    // The analog capture's picture (owner, message drain, size) or the DVB picture moved to
    // `window`.
    void PointCaptureAt(CWnd* window);
    void PointDvbAt(CWnd* window);
    // The category combo's "Analog TV" entry of the loaded list.
    int AnalogCategoryEntry() const;

    // ==== Input, audio language, radio toggle and swap (TVApplicationDlgInput.cpp) ====
    void OnSwitchInput();
    void OnAudioLanguage();
    void StepDvbAudioLanguage();
    void StepAnalogAudioMode();
    void OnTvRadio();
    void OnSwap();
    // The DVB list of the terrestrial or the satellite system loaded, with its names and category.
    void SwitchDvbList(bool satellite);
    // The category of the current source selected (Analog TV for analog TV) and the list filled.
    void SelectCategoryForSource();
    // SwitchSource(g_nSource), focus, repaint and the settling pause of the input command.
    void FinishInputSwitch(bool foreground);
    bool m_bPipChipOn = false;

    // ==== Teletext switch (TVApplicationDlgTeletext.cpp) ====
    // The teletext command (the panel's Tx row): DVB teletext in the viewer or the DVB
    // teletext window; analog teletext in the capture server's teletext graph (USB TV box) or
    // the analog viewer; off again for analog teletext.
    void ToggleTeletext();
    // Closes the DVB teletext on show: the viewer's window or the DVB teletext window.
    void CloseDvbTeletext();
    // Clears and releases the analog teletext graph (m_pTeleCCGraph).
    void ReleaseTeleCCGraph();
    // The second-picture chip on or off over I2C (PipChip.h); sets m_bPipChipOn to match.
    void EnablePipChip(bool enable);
    // With PIP on: the analog picture of the pair changes to `source` (a SOURCE_ value) in place.
    void SwitchPipAnalogInput(int source);
    // With PIP on, on a dual-DVB board: the DVB picture changes to m_nDvbSystem in place.
    void SwitchPipDvbSystem();

    // ==== State ====================================================================================

    // Child windows (created by OnInitDialog, deleted at teardown).
    CVideoWnd* m_pVideoWindow = nullptr;
    CPipWnd* m_pPipWindow = nullptr;
    CPopVideoWnd* m_pPopWindow = nullptr;
    CPipFloatWnd* m_pPipFloatWindow = nullptr;
    CListCtrl m_ChannelList;
    CComboBox m_CategoryCombo;

    // Engines.
    CPhilipsDVB* m_pPhilipsDVB = nullptr;
    CAnalogCapture* m_pAnalogCapture = nullptr;
    CFMRadioGraph* m_pFmRadio = nullptr;
    CFilePlayerGraph* m_pFilePlayer = nullptr;
    IPlayBack* m_pPlayBack = nullptr;
    ITeleCCGraph* m_pTeleCCGraph = nullptr;
    bool m_bCaptureCreated = false;
    bool m_bFilePlayerCreated = false;

    // The DVB access semaphore (count 1), taken with a 250 ms wait by InitDVB and the channel change.
    std::unique_ptr<platform::Semaphore> m_hDvbSemaphore;

    // Board.
    DVBSystemType m_nDvbSystem = DVB_Terrestrial;
    bool m_bIndependentRecording = false;
    std::string m_strAnalogCaptureName;
    int m_nScheduleLead[2] = {5, 1};  // seconds before the start, by schedule source type 0 and 1
    NXDevManBinding m_DeviceManager;
    bool m_bDeviceFound = false;
    std::uint32_t m_dwDeviceFlags = 0;
    std::uint32_t m_dwDeviceTag = 0;
    NXDM_DeviceInfo* m_pDeviceInfo = nullptr;
    std::unique_ptr<CKSDeviceAccess> m_pDeviceAccess;

    // Start-up and closing.
    bool m_bDvbListReady = false;
    bool m_bEnginesStarted = false;
    bool m_bClosing = false;
    bool m_bSaveSettingsOnExit = true;
    bool m_bGuideOpen = false;
    bool m_bScanOpen = false;
    bool m_bUiBusy = true;
    bool m_bTornDown = false;
    bool m_nSavedScreenSaver = false;
    std::string m_strDefaultList = "DVB-S.lst";
    // The folder the program's data files (TV.dat, recsche.dat, ...) live in, fixed at start-up.
    std::filesystem::path m_strDataFolder;

    // Settings (registry).
    int m_nLanguage = 1;
    std::string m_strClickedName;
    std::string m_strCurrentName;
    std::string m_strSavedTerrName;
    std::string m_strSavedSatName;
    std::string m_strSavedCategoryName;
    int m_nSatPosition = 0;
    LofRow m_LofTable[kLofRowsStored] = {};
    long m_nVolume = 0;
    float m_fVolumeFraction = 1.0f;
    int m_nFmFrequency = 0;
    int m_nBandwidth = 8;
    int m_nCategory = 0;
    int m_nTerrCategory = 0;
    int m_nSatCategory = 0;
    int m_nTvStandard2 = 0;
    int m_nScanListPosT = -1;
    int m_nScanListPosS = -1;
    bool m_bMute = false;
    bool m_bStartMuted = false;
    DWORD m_dwFileSplitSizeKB = 0xA0000;
    bool m_bFileSplit = false;
    bool m_bOnTop = false;
    int m_nPictureFormat = 0;
    int m_nAVSVStandard = 32;

    // List modes.
    bool m_bFileMode = false;
    bool m_bFmMode = false;
    bool m_bDvbOn = false;
    bool m_bDvbSatellite = false;
    bool m_bCompositeOn = false;
    bool m_bSVideoOn = false;
    bool m_bRadioToggle = false;
    bool m_bListFilled = false;
    std::string m_strWorkPrefix;

    // The channels.
    std::vector<DVBChannelRecord> m_DVBChannelArray;
    AnalogChannelTableHeader m_AnalogTableHeader;
    std::vector<AnalogChannelRecord> m_AnalogChannels;

    // The current DVB channel (written by the channel change and the scheduled start; the scan
    // worker writes them too).
    TuningParams m_TuningParams;
    int m_nCurTsid = 0;
    int m_nCurSid = 0;
    int m_nCurFrequency = 0;
    int m_nCurSatellite = -1;
    int m_nScrambled = 0;
    int m_nTeletextPid = 0;
    int m_nDataPid = 0;
    int m_nAc3Pid = 0;
    int m_bAc3Active = 0;
    int m_nVideoPid = 0;
    int m_nAudioPid = 0;
    bool m_bRetunePending = false;
    bool m_bRadioService = false;

    // Typed numbers and the channel history.
    int m_nTypedNumber = 0;
    bool m_bNumberPending = false;
    struct HistoryPair {
        int entry = -1;
        int row = -1;
        bool operator==(const HistoryPair&) const = default;
    };
    struct HistorySlotState {
        HistoryPair current;
        HistoryPair previous;
    };
    std::array<HistorySlotState, kHistorySlots> m_History{};
    bool m_bRecalling = false;

    // Playback, recording and time shift.
    int m_nPlayState = kPlayStopped;
    LONGLONG m_llPosition = 0;
    LONGLONG m_llDuration = 0;
    bool m_bTimeShiftPlaying = false;
    // The capture graph's position when the analog time-shift buffer was started.
    LONGLONG m_llAnalogTimeShiftStart = 0;
    // Whether the list was shown when the time shift started (a failed time shift shows it
    // again), and whether a start is the restart at the buffer's size limit.
    bool m_bListShownBeforeTimeShift = false;
    bool m_bTimeShiftRestart = false;
    int m_nRecordSource = 0;
    std::int64_t m_tRecordStart = 0;
    // The file the running recording writes (FM: without the extension its graph adds) and
    // whether it records without the video branch, as StopRecording must tell the engine.
    std::filesystem::path m_strRecordFile;
    bool m_bRecordAudioOnly = false;
    std::string m_strTimeText;
    int m_nSeekPos = 0;
    int m_nSeekLength = 0;
    int m_nDragEvents = 0;

    // Timers.
    int m_nTimerTicks = 0;
    int m_nGraphWaitTicks = 0;
    int m_nSignalReadings = 0;
    int m_nGoodReadings = 0;
    int m_nSignalLevel = 0;
    bool m_bWaitFirstTune = false;
    // The schedule clock: the current entry (the one found last) by index, with a copy of it and
    // the list's revision at that time, so that it can be found again after the list changed.
    int m_nScheduleIndex = -1;
    ScheduleRecord m_CurrentSchedule;
    std::uint64_t m_nScheduleRevision = 0;
    std::int64_t m_tNextStart = 0;
    std::int64_t m_tNextEnd = 0;
    std::int64_t m_tSavedEnd = 0;
    std::int64_t m_tRunEnd = 0;
    bool m_bSchedulePending = false;
    bool m_bScheduledRecording = false;
    // The user stopped the current entry's recording; the clock moves on once its time is over.
    bool m_bScheduleStoppedByHand = false;
    // The running entry's record command reached StartRecording (the command gate admitted it),
    // and its recording ran.
    bool m_bScheduleRecordAdmitted = false;
    bool m_bScheduleRecordingRan = false;
    // The engines the scheduled start switches and tunes besides the DVB graph (tests put
    // others in), and the confirmation before a power-off (the countdown dialog by default).
    MainWindowSourceEngines m_DefaultSourceEngines{*this};
    IScheduledSourceEngines* m_pSourceEngines = &m_DefaultSourceEngines;
    std::function<bool()> m_ConfirmPowerOff;
    // Full-screen auto-hide.
    int m_nIdleTicks = 0;
    int m_nCursorHideCountdown = -1;
    POINT m_ptLastCursor;
    POINT m_ptIdleCursor;
    bool m_bFsFirstTick = false;
    bool m_bFsPanelPainted = false;
    WINDOWPLACEMENT m_SavedPlacement;

    // On-screen text and panel.
    std::string m_strOsdText;  // the text shown last (empty once cleared)
    // The engine that holds the on-screen bitmap (the one ClearOsd clears).
    enum class OsdEngine { None, TimeShift, FilePlayer, Dvb, AnalogCapture };
    OsdEngine m_OsdEngine = OsdEngine::None;
    const void* m_pOsdEngineObject = nullptr;
    bool m_bButtonEnabled[9] = {true, true, true, true, true, true, true, true, true};

    // The painted panel; m_bPaintSuspended is set while OnApplyPage runs (nothing is painted).
    bool m_bPaintSuspended = false;
    bool m_bSkipVideoRefit = false;
    bool m_bFirstPaintPending = true;
    std::array<bool, panel::kHoverButtons> m_bHover{};
    // Column labels measured once: AV in, Scan, PIP, Play and Swap (x -1 until measured).
    std::array<std::string, panel::kRowKinds> m_strCachedLabel;
    std::array<int, panel::kRowKinds> m_nCachedLabelX{};
    bool m_bLabelsCached = false;
    // Mouse input.
    CPoint m_ptLastMouse;
    UINT m_nLastMouseFlags = 0;
    bool m_bMoveTimerArmed = false;
    bool m_bVolumeDrag = false;
    bool m_bSeekDrag = false;
    bool m_bSeekDragStarted = false;
    CRect m_rcLastHover;
    // BTN.dat's record count, and the tools built from it.
    std::uint32_t m_nButtonCount = 0;
    std::vector<ButtonTip> m_ButtonTips;
    // Layout.
    bool m_bMaximized = false;
    bool m_bMaximizedByButton = false;
    bool m_bPopLayout = false;
    CRgn m_ShapedRegion;
    WINDOWPLACEMENT m_ComboPlacement;
    WINDOWPLACEMENT m_ListPlacement;
    bool m_bListPlacementsSaved = false;
    // The running slide: +1 in, -1 out, 0 none; its step 1..20; its skin.
    int m_nSlideDirection = 0;
    int m_nSlideStep = 0;
    std::unique_ptr<PanelSkin> m_pSlideSkin;

    // The settings sheet while it is open (set by the sheet's owner code, null otherwise).
    CWnd* m_pSettingSheet = nullptr;

    // Menus, tooltips, brush.
    CMenu m_FileListMenu;
    CMenu m_SortMenu;
    CMenu m_MainMenu;
    CTipCtrl m_TipCtrl;
    CBrush m_BlackBrush;
    HICON m_hIcon = nullptr;
    // The busy animation, created hidden over the video rectangle by StartEngines.
    CBusyAnimWnd m_BusyAnim;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnEndSession(BOOL ending) override;
    BOOL OnDeviceChange(UINT event, DWORD_PTR data) override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnMove(int x, int y) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

private:
    // OnInitDialog's steps.
    void CreateVideoWindows();
    void BuildPopupMenus();
    void PlaceListControls();
    void StoreWindowTitle();
    void LoadDefaultChannelList();

    // WM_TV_ handlers.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
    void OnDvbReset();
    void OnPipMove();
    void OnPipResize();
    void OnDvbVideoRefresh();
    void OnVideoRelayout();
    void OnDvbStart();
    // Waits (blocking) until a new facade's graph is built, at most a minute.
    void WaitForDvbGraph();
    void OnPipDetach();
    void OnTvAudioApply();
    void OnRestartSystem();
    void OnPipAttach();
    void OnTimeShiftSize();

    // Command handlers.
    void OnVolumeStep(bool up);
    void OnMuteCommand();
    void OnStepChannel(bool next);
    void OnDigit(int digit);
    void OnStopCommand();
    void OnPlayPauseCommand();
    void OnSeekCommand(int code);
    void OnTimeShiftCommand();
    void OnPipPopCommand();
    void OnSourceDvbCommand();

    // Channel change.
    void PlayDvbRecord(const DVBChannelRecord& record, int entry);
    void FollowTeletext();
    bool AcquireDvbSemaphore();
    void ReleaseDvbSemaphore();
    void SwitchAudioChain(const DVBChannelRecord& record);

    // Timer ticks.
    void OnStartupTick();
    void StartupPlayDvb();
    void StartupPlayOtherSource();
    void OnSignalMonitorTick();
    void OnScheduleTick();
    // Whether the scheduled start may go ahead now: no dialog, scan, guide or box is up apart
    // from the settings sheet, which the start closes itself.
    bool ScheduledStartAllowed();
    void StartScheduleEntry(const ScheduleRecord& entry);
    // False when the tuning could not be done now (the DVB access semaphore was busy).
    bool StartScheduledDvb(const ScheduleRecord& entry, int kind);
    // False when analog TV could not be switched to: nothing is recorded for the entry.
    bool StartScheduledAnalog(const ScheduleRecord& entry);
    void StartScheduledFm(const ScheduleRecord& entry);
    void OnDiskSpaceTick();
    void OnRecordClockTick();
    void OnPlaybackPositionTick();
    void OnTimeShiftPositionTick();
    void OnTimeShiftStartTick();
    void OnAutoHideTick();
    void ProbeForBlackPixels();

    // Recording and time shift.
    std::optional<std::filesystem::path> RecordingFileName();
    std::uint64_t RecordingLimitBytes();
    bool StartDvbRecording(const std::filesystem::path& file, std::uint64_t limitBytes);
    bool StartAnalogRecording(const std::filesystem::path& file, std::uint64_t limitBytes);
    bool StartFmRecording(const std::filesystem::path& file);
    void StopDvbRecording();
    void StopAnalogRecording();
    void StopFmRecording();
    void ShowRecordingFailure(const char* text);
    // Why the working folder takes no new files, as the user can act on it; empty when it does.
    std::string WorkFolderProblem() const;
    // The box of an engine's failed start, followed by WorkFolderProblem when there is one.
    void ShowEngineFailure(const char* text);
    // After an engine that said its own failure (or none): the box of WorkFolderProblem, if any.
    void SayWorkFolderProblem();
    bool StartTimeShift();
    void StopTimeShift();
    // Every failure of a time shift ends here: the buffer and the playback stopped, the
    // time-shift timers killed, the list and the picture back where they were before it started.
    void AbandonTimeShift();
    // Opens the grown buffer in the playback object and plays it from the live edge; false
    // (after a box) when it does not play.
    bool StartTimeShiftPlayback(const std::filesystem::path& buffer);
    void ToggleTimeShiftPause();
    void ReleasePlayBack();
    // WM_RC_DEVICE_BUSY to the companion on a USB TV box while it shows an analog source.
    void PostDeviceBusy(bool begin);
    int SelectedCategoryEntry() const;
    // The entry whose recording runs or is being started (null when the recording is not a
    // scheduled one).
    const ScheduleRecord* ScheduledEntry() const;

    // Panel actions (TVApplicationDlgPanelMouse.cpp).
    void DoPanelClick(const panel::Click& click, CPoint point);
    void SeekByClick(int x);
    void SeekDragStep(int x, bool final);
    void SetVolumeFromPanel(int x, bool clearMute);
    void StepFmFrequency(int stepHz);
    void ToggleChannelListFromPanel();
    void ClickSourceRow(panel::Row row);
    // The time-shift buffer's end (the live recorder's write position), 0 when unknown.
    LONGLONG TimeShiftEnd();
    // The seek bar's rectangle in client coordinates.
    CRect SeekBarRect() const;
    // Layout (TVApplicationDlgLayout.cpp).
    void OnPanelSlideTick();
    void DrawPanelSlideStep();
    void FinishPanelSlide();
    void RepaintFrameAroundVideo();
    // Erases what a size change from `oldWidth` x `oldHeight` uncovered: the picture's old place
    // (`oldVideo`) and the old right and bottom edges the window grew past.
    void RepaintUncovered(int oldWidth, int oldHeight, const CRect& oldVideo);

    std::map<UINT, UINT> m_ArmedTimers;
    bool m_bComInitialized = false;
};
