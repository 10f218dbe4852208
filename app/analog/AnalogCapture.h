// CAnalogCapture: the main program's one object for analog television, composite and S-Video.
// It owns the capture server's ICapture (NXCapture) and the tuner server's IKSDeviceTuner
// (Quadrel), keeps the preview in one of three states, records MPEG with the user's encoder
// profile, picks the preview size from a table by board and TV standard, keeps the capture's
// TV format in step with the channel's standard on boards that need it, keeps its settings
// under HKLM "...\Norvalix Pravix\VideoParam" (read by the constructor, written by the
// destructor), and lends itself to the settings sheet as VVideoSet.
//
// The main window creates it when an analog source starts and deletes it on later source
// switches and at teardown; the analog scan dialog and the second-picture code use the same
// object. Other code calls m_pCapture and m_pTuner directly.
//
// Threads: UI thread, except that the analog scan's worker calls the tuner slots of VVideoSet
// and TuneChannel while the UI thread leaves the object alone. No locks.
#pragma once

#include "app/analog/AnalogVideoSizes.h"
#include "capture/NXCapture.h"
#include "propsheet/QualityProfile.h"
#include "propsheet/VVideoSet.h"
#include "tuner/IKSDeviceTuner.h"

#include <string>

// The built-in MPEG encoders of the capture server.
inline constexpr const char* kBuiltInVideoEncoder = "HT MPEG Video Encoder";
inline constexpr const char* kBuiltInAudioEncoder = "HT MPEG1 Audio Encoder";
// The registry key of the wrapper's settings, under HKLM.
inline constexpr const char* kVideoParamKey = "software\\Norvalix Pravix\\VideoParam";

// Preview states.
inline constexpr int kPreviewRunning = 0;
inline constexpr int kPreviewStopped = 1;
inline constexpr int kPreviewBuilt = 2;

// Video inputs of SetVideoCurSource: 1 composite and 2 S-Video carry no TV sound; every other
// value is the tuner.
inline constexpr int kInputTuner = 0;
inline constexpr int kInputComposite = 1;
inline constexpr int kInputSVideo = 2;

// The capture's text fields (device and encoder names) hold at most this many bytes with
// their terminator.
inline constexpr int kCaptureNameSize = 255;

class CAnalogCapture : public VVideoSet {
public:
    // Sets the members (both device names from `deviceName`) and reads the settings. Creates
    // no COM object.
    CAnalogCapture(const char* deviceName, HWND owner, int videoInput);
    // Releases both servers' objects, then writes the settings.
    virtual ~CAnalogCapture();
    CAnalogCapture(const CAnalogCapture&) = delete;
    CAnalogCapture& operator=(const CAnalogCapture&) = delete;

    // Creates the Capture object once; its HRESULT, or 0 when it exists.
    HRESULT CreateCapture();
    // With `create`: creates KSDeviceTuner unless it exists and initialises it on the path the
    // board flags choose (its result; E_FAIL for a repeated call). Without: releases it; 0.
    HRESULT InitTuner(bool create);
    void LoadVideoParam();
    void SaveVideoParam();

    // ---- Preview ----
    HRESULT BuildPreview();
    HRESULT RunPreview();
    HRESULT StopPreview();
    HRESULT SetPreview(bool on);
    HRESULT SetVideoSource(int input, bool keepAudio);
    HRESULT SetVideoCurSource(int input);
    HRESULT SetVideoWinSize(LONG left, LONG top, LONG right, LONG bottom);
    // The size index of (width, height) in the board's table; see AnalogVideoSizes.h.
    int GetVideoSizeIndex(int width, int height);
    HRESULT SetVideoSizeIndex(int index);
    void SetVideoTypeName(BSTR name);
    void SetOwnerWnd(HWND owner);
    // Copies at most 254 bytes (cut on a character boundary).
    void SetVideoEncoderName(const char* name);
    void SetQualityProfile(const CQualityProfile& profile);

    // ---- Recording ----
    HRESULT StartRecord(const char* fileName);
    HRESULT StopRecord();
    HRESULT PutVideoEncoderConfig();
    HRESULT PutAudioConfig();
    HRESULT PutMultiplexFormat();
    // The encoder record PutVideoEncoderConfig sends (the time shift sends it too), from the
    // recording profile.
    _mpegvideoencoder EncoderConfig();
    // The profile a recording starts from: m_Profile once a profile of the record page has
    // reached it (Apply, now or in an earlier run); before that, what the record page shows,
    // the fixed quality of m_nProfileLevel (or the customised profile it names) for the
    // picture's standard, 576 lines or 480.
    CQualityProfile RecordingProfile();

