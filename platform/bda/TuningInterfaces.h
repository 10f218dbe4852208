// The tuning model of the Broadcast Driver Architecture: tuning spaces and their system
// container, locators, tune requests with their components, and the network provider's
// ITuner. Strings are BSTRs: [in] strings stay the caller's, [out] strings are the
// caller's to free. Getters with a null pointer give E_POINTER.
#pragma once

#include "platform/bda/BdaTypes.h"
#include "platform/com/Com.h"

struct ILocator;
struct ITuneRequest;
struct IEnumTuningSpaces;

// ---- Tuning spaces ----------------------------------------------------------------------

struct ITuningSpace : IUnknown {
    COM_INTERFACE(ITuningSpace, IUnknown, "0E5738D1-9B62-461A-8026-4445402D6ADE");
    virtual HRESULT get_UniqueName(BSTR* name) = 0;
    virtual HRESULT put_UniqueName(BSTR name) = 0;
    virtual HRESULT get_FriendlyName(BSTR* name) = 0;
    virtual HRESULT put_FriendlyName(BSTR name) = 0;
    // The tuning space's own class id, as text.
    virtual HRESULT get_CLSID(BSTR* clsid) = 0;
    // The class id of the network provider that tunes this space, as text ("{...}").
    virtual HRESULT get_NetworkType(BSTR* networkType) = 0;
    virtual HRESULT put_NetworkType(BSTR networkType) = 0;
    virtual HRESULT get__NetworkType(GUID* networkType) = 0;
    virtual HRESULT put__NetworkType(REFCLSID networkType) = 0;
    // A new tune request of this space, with no locator and no components.
    virtual HRESULT CreateTuneRequest(ITuneRequest** request) = 0;
    // Null (S_FALSE) when none was given.
    virtual HRESULT get_DefaultLocator(ILocator** locator) = 0;
    // Keeps a copy of the locator.
    virtual HRESULT put_DefaultLocator(ILocator* locator) = 0;
    virtual HRESULT Clone(ITuningSpace** copy) = 0;
};

struct IDVBTuningSpace : ITuningSpace {
    COM_INTERFACE(IDVBTuningSpace, ITuningSpace, "6AFB45E2-2199-4787-AD03-2CE90F34F8DF");
    virtual HRESULT get_SystemType(DVBSystemType* system) = 0;
    virtual HRESULT put_SystemType(DVBSystemType system) = 0;
};

// A satellite tuning space: the LNB and the satellite input travel with the space.
struct IDVBSTuningSpace : IDVBTuningSpace {
    COM_INTERFACE(IDVBSTuningSpace, IDVBTuningSpace, "CED7325D-E3EA-40ED-B6D0-261481222BBB");
    virtual HRESULT get_LowOscillator(long* kHz) = 0;
    virtual HRESULT put_LowOscillator(long kHz) = 0;
    virtual HRESULT get_HighOscillator(long* kHz) = 0;
    virtual HRESULT put_HighOscillator(long kHz) = 0;
    virtual HRESULT get_LNBSwitch(long* kHz) = 0;
    virtual HRESULT put_LNBSwitch(long kHz) = 0;
    // The input range as text: the character whose code is the input-range word
    // ("" for 0). The tuner's input range is the code of its first character.
    virtual HRESULT get_InputRange(BSTR* range) = 0;
    virtual HRESULT put_InputRange(BSTR range) = 0;
    virtual HRESULT get_SpectralInversion(SpectralInversion* inversion) = 0;
    virtual HRESULT put_SpectralInversion(SpectralInversion inversion) = 0;
};

struct IEnumTuningSpaces : IUnknown {
    COM_INTERFACE(IEnumTuningSpaces, IUnknown, "B774AA5C-29D2-41FC-AB37-49634B4118FE");
    // S_FALSE when fewer than `count` were left.
    virtual HRESULT Next(ULONG count, ITuningSpace** spaces, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumTuningSpaces** copy) = 0;
};

