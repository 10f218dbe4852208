/*
 * Keeps one shared state object per simulated capture device, found by instance id, so that the
 * filters of a device see each other's routes, TV format, picture controls and input lines.
 * AnalogBoard::Of makes a board on first use, with a TV format taken from the machine's profile,
 * and a load listener empties the registry so that later lookups start afresh. Two kinds of lock
 * are in play: the registry's guards the map, and each board's own guards its values.
 */
#include "platform/ks/AnalogBoard.h"

#include "platform/core/Text.h"
#include "platform/machine/Machine.h"

#include <map>

namespace ks {

namespace {

// The decoder's TV format at power-on: NTSC where the board's channels are 525-line, else PAL.
LONG PowerOnTvFormat()
{
    auto profile = machine::Machine::Instance().Profile();
    if (!profile->analogChannels.empty()) {
        // The first channel alone decides. An empty channel list, a standard that does not parse
        // or one without 525 lines ends in PAL.
        const auto format = machine::ParseAnalogStandard(profile->analogChannels.front().standard);
        if (format && format->lines == 525)
            return AnalogVideo_NTSC_M;
    }
    return AnalogVideo_PAL_B;
}

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<AnalogBoard>> boards;  // by lower-case instance id
    // Set under the lock at the first lookup, so the load listener is added once only.
    bool listening = false;
};

Registry& Boards()
{
    static Registry registry;
    return registry;
}

}  // namespace

bool ProcAmpSettings::IsDefault() const
{
    for (int i = 0; i < kProcAmpProperties; ++i)
        if (values[static_cast<std::size_t>(i)] != kProcAmpRanges[static_cast<std::size_t>(i)].defaultValue)
            return false;
    return true;
}

int LinesOfTvFormat(LONG format)
{
    // One 525-line bit in the mask is enough; a format without any, 0 included, counts as 625.
    return (format & AnalogVideoMask_525Lines) ? 525 : 625;
}

std::shared_ptr<AnalogBoard> AnalogBoard::Of(const std::string& deviceInstanceId)
{
    auto& registry = Boards();
    {
        std::scoped_lock lock(registry.lock);
        if (!registry.listening) {
            registry.listening = true;
            machine::Machine::Instance().AddLoadListener([] {
                auto& r = Boards();
                std::scoped_lock inner(r.lock);
                // This drops only the registry's references: a filter that still holds a board
                // goes on using the old one, and a new call to Of gets a fresh board.
                r.boards.clear();
            });
        }
        // Ids are folded to lower case here and at the insertion below, so spellings that differ
        // only in case reach the same board.
        auto it = registry.boards.find(platform::text::ToLowerAscii(deviceInstanceId));
        if (it != registry.boards.end())
            return it->second;
    }
    // The board is built with the registry unlocked, so two threads may both get this far.
    // try_emplace keeps whichever came first, and both callers return that one.
    auto board = std::make_shared<AnalogBoard>(PowerOnTvFormat());
    std::scoped_lock lock(registry.lock);
    return registry.boards.try_emplace(platform::text::ToLowerAscii(deviceInstanceId), board).first->second;
}

std::shared_ptr<AnalogBoard> AnalogBoard::LineSourceBoard()
{
    auto profile = machine::Machine::Instance().Profile();
    for (const auto& device : profile->devices)
        for (const auto& filter : device.filters)
            if (filter.kind == machine::FilterKind::Crossbar)
                return Of(device.instanceId);
    return nullptr;
}

// Output 0 starts on input 0 and output 1 on input 3, which are the video tuner and audio tuner
// inputs in the crossbar's pin order.
AnalogBoard::AnalogBoard(LONG initialTvFormat) : routes_{0, 3}, tvFormat_(initialTvFormat) {}

LONG AnalogBoard::Route(LONG output) const
{
    std::scoped_lock lock(lock_);
    return output >= 0 && output < kMaxRoutes ? routes_[static_cast<std::size_t>(output)] : -1;
}

void AnalogBoard::SetRoute(LONG output, LONG input, machine::AnalogAudioSource audio)
{
    std::scoped_lock lock(lock_);
    if (output < 0 || output >= kMaxRoutes)
        return;
    // Route and audio source change under one lock; an output out of range changes neither.
    routes_[static_cast<std::size_t>(output)] = input;
    audio_ = audio;
}

machine::AnalogAudioSource AnalogBoard::AudioSource() const
{
    std::scoped_lock lock(lock_);
    return audio_;
}

LONG AnalogBoard::TvFormat() const
{
    std::scoped_lock lock(lock_);
    return tvFormat_;
}

void AnalogBoard::SetTvFormat(LONG format)
{
    std::scoped_lock lock(lock_);
    tvFormat_ = format;
}

ProcAmpSettings AnalogBoard::ProcAmp() const
{
    std::scoped_lock lock(lock_);
    return procAmp_;
}

void AnalogBoard::SetProcAmp(LONG property, LONG value)
{
    std::scoped_lock lock(lock_);
    if (property >= 0 && property < kProcAmpProperties)
        procAmp_.values[static_cast<std::size_t>(property)] = value;
}

bool AnalogBoard::LineEnabled(int line) const
{
    std::scoped_lock lock(lock_);
    return line >= 0 && line < kMaxLines && lines_[static_cast<std::size_t>(line)];
}

void AnalogBoard::SetLineEnabled(int line, bool enabled)
{
    std::scoped_lock lock(lock_);
    if (line >= 0 && line < kMaxLines)
        lines_[static_cast<std::size_t>(line)] = enabled;
}

}  // namespace ks
