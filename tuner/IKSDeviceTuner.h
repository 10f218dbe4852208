// The tuner server Quadrel's public declarations: its type library, the creatable class
// KSDeviceTuner and its interface IKSDeviceTuner (dual; every method returns S_OK or E_FAIL,
// E_POINTER for a null out-pointer).
#pragma once

#include "platform/com/Com.h"
#include "tuner/TunerTypes.h"

inline constexpr GUID LIBID_QUADRELLib = MakeGuid("43512AE2-4F09-4EEC-80EC-C35170DC4B4F");
inline constexpr CLSID CLSID_KSDeviceTuner = MakeGuid("3A4CF9F6-4708-42AF-8B98-80B568CFEBDB");

// The ways InitTuner can reach the tuner.
inline constexpr LONG kTunerPathDirectChip = 1;
inline constexpr LONG kTunerPathNone = 3;

struct IKSDeviceTuner : IDispatch {
    COM_INTERFACE(IKSDeviceTuner, IDispatch, "89633988-D537-41A6-B289-C43D66A434DF");
    // Chooses the way to the tuner once: 1 the card's chips, 2 the mini USB box's filters,
    // 4 the USB TV box's, 5 the 713x BDA driver's; 3 or anything else: no tuner.
    virtual HRESULT InitTuner(LONG lTVTuner) = 0;
    virtual HRESULT SetVideoStandard(TVStandard tvStd) = 0;
    virtual HRESULT get_Channel(LONG* pVal) = 0;
    virtual HRESULT put_Channel(LONG newVal) = 0;
    virtual HRESULT get_InputType(LONG* pVal) = 0;  // 1 antenna, 0 cable
    virtual HRESULT put_InputType(LONG newVal) = 0;
    virtual HRESULT get_Mode(LONG* pVal) = 0;
    virtual HRESULT put_Mode(LONG newVal) = 0;
    virtual HRESULT get_NXCountryCode(LONG* pVal) = 0;  // the country row, 0 to 243
    virtual HRESULT put_NXCountryCode(LONG newVal) = 0;
    virtual HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) = 0;
    virtual HRESULT GetNoOfCountry(LONG* lNoOfCountry) = 0;
    // A new BSTR the caller frees.
    virtual HRESULT GetCountryName(BSTR* bstrName, int iIndexCounter) = 0;
    virtual HRESULT SetTVAudioFormat(tagAFormatAudio tFormat) = 0;
    virtual HRESULT GetTVAudioFormat(LONG* lFormat) = 0;
    virtual HRESULT SetTVAudioFormat2(tagAFormatAudio tFormat) = 0;
    virtual HRESULT GetTVStandard(LONG* lStandard) = 0;
    virtual HRESULT IsSupportAudioFormat(tagAFormatAudio tFormat, LONG* bSupport) = 0;
    virtual HRESULT PutCountryCode(LONG lCountryCode, int iIndex) = 0;
    virtual HRESULT SendFrequency(ULONG ulFrequency) = 0;
    virtual HRESULT RestartAudio() = 0;
    virtual HRESULT GetTVStandard2(LONG* lStandard) = 0;
    virtual HRESULT IsVideoLock(LONG* bpIsLock) = 0;
    virtual HRESULT SetPowerOn(LONG bOpen) = 0;
    virtual HRESULT GetChannelFrequency(ULONG lChannel, ULONG* ulFrequency) = 0;
};

// The class's second interface; it has no methods of its own.
struct IKSDeviceBDATuner : IDispatch {
    COM_INTERFACE(IKSDeviceBDATuner, IDispatch, "45912FFD-37BC-4F49-A15B-F1DB512383DD");
};

inline constexpr const IID& IID_IKSDeviceTuner = IKSDeviceTuner::kIid;
inline constexpr const IID& IID_IKSDeviceBDATuner = IKSDeviceBDATuner::kIid;