// A collection of tuning spaces (a snapshot).
struct ITuningSpaces : IUnknown {
    COM_INTERFACE(ITuningSpaces, IUnknown, "C87D0304-0E76-41D5-BA17-CC49907E971B");
    virtual HRESULT get_Count(long* count) = 0;
    virtual HRESULT get_EnumTuningSpaces(IEnumTuningSpaces** spaces) = 0;
    // By position (VT_I4) or unique name (VT_BSTR).
    virtual HRESULT get_Item(VARIANT index, ITuningSpace** space) = 0;
};

// The system's registered tuning spaces, persisted in the registry: every container
// object sees the same list, in the order the spaces were added.
struct ITuningSpaceContainer : IUnknown {
    COM_INTERFACE(ITuningSpaceContainer, IUnknown, "23803561-7F85-4F50-97F4-0DF5217E612D");
    virtual HRESULT get_Count(long* count) = 0;
    virtual HRESULT get_EnumTuningSpaces(IEnumTuningSpaces** spaces) = 0;
    // By position (VT_I4) or unique name (VT_BSTR); E_INVALIDARG when none.
    virtual HRESULT get_Item(VARIANT index, ITuningSpace** space) = 0;
    // Replaces the space at a position (or of a unique name) with a copy of `space`.
    virtual HRESULT put_Item(VARIANT index, ITuningSpace* space) = 0;
    // The spaces of one tuning-space class (given as text or as a GUID).
    virtual HRESULT TuningSpacesForCLSID(BSTR clsid, ITuningSpaces** spaces) = 0;
    virtual HRESULT _TuningSpacesForCLSID(REFCLSID clsid, ITuningSpaces** spaces) = 0;
    // The spaces whose unique or friendly name equals `name`, ignoring case.
    virtual HRESULT TuningSpacesForName(BSTR name, ITuningSpaces** spaces) = 0;
    // The position of a space with the same unique name; E_FAIL when none.
    virtual HRESULT FindID(ITuningSpace* space, long* id) = 0;
    // Stores a copy of the space; `newIndex` (VT_I4) receives its position. A space whose
    // unique name is empty or already registered gives E_INVALIDARG.
    virtual HRESULT Add(ITuningSpace* space, VARIANT* newIndex) = 0;
    virtual HRESULT Remove(VARIANT index) = 0;
    virtual HRESULT get_MaxCount(long* count) = 0;
    virtual HRESULT put_MaxCount(long count) = 0;
};

// ---- Locators ---------------------------------------------------------------------------

// Where a transport stream is found. Frequencies in kHz, symbol rates in kilosymbols
// per second; -1 is "not set".
struct ILocator : IUnknown {
    COM_INTERFACE(ILocator, IUnknown, "5B77ED85-E26E-499A-BA29-EA5C6E4DCD1D");
    virtual HRESULT get_CarrierFrequency(long* kHz) = 0;
    virtual HRESULT put_CarrierFrequency(long kHz) = 0;
    virtual HRESULT get_InnerFEC(FECMethod* method) = 0;
    virtual HRESULT put_InnerFEC(FECMethod method) = 0;
    virtual HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* rate) = 0;
    virtual HRESULT put_InnerFECRate(BinaryConvolutionCodeRate rate) = 0;
    virtual HRESULT get_OuterFEC(FECMethod* method) = 0;
    virtual HRESULT put_OuterFEC(FECMethod method) = 0;
    virtual HRESULT get_OuterFECRate(BinaryConvolutionCodeRate* rate) = 0;
    virtual HRESULT put_OuterFECRate(BinaryConvolutionCodeRate rate) = 0;
    virtual HRESULT get_Modulation(ModulationType* modulation) = 0;
    virtual HRESULT put_Modulation(ModulationType modulation) = 0;
    virtual HRESULT get_SymbolRate(long* ksps) = 0;
    virtual HRESULT put_SymbolRate(long ksps) = 0;
    virtual HRESULT Clone(ILocator** copy) = 0;
};

struct IDVBCLocator : ILocator {
    COM_INTERFACE(IDVBCLocator, ILocator, "BCB3280C-AAD2-4880-A7DD-1606EC13C888");
};

