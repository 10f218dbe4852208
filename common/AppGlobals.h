// Program-wide state of the main program: the board kind and capability flags worked
// out at start-up, the current source and the recording state, and the handles of the
// main windows. Written on the UI thread (the board flags only during start-up), read
// by every subsystem of the program.
#pragma once

#include "common/DvbTypes.h"
#include "platform/core/WinTypes.h"

// ---- Board kind and capabilities ---------------------------------------------------
extern int g_nBoardKind;
extern DVBSystemType g_nDvbSystem;
extern bool g_bDualDvbBoard;
extern bool g_bHybridTuner;
extern bool g_bUsbTvBox;
extern bool g_bMiniUsbBox;
extern bool g_bUsbDvbFrontEnd;
extern bool g_bNoAnalogTv;
extern bool g_bNoFm;
extern bool g_bNoComposite;
extern bool g_bNoSVideo;
extern bool g_bRemotePowerBoard;
extern bool g_bPipAvailable;
extern bool g_bPipChip;
extern bool g_bNoChipAccess;
extern bool g_bBdaAnalogTuner;
extern bool g_bTvFormatByChannel;
extern bool g_bSlowTuner;
extern bool g_bDeferredStart;
extern bool g_bIntroClip;
extern bool g_bWow64;

// ---- Running state ---------------------------------------------------------------
extern int g_nSource;          // a Source value
extern bool g_bRecording;
extern bool g_bTimeShift;
extern bool g_bClosing;
extern bool g_bFullScreen;
extern bool g_bFsPanelShown;
extern bool g_bARMode;
extern bool g_bPipOn;
extern bool g_bPopOn;
extern bool g_bPipFloating;
extern bool g_bAnalogTvOn;
extern bool g_bTeleCCOn;
extern bool g_bExternalDvbTeletext;  // starts on (see AppGlobals.cpp); nothing in the program changes it
extern int g_nTvChannel;
extern int g_nCountryCode;
extern int g_nInputType;
extern int g_nTvAudioMode;
extern int g_bTvAudioAuto;
extern int g_nTvStandard;
extern int g_nFmFrequency;
extern int g_nMinWindowHeight;
extern char g_szWorkDir[260];

// ---- Window handles of the main program ------------------------------------------
extern HWND g_hMainWnd;
extern HWND g_hVideoWnd;
extern HWND g_hPipWnd;
extern HWND g_hPopWnd;
extern HWND g_hPipFloatWnd;

// Start values, for a main window that starts after another one ended in the same process.
// The board kind and capability flags (not g_bWow64, a fact of the PC): a generic board.
void ResetBoardDescription();
// The running state and the window handles: nothing on, nothing recording, no windows.
// g_bExternalDvbTeletext is configuration and keeps its value.
void ResetRunningState();
