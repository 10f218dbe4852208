// CKSDeviceTuner: the tuner server's creatable class KSDeviceTuner, the system's analog TV
// tuner. InitTuner chooses once how the tuner is reached: the card's tuner and IF demodulator
// over I2C (path 1, with the chip drivers, the chip's TV audio and the video-lock monitor), or
// a TV tuner and TV audio filter pair (paths 2, 4, 5, through CFilterTvTuner). The country
// table turns channels into frequencies and countries into standards.
//
// Apartment threaded, no locks: the main program calls it from its UI thread, or from the
// analog scan's worker while the UI thread leaves it alone.
#pragma once

#include "tuner/ChipTvAudio.h"
#include "tuner/CountryTable.h"
#include "tuner/FilterTvTuner.h"
#include "tuner/IKSDeviceTuner.h"
#include "tuner/KSDeviceAccess.h"
#include "tuner/TunerControl.h"

#include "platform/com/ComServer.h"

#include <memory>

inline constexpr LONG kDefaultCountryRow = 209;

class CKSDeviceTuner final : public com::ComObject<CKSDeviceTuner, IKSDeviceTuner, IKSDeviceBDATuner> {
public:
    CKSDeviceTuner();
    ~CKSDeviceTuner() override;

    // IDispatch: IKSDeviceTuner's members by name and DISPID.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argumentError) override;

    // IKSDeviceTuner
    HRESULT InitTuner(LONG lTVTuner) override;
    HRESULT SetVideoStandard(TVStandard tvStd) override;
    HRESULT get_Channel(LONG* pVal) override;
    // Refused (E_FAIL, nothing sent to the tuner) for a channel above the current row's last for
    // the current input type.
    HRESULT put_Channel(LONG newVal) override;
    HRESULT get_InputType(LONG* pVal) override;
    HRESULT put_InputType(LONG newVal) override;
    HRESULT get_Mode(LONG* pVal) override;
    HRESULT put_Mode(LONG newVal) override;
    HRESULT get_NXCountryCode(LONG* pVal) override;
    // Selects the row and its standard, hands the standard to the audio and the tuner and, on
    // path 1, sets up the video decoder; E_FAIL when either of them failed (the row and the
    // standard stay selected).
    HRESULT put_NXCountryCode(LONG newVal) override;
    HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) override;
    HRESULT GetNoOfCountry(LONG* lNoOfCountry) override;
    HRESULT GetCountryName(BSTR* bstrName, int iIndexCounter) override;
    HRESULT SetTVAudioFormat(tagAFormatAudio tFormat) override;
    HRESULT GetTVAudioFormat(LONG* lFormat) override;
    HRESULT SetTVAudioFormat2(tagAFormatAudio tFormat) override;
    HRESULT GetTVStandard(LONG* lStandard) override;
    HRESULT IsSupportAudioFormat(tagAFormatAudio tFormat, LONG* bSupport) override;
    HRESULT PutCountryCode(LONG lCountryCode, int iIndex) override;
    HRESULT SendFrequency(ULONG ulFrequency) override;
    HRESULT RestartAudio() override;
    HRESULT GetTVStandard2(LONG* lStandard) override;
    HRESULT IsVideoLock(LONG* bpIsLock) override;
    HRESULT SetPowerOn(LONG bOpen) override;
    // E_FAIL (and the value untouched) when the lookup fails.
    HRESULT GetChannelFrequency(ULONG lChannel, ULONG* ulFrequency) override;

    // The tuner driver's EEPROM reading: the driver and the two addresses for a board id.
    struct ChipChoice {
        bool driverB = false;
        BYTE tunerAddress = kDefaultTunerI2cAddress;
        BYTE demodulatorAddress = kDefaultDemodulatorI2cAddress;
    };
    static ChipChoice ChooseChipDriver(CKSDeviceAccess& device);

private:
    bool Antenna() const { return m_nInputType != 0; }
    void InitDirectChip();
    void InitFilterGraph(LONG path);

    std::unique_ptr<CCountryTable> m_pCountries;
    TVStandard m_nStandard = TVSTD_MN;
    std::unique_ptr<CKSDeviceAccess> m_pDevice;
    LONG m_nMode = 0;
    LONG m_nInputType = 0;
    LONG m_nChannel = 0;
    LONG m_nCountryRow = kDefaultCountryRow;
    CTunerControl* m_pTuner = nullptr;       // the driver, or the filter wrapper's inner tuner
    CTvAudioControl* m_pAudio = nullptr;     // the chip's TV audio, or the filter wrapper
    std::unique_ptr<CTunerControl> m_pChipTuner;
    std::unique_ptr<CChipTvAudio> m_pChipAudio;
    std::unique_ptr<CFilterTvTuner> m_pFilterTuner;
    LONG m_nPath = 0;
    std::unique_ptr<CVideoLockMonitor> m_pLockMonitor;
    bool m_bInitialised = false;
};
