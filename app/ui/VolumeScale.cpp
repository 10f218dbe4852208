#include "app/ui/VolumeScale.h"

#include <algorithm>
#include <cmath>

long VolumeFromSliderPos(int position)
{
    position = std::clamp(position, 0, kVolumeSliderMax);
    if (position == 0)
        return kVolumeSilent;
    return static_cast<long>(std::floor(1000.0 * std::log10(double(position) / kVolumeSliderMax)));
}

int SliderPosFromVolume(long volume)
{
    // VolumeFromSliderPos is strictly increasing, so the inverse is a search from the top.
    for (int p = kVolumeSliderMax; p >= 1; --p)
        if (VolumeFromSliderPos(p) <= volume)
            return p;
    return 0;
}
