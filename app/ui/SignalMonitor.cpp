#include "app/ui/SignalMonitor.h"

namespace {
// Past the notice count: the channel is settled, nothing more is counted.
constexpr int kSettled = kSignalReadingsBeforeNotice + 1;
}  // namespace

bool CountSignalReading(int level, int& readings, int& goodReadings)
{
    if (readings < kSignalReadingsBeforeNotice) {
        goodReadings = level > kGoodSignalAboveLevel ? goodReadings + 1 : 0;
        if (goodReadings == kGoodReadingsInARow)
            readings = kSettled;
    }
    if (readings <= kSignalReadingsBeforeNotice) {
        ++readings;
        return readings == kSignalReadingsBeforeNotice;
    }
    return false;
}
