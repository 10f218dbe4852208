/*
 * Defines the program-wide variables and the two functions that put them back to their start
 * values. Code shares state through these variables directly; nothing here locks them or signals a
 * change. Apart from g_bWow64 and g_bExternalDvbTeletext, a start value is applied in two places,
 * the definition and a reset function, so both have to change together.
 */
#include "common/AppGlobals.h"

#include <cstdlib>
#include <string_view>

namespace {
// Shared by the definitions and ResetRunningState, so a later main window starts with the same
// values as the first.
constexpr int kStartTvChannel = 2;
constexpr int kNoInputType = -1;
constexpr int kStartMinWindowHeight = 530;
}  // namespace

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
    // Runs once, during static initialisation, so a later change of the environment has no effect.
    // The null test comes first because a string_view must not be built from a null pointer. The
    // match is exact: unset or "Internal" gives true, "internal" gives false.
    const char* choice = std::getenv("PRAVIX_DVB_TELETEXT");
    return !(choice && std::string_view(choice) == "internal");
}();
int g_nTvChannel = kStartTvChannel;
int g_nCountryCode = 0;
int g_nInputType = kNoInputType;
int g_nTvAudioMode = 0;
int g_bTvAudioAuto = 1;
int g_nTvStandard = 0;
int g_nFmFrequency = 0;
int g_nMinWindowHeight = kStartMinWindowHeight;
char g_szWorkDir[260] = {};

HWND g_hMainWnd = nullptr;
HWND g_hVideoWnd = nullptr;
HWND g_hPipWnd = nullptr;
HWND g_hPopWnd = nullptr;
HWND g_hPipFloatWnd = nullptr;

void ResetBoardDescription()
{
    g_nBoardKind = 0;
    g_nDvbSystem = DVB_Terrestrial;
    g_bDualDvbBoard = false;
    g_bHybridTuner = false;
    g_bUsbTvBox = false;
    g_bMiniUsbBox = false;
    g_bUsbDvbFrontEnd = false;
    g_bNoAnalogTv = false;
    g_bNoFm = false;
    g_bNoComposite = false;
    g_bNoSVideo = false;
    g_bRemotePowerBoard = false;
    // The one flag of this group that starts true, so zeroing the whole group would not be
    // equivalent.
    g_bPipAvailable = true;
    g_bPipChip = false;
    g_bNoChipAccess = false;
    g_bBdaAnalogTuner = false;
    g_bTvFormatByChannel = false;
    g_bSlowTuner = false;
    g_bDeferredStart = false;
    g_bIntroClip = false;
}

void ResetRunningState()
{
    g_nSource = 0;
    g_bRecording = false;
    g_bTimeShift = false;
    g_bClosing = false;
    g_bFullScreen = false;
    g_bFsPanelShown = false;
    g_bARMode = true;
    g_bPipOn = false;
    g_bPopOn = false;
    g_bPipFloating = false;
    g_bAnalogTvOn = false;
    g_bTeleCCOn = false;
    g_nTvChannel = kStartTvChannel;
    g_nCountryCode = 0;
    g_nInputType = kNoInputType;
    g_nTvAudioMode = 0;
    g_bTvAudioAuto = 1;
    g_nTvStandard = 0;
    g_nFmFrequency = 0;
    g_nMinWindowHeight = kStartMinWindowHeight;
    // Ending the string at its first byte is enough to make it empty; the older characters stay
    // behind the terminator.
    g_szWorkDir[0] = '\0';
    // Only forgets the handles; no window is destroyed here.
    g_hMainWnd = nullptr;
    g_hVideoWnd = nullptr;
    g_hPipWnd = nullptr;
    g_hPopWnd = nullptr;
    g_hPipFloatWnd = nullptr;
}
