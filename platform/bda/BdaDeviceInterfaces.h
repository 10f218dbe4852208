// The control interfaces of a BDA device filter: change transactions (IBDA_DeviceControl),
// the topology that hands out control nodes (IBDA_Topology), and the interfaces of the
// tuner's control node: frequency filter, LNB, demodulator and signal statistics.
//
// Settings made on a node between StartChanges and CommitChanges take effect together at
// CommitChanges; settings made outside a transaction take effect at once.
#pragma once

#include "platform/bda/BdaTypes.h"
#include "platform/com/Com.h"

using BOOLEAN = BYTE;

struct IBDA_DeviceControl : IUnknown {
    COM_INTERFACE(IBDA_DeviceControl, IUnknown, "5F079239-4C44-4006-8AC8-ECD96BBB9E3E");
    virtual HRESULT StartChanges() = 0;
    // S_OK when the pending changes can be committed.
    virtual HRESULT CheckChanges() = 0;
    // Applies the pending changes to the hardware; E_UNEXPECTED without StartChanges.
    virtual HRESULT CommitChanges() = 0;
    // BDA_CHANGES_COMPLETE or BDA_CHANGES_PENDING.
    virtual HRESULT GetChangeState(ULONG* state) = 0;
};

constexpr ULONG BDA_CHANGES_COMPLETE = 0;
constexpr ULONG BDA_CHANGES_PENDING = 1;

struct IBDA_Topology : IUnknown {
    COM_INTERFACE(IBDA_Topology, IUnknown, "1C882B81-4E11-41DB-AA51-8A3B4CC9B2A0");
    // The node types of the filter; E_INVALIDARG when `maxCount` is too small.
    virtual HRESULT GetNodeTypes(ULONG* count, ULONG maxCount, ULONG* types) = 0;
    // The pin types (0 input, 1 output, by id).
    virtual HRESULT GetPinTypes(ULONG* count, ULONG maxCount, ULONG* types) = 0;
    // The control node of a node type between an input and an output pin id (the tuner's
    // is input 0, output 1, type 0); E_INVALIDARG when there is none.
    virtual HRESULT GetControlNode(ULONG inputPinId, ULONG outputPinId, ULONG nodeType, IUnknown** node) = 0;
};

// Frequency in units of the multiplier (1000 by default: kHz).
struct IBDA_FrequencyFilter : IUnknown {
    COM_INTERFACE(IBDA_FrequencyFilter, IUnknown, "878E0D0D-7FD5-4B83-8D90-C4C35F52233B");
    virtual HRESULT put_Autotune(ULONG transponder) = 0;
    virtual HRESULT get_Autotune(ULONG* transponder) = 0;
    virtual HRESULT put_Frequency(ULONG frequency) = 0;
    virtual HRESULT get_Frequency(ULONG* frequency) = 0;
    virtual HRESULT put_Polarity(Polarisation polarity) = 0;
    virtual HRESULT get_Polarity(Polarisation* polarity) = 0;
    // The satellite input (DiSEqC) word: 0, 1, 0x100, 0x101 for positions 0..3.
    virtual HRESULT put_Range(ULONG range) = 0;
    virtual HRESULT get_Range(ULONG* range) = 0;
    // Channel bandwidth in MHz.
    virtual HRESULT put_Bandwidth(ULONG mhz) = 0;
    virtual HRESULT get_Bandwidth(ULONG* mhz) = 0;
    virtual HRESULT put_FrequencyMultiplier(ULONG multiplier) = 0;
    virtual HRESULT get_FrequencyMultiplier(ULONG* multiplier) = 0;
};

// The program's view of the LNB, in kHz.
struct IBDA_LNBInfo : IUnknown {
    COM_INTERFACE(IBDA_LNBInfo, IUnknown, "A58425FD-F9DB-449E-9993-0CC985C68744");
    virtual HRESULT put_LocalOscilatorFrequencyLowBand(ULONG kHz) = 0;
    virtual HRESULT get_LocalOscilatorFrequencyLowBand(ULONG* kHz) = 0;
    virtual HRESULT put_LocalOscilatorFrequencyHighBand(ULONG kHz) = 0;
    virtual HRESULT get_LocalOscilatorFrequencyHighBand(ULONG* kHz) = 0;
    virtual HRESULT put_HighLowSwitchFrequency(ULONG kHz) = 0;
    virtual HRESULT get_HighLowSwitchFrequency(ULONG* kHz) = 0;
};

// The demodulator settings a network provider makes from a locator.
struct IBDA_DigitalDemodulator : IUnknown {
    COM_INTERFACE(IBDA_DigitalDemodulator, IUnknown, "411A6A1D-850B-46CA-A4F6-F2ADC1BFD6E8");
    virtual HRESULT put_ModulationType(ModulationType modulation) = 0;
    virtual HRESULT get_ModulationType(ModulationType* modulation) = 0;
    virtual HRESULT put_InnerFECMethod(FECMethod method) = 0;
    virtual HRESULT get_InnerFECMethod(FECMethod* method) = 0;
    virtual HRESULT put_InnerFECRate(BinaryConvolutionCodeRate rate) = 0;
    virtual HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* rate) = 0;
    // Kilosymbols per second.
    virtual HRESULT put_SymbolRate(ULONG ksps) = 0;
    virtual HRESULT get_SymbolRate(ULONG* ksps) = 0;
    virtual HRESULT put_SpectralInversion(SpectralInversion inversion) = 0;
    virtual HRESULT get_SpectralInversion(SpectralInversion* inversion) = 0;
    virtual HRESULT put_GuardInterval(GuardInterval guard) = 0;
    virtual HRESULT get_GuardInterval(GuardInterval* guard) = 0;
    virtual HRESULT put_TransmissionMode(TransmissionMode mode) = 0;
    virtual HRESULT get_TransmissionMode(TransmissionMode* mode) = 0;
};

// Readings of the tuner: strength and quality 0..100, present and locked 0 or 1. The
// put_ forms are refused (E_NOTIMPL): the readings come from the hardware.
struct IBDA_SignalStatistics : IUnknown {
    COM_INTERFACE(IBDA_SignalStatistics, IUnknown, "CD82E5F4-CB4D-4F58-9254-3CA103BC8D09");
    virtual HRESULT put_SignalStrength(LONG strength) = 0;
    virtual HRESULT get_SignalStrength(LONG* strength) = 0;
    virtual HRESULT put_SignalQuality(LONG quality) = 0;
    virtual HRESULT get_SignalQuality(LONG* quality) = 0;
    virtual HRESULT put_SignalPresent(BOOLEAN present) = 0;
    virtual HRESULT get_SignalPresent(BOOLEAN* present) = 0;
    virtual HRESULT put_SignalLocked(BOOLEAN locked) = 0;
    virtual HRESULT get_SignalLocked(BOOLEAN* locked) = 0;
    virtual HRESULT put_SampleTime(LONG ms) = 0;
    virtual HRESULT get_SampleTime(LONG* ms) = 0;
};

inline constexpr const IID& IID_IBDA_DeviceControl = IBDA_DeviceControl::kIid;
inline constexpr const IID& IID_IBDA_Topology = IBDA_Topology::kIid;
inline constexpr const IID& IID_IBDA_FrequencyFilter = IBDA_FrequencyFilter::kIid;
inline constexpr const IID& IID_IBDA_LNBInfo = IBDA_LNBInfo::kIid;
inline constexpr const IID& IID_IBDA_DigitalDemodulator = IBDA_DigitalDemodulator::kIid;
inline constexpr const IID& IID_IBDA_SignalStatistics = IBDA_SignalStatistics::kIid;