struct IDVBTLocator : ILocator {
    COM_INTERFACE(IDVBTLocator, ILocator, "CC98AF86-8290-499A-96C2-36022B3FD569");
    // Channel bandwidth in MHz.
    virtual HRESULT get_Bandwidth(long* mhz) = 0;
    virtual HRESULT put_Bandwidth(long mhz) = 0;
    virtual HRESULT get_LPInnerFEC(FECMethod* method) = 0;
    virtual HRESULT put_LPInnerFEC(FECMethod method) = 0;
    virtual HRESULT get_LPInnerFECRate(BinaryConvolutionCodeRate* rate) = 0;
    virtual HRESULT put_LPInnerFECRate(BinaryConvolutionCodeRate rate) = 0;
    virtual HRESULT get_Guard(GuardInterval* guard) = 0;
    virtual HRESULT put_Guard(GuardInterval guard) = 0;
    virtual HRESULT get_Mode(TransmissionMode* mode) = 0;
    virtual HRESULT put_Mode(TransmissionMode mode) = 0;
    virtual HRESULT get_OtherFrequencyInUse(VARIANT_BOOL* inUse) = 0;
    virtual HRESULT put_OtherFrequencyInUse(VARIANT_BOOL inUse) = 0;
};

struct IDVBSLocator : ILocator {
    COM_INTERFACE(IDVBSLocator, ILocator, "74F4BA00-8A65-4C4A-B44F-DB97515E169D");
    virtual HRESULT get_SignalPolarisation(Polarisation* polarisation) = 0;
    virtual HRESULT put_SignalPolarisation(Polarisation polarisation) = 0;
    virtual HRESULT get_WestPosition(VARIANT_BOOL* west) = 0;
    virtual HRESULT put_WestPosition(VARIANT_BOOL west) = 0;
    // Tenths of a degree.
    virtual HRESULT get_OrbitalPosition(long* tenths) = 0;
    virtual HRESULT put_OrbitalPosition(long tenths) = 0;
    virtual HRESULT get_Azimuth(long* tenths) = 0;
    virtual HRESULT put_Azimuth(long tenths) = 0;
    virtual HRESULT get_Elevation(long* tenths) = 0;
    virtual HRESULT put_Elevation(long tenths) = 0;
};

// ---- Components -------------------------------------------------------------------------

enum ComponentStatus : long {
    StatusActive = 0,
    StatusInactive = 1,
    StatusUnavailable = 2,
};

// One elementary stream a tune request asks for.
struct IComponent : IUnknown {
    COM_INTERFACE(IComponent, IUnknown, "220408D6-FD92-48CC-817C-5299ADF3FBAF");
    virtual HRESULT get_Status(ComponentStatus* status) = 0;
    virtual HRESULT put_Status(ComponentStatus status) = 0;
    virtual HRESULT get_DescLangID(long* language) = 0;
    virtual HRESULT put_DescLangID(long language) = 0;
    virtual HRESULT get_Description(BSTR* text) = 0;
    virtual HRESULT put_Description(BSTR text) = 0;
    virtual HRESULT Clone(IComponent** copy) = 0;
};

struct IEnumComponents : IUnknown {
    COM_INTERFACE(IEnumComponents, IUnknown, "436B0F28-084D-48C8-ADDC-16A6B0D2C7C7");
    virtual HRESULT Next(ULONG count, IComponent** components, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumComponents** copy) = 0;
};

// The components of a tune request. Enumerators made before a change keep the list they
// were made from.
struct IComponents : IUnknown {
    COM_INTERFACE(IComponents, IUnknown, "14409BE4-1A2A-4B70-98C6-E933B905CE4B");
    virtual HRESULT get_Count(long* count) = 0;
    virtual HRESULT EnumComponents(IEnumComponents** components) = 0;
    // By position (VT_I4).
    virtual HRESULT get_Item(VARIANT index, IComponent** component) = 0;
    virtual HRESULT Add(IComponent* component, VARIANT* newIndex) = 0;
    // By position (VT_I4); E_INVALIDARG when there is none there.
    virtual HRESULT Remove(VARIANT index) = 0;
    virtual HRESULT Clone(IComponents** copy) = 0;
};

