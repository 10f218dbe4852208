// The volume slider's scale: position p from 0 to 102 against a level in hundredths of a
// decibel from -10000 (silent) to 0 (full), with v = floor(1000 * log10(p / 102)) for p >= 1.
#pragma once

inline constexpr int kVolumeSliderMax = 102;
inline constexpr long kVolumeSilent = -10000;
inline constexpr long kVolumeFull = 0;
// Positions one volume key moves the slider.
inline constexpr int kVolumeKeyStep = 5;

long VolumeFromSliderPos(int position);
// The exact inverse of VolumeFromSliderPos: the highest position whose level is at most
// `volume` (0 below the level of position 1), so position -> level -> position is the identity.
int SliderPosFromVolume(long volume);
