// VVideoSet: the analog capture and tuner settings that Skovera's property sheet and the main
// program's analog dialogs reach through one abstract interface. The main program's analog
// capture wrapper implements it and lends it to the sheet.
//
// Contract:
// - 21 operations in the slot order below, each returning an HRESULT (judged by its sign).
// - No reference counting and no deletion through this interface: whoever is given a
//   VVideoSet* borrows it for its own lifetime and never frees it. A null VVideoSet* means
//   "no analog capture": the sheet's pages then call nothing and leave the controls that
//   need it disabled.
// - Text results come as BSTRs that the caller frees with SysFreeString; [in] strings stay
//   the caller's.
// - UI thread, except that the analog TV scan's worker calls the tuner slots (8 to 20) while
//   the UI thread leaves the object alone.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WinTypes.h"
#include "tuner/TunerTypes.h"

// Picture properties of slots 0 to 2.
enum VideoSetColorProperty : LONG {
    kColorBrightness = 0,
    kColorContrast = 1,
    kColorHue = 2,
    kColorSaturation = 3,
    kColorSharpness = 4,
};
inline constexpr int kColorPropertyCount = 5;

// The flags value SetColor is given by the pages: the property is set by hand.
inline constexpr LONG kColorFlagsManual = 2;

// GetColorRange's result for a property the capture source does not have (ERROR_NOT_FOUND
// as an HRESULT).
inline constexpr HRESULT kVideoSetNotSupported = MakeHresult(0x80070490);

struct VVideoSet {
    // ---- Capture (slots 0 to 7): the display and record pages ----
    // 0: range of a picture property (VideoSetColorProperty).
    virtual HRESULT GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) = 0;
    // 1: sets a picture property.
    virtual HRESULT SetColor(LONG property, LONG value, LONG flags) = 0;
    // 2: current value of a picture property.
    virtual HRESULT GetColor(LONG property, LONG* value, LONG* flags) = 0;
    // 3: number of capture data formats (and the size of their description).
    virtual HRESULT GetNumberOfcapabilitied(int* count, int* size) = 0;
    // 4: name of data format `index` (such as "RGB24"); a new BSTR.
    virtual HRESULT GetVideoType(int index, BSTR* name) = 0;
    // 5: name of system video compressor `index` (a new BSTR) and whether it has a
    //    configuration page.
    virtual HRESULT GetCompressName(int index, BSTR* name, int* hasPropertyPage) = 0;
    // 6: number of system video compressors.
    virtual HRESULT GetCompressCount(LONG* count) = 0;
    // 7: shows the configuration page of the named compressor, owned by `owner`.
    virtual HRESULT SetCompressorConfig(HWND owner, const char* name) = 0;

    // ---- Tuner (slots 8 to 20): the main program's analog dialogs ----
    // 8: name of tuner country `index`; a new BSTR.
    virtual HRESULT GetCountryName(BSTR* name, int index) = 0;
    // 9: number of tuner countries.
    virtual HRESULT GetNoOfCountry(LONG* count) = 0;
    // 10: channel range of the current country and mode.
    virtual HRESULT ChannelMinMax(LONG* min, LONG* max) = 0;
    // 11, 12: the country.
    virtual HRESULT get_CountryCode(LONG* code) = 0;
    virtual HRESULT put_CountryCode(LONG code) = 0;
    // 13, 14: tuner mode (TV or FM).
    virtual HRESULT get_Mode(LONG* mode) = 0;
    virtual HRESULT put_Mode(LONG mode) = 0;
    // 15, 16: tuner input (cable or air).
    virtual HRESULT get_InputType(LONG* type) = 0;
    virtual HRESULT put_InputType(LONG type) = 0;
    // 17, 18: the channel; put_Channel tunes it.
    virtual HRESULT get_Channel(LONG* channel) = 0;
    virtual HRESULT put_Channel(LONG channel) = 0;
    // 19: sets the analog video standard.
    virtual HRESULT SetVideoStandard(TVStandard standard) = 0;
    // 20: current analog video standard.
    virtual HRESULT GetTVStandard(LONG* standard) = 0;

protected:
    // Not deleted through the interface: the implementer owns its object.
    ~VVideoSet() = default;
};
