#include "common/AppGlobals.h"

#include <cstdlib>
#include <string_view>

int g_nBoardKind = 0;
DVBSystemType g_nDvbSystem = DVB_Terrestrial;
bool g_bDualDvbBoard = false;
bool g_bHybridTuner = false;
bool g_bUsbTvBox = false;
bool g_bMiniUsbBox = false;
bool g_bUsbDvbFrontEnd = false;
bool g_bNoAnalogTv = false;
bool g_bNoFm = false;
bool g_bNoComposite = false;
bool g_bNoSVideo = false;
bool g_bRemotePowerBoard = false;
bool g_bPipAvailable = true;
bool g_bPipChip = false;
bool g_bNoChipAccess = false;
bool g_bBdaAnalogTuner = false;
bool g_bTvFormatByChannel = false;
bool g_bSlowTuner = false;
bool g_bDeferredStart = false;
bool g_bIntroClip = false;
bool g_bWow64 = false;

int g_nSource = 0;
bool g_bRecording = false;
bool g_bTimeShift = false;
bool g_bClosing = false;
bool g_bFullScreen = false;
bool g_bFsPanelShown = false;
bool g_bARMode = true;
bool g_bPipOn = false;
bool g_bPopOn = false;
bool g_bPipFloating = false;
bool g_bAnalogTvOn = false;
bool g_bTeleCCOn = false;
// The program sets no other value. PRAVIX_DVB_TELETEXT=internal chooses the alternative
// configuration (the DVB teletext window) for a whole run.
bool g_bExternalDvbTeletext = [] {
    const char* choice = std::getenv("PRAVIX_DVB_TELETEXT");
    return !(choice && std::string_view(choice) == "internal");
}();
int g_nTvChannel = 2;
int g_nCountryCode = 0;
int g_nInputType = -1;
int g_nTvAudioMode = 0;
int g_bTvAudioAuto = 1;
int g_nTvStandard = 0;
int g_nFmFrequency = 0;
int g_nMinWindowHeight = 530;
char g_szWorkDir[260] = {};

HWND g_hMainWnd = nullptr;
HWND g_hVideoWnd = nullptr;
HWND g_hPipWnd = nullptr;
HWND g_hPopWnd = nullptr;
HWND g_hPipFloatWnd = nullptr;
