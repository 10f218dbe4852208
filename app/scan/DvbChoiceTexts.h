// The choices of the tuning combo boxes that the DVB scan dialog and the add/edit dialog share.
// The index of each entry is the broadcast driver architecture's value: ModulationType
// (0 not defined, 1 16QAM ... 19 1024QAM, 20 QPSK, 21 BPSK, 22 OQPSK), BinaryConvolutionCodeRate
// (0 not defined, 1 "1/2" ... 8 "7/8"), Polarisation (0 not defined, 1 horizontal, 2 vertical,
// 3 left circular, 4 right circular) and SpectralInversion (0 not defined, 1 automatic,
// 2 normal, 3 inverted I/Q). The texts come from the panel-text file. UI thread.
#pragma once

#include "platform/ui/Controls.h"

// BDA values the program writes itself.
inline constexpr int kBdaNotSet = -1;
inline constexpr int kBdaNotDefined = 0;
inline constexpr int kModulation64Qam = 3;
inline constexpr int kModulationQpsk = 20;
inline constexpr int kFec3of4 = 3;
inline constexpr int kPolarisationHorizontal = 1;
inline constexpr int kInversionAutomatic = 1;

void FillModulationCombo(CComboBox& combo);
void FillFecCombo(CComboBox& combo);
void FillPolarisationCombo(CComboBox& combo);
void FillInversionCombo(CComboBox& combo);
