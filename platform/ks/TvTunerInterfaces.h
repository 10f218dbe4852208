// The interfaces of the analog TV tuner and TV audio device filters: IAMTVTuner (mode,
// channel, country, signal), the tuner property set through IKsPropertySet (KsPropertySet.h),
// and IAMTVAudio (the TV sound mode).
#pragma once

#include "platform/com/Com.h"
#include "platform/dshow/KsPropertySet.h"

// ---- Tuner modes and signal --------------------------------------------------------------

enum AMTunerModeType : LONG {
    AMTUNER_MODE_DEFAULT = 0,
    AMTUNER_MODE_TV = 1,
    AMTUNER_MODE_FM_RADIO = 2,
};

enum AMTunerSignalStrength : LONG {
    AMTUNER_HASNOSIGNALSTRENGTH = -1,
    AMTUNER_NOSIGNAL = 0,
    AMTUNER_SIGNALPRESENT = 1,
};

// ---- TV sound modes ------------------------------------------------------------------------

enum TVAudioMode : LONG {
    AMTVAUDIO_MODE_MONO = 0x1,
    AMTVAUDIO_MODE_STEREO = 0x2,
    AMTVAUDIO_MODE_LANG_A = 0x10,
    AMTVAUDIO_MODE_LANG_B = 0x20,
    AMTVAUDIO_MODE_LANG_C = 0x40,
};

// ---- The tuner property set -----------------------------------------------------------------

inline constexpr GUID PROPSETID_TUNER = MakeGuid("3CF38566-EDF4-44BA-A11A-916CAE6B46B0");

// Properties of PROPSETID_TUNER and the layout of their data blocks (the driver reads and
// writes only the words named; the rest is zero).
constexpr DWORD KSPROPERTY_TUNER_STANDARD = 3;   // Set; >= 28 bytes: the standard number at 24
constexpr DWORD KSPROPERTY_TUNER_FREQUENCY = 4;  // Set; >= 28 bytes: the frequency in Hz at 24
constexpr DWORD KSPROPERTY_TUNER_STATUS = 6;     // Get; >= 40 bytes: frequency at 24, PLL offset at 28
                                                 //   (0 while locked), signal strength 0..100 at 32
constexpr DWORD kTunerStandardBlockBytes = 32;
constexpr DWORD kTunerFrequencyBlockBytes = 56;
constexpr DWORD kTunerStatusBlockBytes = 40;
constexpr DWORD kTunerBlockValueOffset = 24;
constexpr DWORD kTunerStatusPllOffset = 28;
constexpr DWORD kTunerStatusStrengthOffset = 32;

// The TV tuner filter's control. Country codes are international dialling codes.
struct IAMTVTuner : IUnknown {
    COM_INTERFACE(IAMTVTuner, IUnknown, "44827C79-6E4C-4E3C-8C5D-711281C74429");
    // In FM radio mode the channel is the frequency in Hz; the TV mode's channels are tuned
    // through the tuner property set instead (E_NOTIMPL here).
    virtual HRESULT put_Channel(LONG channel, LONG videoSubChannel, LONG audioSubChannel) = 0;
    virtual HRESULT get_Channel(LONG* channel, LONG* videoSubChannel, LONG* audioSubChannel) = 0;
    virtual HRESULT put_CountryCode(LONG countryCode) = 0;
    virtual HRESULT get_CountryCode(LONG* countryCode) = 0;
    // AMTUNER_SIGNALPRESENT while the tuned channel or station is received, else AMTUNER_NOSIGNAL.
    virtual HRESULT SignalPresent(LONG* strength) = 0;
    virtual HRESULT put_Mode(AMTunerModeType mode) = 0;
    virtual HRESULT get_Mode(AMTunerModeType* mode) = 0;
    // A set of AMTunerModeType bits.
    virtual HRESULT GetAvailableModes(LONG* modes) = 0;
};

// The TV audio filter's control: one of the TVAudioMode values.
struct IAMTVAudio : IUnknown {
    COM_INTERFACE(IAMTVAudio, IUnknown, "249D5E37-B651-462A-8F60-AFC46493F3F0");
    virtual HRESULT GetAvailableTVAudioModes(LONG* modes) = 0;
    virtual HRESULT get_TVAudioMode(LONG* mode) = 0;
    virtual HRESULT put_TVAudioMode(LONG mode) = 0;
};

inline constexpr const IID& IID_IAMTVTuner = IAMTVTuner::kIid;
inline constexpr const IID& IID_IAMTVAudio = IAMTVAudio::kIid;
