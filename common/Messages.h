// The window messages of the main window and of the remote-control companion, the
// command codes carried by WM_TV_COMMAND, the notice indices and the source ids.
#pragma once

#include "platform/core/WinTypes.h"

// ---- Main window messages ------------------------------------------------------
constexpr UINT WM_TV_COMMAND = 0x481;
constexpr UINT WM_TV_DVB_RESET = 0x491;
constexpr UINT WM_TV_NOTICE = 0x496;
constexpr UINT WM_TV_FULLSCREEN = 0x497;
constexpr UINT WM_TV_PIP_MOVE = 0x498;
constexpr UINT WM_TV_PIP_RESIZE = 0x4A0;
constexpr UINT WM_TV_DVB_VIDEO_REFRESH = 0x4A1;
constexpr UINT WM_TV_VIDEO_RELAYOUT = 0x4A2;
constexpr UINT WM_TV_DVB_START = 0x4A3;
constexpr UINT WM_TV_PIP_DETACH = 0x4A4;
constexpr UINT WM_TV_AUDIO_APPLY = 0x4A5;
constexpr UINT WM_TV_RESTART_SYSTEM = 0x4A7;
constexpr UINT WM_TV_PIP_ATTACH = 0x4A8;
constexpr UINT WM_TV_APPLY_PAGE = 0x4FF;
constexpr UINT WM_TV_TIMESHIFT_SIZE = 0x8027;

// The editable list control's requests to its parent.
constexpr UINT WM_LISTCELL_GETITEMS = 0x83FC;
constexpr UINT WM_LISTCELL_CHANGED = 0x83FD;
// The playback graph's event message, WM_PLAYBACK_GRAPHNOTIFY, is declared with IPlayBack
// (capture/NXCapture.h).

// ---- Messages to the remote-control companion -----------------------------------
constexpr UINT WM_RC_SCHEDULE_CHANGED = 0x482;
constexpr UINT WM_RC_APP_CLOSING = 0x483;
constexpr UINT WM_RC_APP_STARTED = 0x484;
constexpr UINT WM_RC_DEVICE_BUSY = 0x485;

// The companion's window title.
inline constexpr const char* kRemoteControlTitle = "Remote Control";

// ---- Command codes (lParam of WM_TV_COMMAND) -------------------------------------
enum TvCommand : int {
    TVCMD_EXIT = 0x00,
    TVCMD_FULLSCREEN = 0x01,
    TVCMD_TV_RADIO = 0x02,
    TVCMD_DIGIT_1 = 0x03,
    TVCMD_DIGIT_2 = 0x04,
    TVCMD_DIGIT_3 = 0x05,
    TVCMD_RECALL = 0x06,
    TVCMD_DIGIT_4 = 0x07,
    TVCMD_DIGIT_5 = 0x08,
    TVCMD_DIGIT_6 = 0x09,
    TVCMD_PLAY_PAUSE = 0x0a,
    TVCMD_DIGIT_7 = 0x0b,
    TVCMD_DIGIT_8 = 0x0c,
    TVCMD_DIGIT_9 = 0x0d,
    TVCMD_TO_END = 0x0e,
    TVCMD_DIGIT_0 = 0x0f,
    TVCMD_MUTE = 0x10,
    TVCMD_STOP = 0x11,
    TVCMD_NEXT_CHANNEL = 0x12,
    TVCMD_PREV_CHANNEL = 0x13,
    TVCMD_VOLUME_UP = 0x14,
    TVCMD_SNAPSHOT = 0x15,
    TVCMD_TO_START = 0x16,
    TVCMD_VOLUME_DOWN = 0x17,
    TVCMD_SWITCH_INPUT = 0x18,
    TVCMD_REWIND = 0x19,
    TVCMD_PIP_POP = 0x1a,
    TVCMD_AUDIO_LANGUAGE = 0x1b,
    TVCMD_TIMESHIFT = 0x1c,
    TVCMD_ENTER = 0x1d,
    TVCMD_RECORD = 0x1e,
    TVCMD_FORWARD = 0x1f,
    TVCMD_SWAP = 0x90,
    TVCMD_SOURCE_DVB = 0x91,
};

// ---- Notices (lParam of WM_TV_NOTICE) ---------------------------------------------
enum Notice : int {
    NOTICE_DISK_SPACE = 0,
    NOTICE_SIGNAL_UNLOCKED = 1,
    NOTICE_SIGNAL_QUALITY = 2,
    NOTICE_SUSPEND_DENIED = 3,
    NOTICE_INIT_FAILED = 4,
    NOTICE_NO_TUNER = 5,
    NOTICE_DIRECTX = 6,
    NOTICE_NO_CARD_CLOSE = 7,
    NOTICE_ENCODER = 8,
    NOTICE_LIST_VERSION = 9,
    NOTICE_STOP_RECORDING = 10,
    NOTICE_STOP_TIMESHIFT = 11,
};

// ---- Sources (also kept in the registry as "Source") -------------------------------
enum Source : int {
    SOURCE_DVB = 0,
    SOURCE_COMPOSITE = 1,
    SOURCE_SVIDEO = 2,
    SOURCE_FILE = 3,
    SOURCE_ANALOG_TV = 4,
    SOURCE_FM = 5,
};