// ---- Tune requests ------------------------------------------------------------------------

struct ITuneRequest : IUnknown {
    COM_INTERFACE(ITuneRequest, IUnknown, "65246814-7AB3-47A5-A4E2-9EEA0DE5C136");
    // The space the request was made from (the same object).
    virtual HRESULT get_TuningSpace(ITuningSpace** space) = 0;
    // The request's own components collection (live, not a copy).
    virtual HRESULT get_Components(IComponents** components) = 0;
    virtual HRESULT Clone(ITuneRequest** copy) = 0;
    // Null (S_FALSE) before a locator was put.
    virtual HRESULT get_Locator(ILocator** locator) = 0;
    // Keeps the locator object itself.
    virtual HRESULT put_Locator(ILocator* locator) = 0;
};

// A DVB service: original network, transport stream and service id; -1 is "any".
struct IDVBTuneRequest : ITuneRequest {
    COM_INTERFACE(IDVBTuneRequest, ITuneRequest, "D1408F44-01CE-4F35-BE3E-A74429D2DF2C");
    virtual HRESULT get_ONID(long* onid) = 0;
    virtual HRESULT put_ONID(long onid) = 0;
    virtual HRESULT get_TSID(long* tsid) = 0;
    virtual HRESULT put_TSID(long tsid) = 0;
    virtual HRESULT get_SID(long* sid) = 0;
    virtual HRESULT put_SID(long sid) = 0;
};

// ---- The network provider's tuning interface ----------------------------------------------

struct ITuner : IUnknown {
    COM_INTERFACE(ITuner, IUnknown, "22CF3A41-94FD-4769-841B-4DA1BE60ABFF");
    virtual HRESULT get_TuningSpace(ITuningSpace** space) = 0;
    // A space of another network type than the provider's gives E_INVALIDARG.
    virtual HRESULT put_TuningSpace(ITuningSpace* space) = 0;
    // The provider's space alone.
    virtual HRESULT EnumTuningSpaces(IEnumTuningSpaces** spaces) = 0;
    virtual HRESULT get_TuneRequest(ITuneRequest** request) = 0;
    // Keeps the request and, when a tuner is connected, tunes it (see NetworkProvider.h).
    virtual HRESULT put_TuneRequest(ITuneRequest* request) = 0;
    // S_OK when the request could be tuned by this provider.
    virtual HRESULT Validate(ITuneRequest* request) = 0;
    // The connected tuner's strength (0..100), 0 without a tuner.
    virtual HRESULT get_SignalStrength(long* strength) = 0;
};

inline constexpr const IID& IID_ITuningSpace = ITuningSpace::kIid;
inline constexpr const IID& IID_IDVBTuningSpace = IDVBTuningSpace::kIid;
inline constexpr const IID& IID_IDVBSTuningSpace = IDVBSTuningSpace::kIid;
inline constexpr const IID& IID_IEnumTuningSpaces = IEnumTuningSpaces::kIid;
inline constexpr const IID& IID_ITuningSpaces = ITuningSpaces::kIid;
inline constexpr const IID& IID_ITuningSpaceContainer = ITuningSpaceContainer::kIid;
inline constexpr const IID& IID_ILocator = ILocator::kIid;
inline constexpr const IID& IID_IDVBCLocator = IDVBCLocator::kIid;
inline constexpr const IID& IID_IDVBTLocator = IDVBTLocator::kIid;
inline constexpr const IID& IID_IDVBSLocator = IDVBSLocator::kIid;
inline constexpr const IID& IID_IComponent = IComponent::kIid;
inline constexpr const IID& IID_IEnumComponents = IEnumComponents::kIid;
inline constexpr const IID& IID_IComponents = IComponents::kIid;
inline constexpr const IID& IID_ITuneRequest = ITuneRequest::kIid;
inline constexpr const IID& IID_IDVBTuneRequest = IDVBTuneRequest::kIid;
inline constexpr const IID& IID_ITuner = ITuner::kIid;
