// Values of the Broadcast Driver Architecture that tuning records, locators, tuning
// spaces and the tuner's control node carry. The numbers are the ones the program's
// records store (channel lists, transponder lists), so they never change.
#pragma once

#include "platform/core/WinTypes.h"

// The names the program's code uses stand at global scope, as the system's headers had
// them; our own helpers live in namespace bda.
//
// Every enumeration has the same two special values: "not set" (nothing was asked for,
// the device chooses) and "not defined" (the record has no value). A tuner treats both
// as "anything".

enum ModulationType : long {
    BDA_MOD_NOT_SET = -1,
    BDA_MOD_NOT_DEFINED = 0,
    BDA_MOD_16QAM = 1,
    BDA_MOD_32QAM = 2,
    BDA_MOD_64QAM = 3,
    BDA_MOD_80QAM = 4,
    BDA_MOD_96QAM = 5,
    BDA_MOD_112QAM = 6,
    BDA_MOD_128QAM = 7,
    BDA_MOD_160QAM = 8,
    BDA_MOD_192QAM = 9,
    BDA_MOD_224QAM = 10,
    BDA_MOD_256QAM = 11,
    BDA_MOD_320QAM = 12,
    BDA_MOD_384QAM = 13,
    BDA_MOD_448QAM = 14,
    BDA_MOD_512QAM = 15,
    BDA_MOD_640QAM = 16,
    BDA_MOD_768QAM = 17,
    BDA_MOD_896QAM = 18,
    BDA_MOD_1024QAM = 19,
    BDA_MOD_QPSK = 20,
    BDA_MOD_BPSK = 21,
    BDA_MOD_OQPSK = 22,
};

enum FECMethod : long {
    BDA_FEC_METHOD_NOT_SET = -1,
    BDA_FEC_METHOD_NOT_DEFINED = 0,
    BDA_FEC_VITERBI = 1,
    BDA_FEC_RS_204_188 = 2,
};

enum BinaryConvolutionCodeRate : long {
    BDA_BCC_RATE_NOT_SET = -1,
    BDA_BCC_RATE_NOT_DEFINED = 0,
    BDA_BCC_RATE_1_2 = 1,
    BDA_BCC_RATE_2_3 = 2,
    BDA_BCC_RATE_3_4 = 3,
    BDA_BCC_RATE_3_5 = 4,
    BDA_BCC_RATE_4_5 = 5,
    BDA_BCC_RATE_5_6 = 6,
    BDA_BCC_RATE_5_11 = 7,
    BDA_BCC_RATE_7_8 = 8,
};

enum Polarisation : long {
    BDA_POLARISATION_NOT_SET = -1,
    BDA_POLARISATION_NOT_DEFINED = 0,
    BDA_POLARISATION_LINEAR_H = 1,
    BDA_POLARISATION_LINEAR_V = 2,
    BDA_POLARISATION_CIRCULAR_L = 3,
    BDA_POLARISATION_CIRCULAR_R = 4,
};

enum SpectralInversion : long {
    BDA_SPECTRAL_INVERSION_NOT_SET = -1,
    BDA_SPECTRAL_INVERSION_NOT_DEFINED = 0,
    BDA_SPECTRAL_INVERSION_AUTOMATIC = 1,
    BDA_SPECTRAL_INVERSION_NORMAL = 2,
    BDA_SPECTRAL_INVERSION_INVERTED = 3,
};

enum GuardInterval : long {
    BDA_GUARD_NOT_SET = -1,
    BDA_GUARD_NOT_DEFINED = 0,
    BDA_GUARD_1_32 = 1,
    BDA_GUARD_1_16 = 2,
    BDA_GUARD_1_8 = 3,
    BDA_GUARD_1_4 = 4,
};

enum TransmissionMode : long {
    BDA_XMIT_MODE_NOT_SET = -1,
    BDA_XMIT_MODE_NOT_DEFINED = 0,
    BDA_XMIT_MODE_2K = 1,
    BDA_XMIT_MODE_8K = 2,
};

// The DVB system of a tuning space and of a board's front end.
enum DVBSystemType : long {
    DVB_Cable = 0,
    DVB_Terrestrial = 1,
    DVB_Satellite = 2,
};

namespace bda {

inline constexpr long kNotSet = -1;
inline constexpr long kNotDefined = 0;

// True for the two values that leave a parameter to the device.
constexpr bool IsUnset(long value)
{
    return value == kNotSet || value == kNotDefined;
}

// The node type of a tuner's control node (the one between input pin 0 and output pin 1).
inline constexpr ULONG kTunerControlNodeType = 0;
inline constexpr ULONG kTunerInputPinId = 0;
inline constexpr ULONG kTunerOutputPinId = 1;

// The satellite input (DiSEqC position 0..3) travels as an input-range word.
inline constexpr ULONG kInputRangeForPosition[4] = {0x0, 0x1, 0x100, 0x101};

}  // namespace bda