    // ---- Tuner and TV format ----
    HRESULT UpdateTVFormat(int channel);
    HRESULT SetChannel(int channel);
    // SetChannel without touching a program-wide value, for the analog scan's worker:
    // `audioAuto` stands for g_bTvAudioAuto, and `forcedMono` tells whether the tuner was set
    // to mono first, after which the program's TV audio mode is mono (the caller sets
    // g_nTvAudioMode on the UI thread).
    HRESULT TuneChannel(int channel, bool audioAuto, bool* forcedMono);

    // The TV standard's code (the country table's: below 4 the 525-line standards): the
    // tuner's, or without a tuner what the capture's TV format says.
    int StandardCode();

    // ---- One-line forwards ----
    HRESULT GetCurPos(LONGLONG* position);
    HRESULT PutVolume(LONG volume);
    HRESULT PutMessageDrain(HWND window);
    HRESULT PutOwner(HWND window);
    // Does nothing (0) while the TV audio is set by hand (g_bTvAudioAuto 0).
    HRESULT SetTVAudioFormat(tagAFormatAudio format);
    HRESULT IsSupportAudioFormat(tagAFormatAudio format, LONG* supported);

    // ---- VVideoSet: slots 0-7 go to the capture, 8-20 to the tuner ----
    HRESULT GetColorRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* flags) override;
    HRESULT SetColor(LONG property, LONG value, LONG flags) override;
    HRESULT GetColor(LONG property, LONG* value, LONG* flags) override;
    HRESULT GetNumberOfcapabilitied(int* count, int* size) override;
    HRESULT GetVideoType(int index, BSTR* name) override;
    HRESULT GetCompressName(int index, BSTR* name, int* hasPropertyPage) override;
    HRESULT GetCompressCount(LONG* count) override;
    HRESULT SetCompressorConfig(HWND owner, const char* name) override;
    HRESULT GetCountryName(BSTR* name, int index) override;
    HRESULT GetNoOfCountry(LONG* count) override;
    HRESULT ChannelMinMax(LONG* min, LONG* max) override;
    HRESULT get_CountryCode(LONG* code) override;
    HRESULT put_CountryCode(LONG code) override;
    HRESULT get_Mode(LONG* mode) override;
    HRESULT put_Mode(LONG mode) override;
    HRESULT get_InputType(LONG* type) override;
    HRESULT put_InputType(LONG type) override;
    HRESULT get_Channel(LONG* channel) override;
    // While the TV audio is set by hand (g_bTvAudioAuto 0), a tuner that is not in mono is set
    // to mono first, and so is g_nTvAudioMode.
    HRESULT put_Channel(LONG channel) override;
    HRESULT SetVideoStandard(TVStandard standard) override;
    HRESULT GetTVStandard(LONG* standard) override;

    // ---- State (public: other parts of the program read and write some of it) ----
    ICapture* m_pCapture = nullptr;
    IKSDeviceTuner* m_pTuner = nullptr;
    int m_bCaptureCreated = 0;
    char m_szVideoDevice[kCaptureNameSize] = {};
    char m_szAudioDevice[kCaptureNameSize] = {};
    int m_nVideoInput = kInputTuner;
    int m_nPreviewState = kPreviewStopped;
    char m_szVideoEncoder[kCaptureNameSize] = {};
    char m_szAudioEncoder[kCaptureNameSize] = {};
    int m_nVideoSizeIndex = 2;
    CQualityProfile m_Profile;
    std::string m_strVideoType = "UYVY";
    LONGLONG m_llSwitchSize = 0;
    HWND m_hSwitchWnd = nullptr;
    UINT m_uSwitchMsg = 0;
    int m_bTunerCreated = 0;
    int m_nLastStandardCode = -1;
    int m_nTvFormatMask = 0;  // 0 until a format was handed over
    int m_nCodecType = 0;
    int m_nSystemCodecIndex = 0;
    int m_nProfileLevel = 1;
    int m_nSelfDefineProfileIndex = 0;
    HWND m_hOwnerWnd = nullptr;

private:
    bool OnTunerInput() const;
    void RestartAudioOnTuner();
    // put_Channel's steps with `audioAuto` in place of g_bTvAudioAuto; sets no program-wide value.
    HRESULT PutChannel(LONG channel, bool audioAuto, bool* forcedMono);
};
