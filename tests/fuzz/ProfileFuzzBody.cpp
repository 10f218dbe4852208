/*
 * Parses the input as a board profile and checks what the loader accepted before passing its
 * channels to the VBI generator. The generated samples are not compared with anything; that stage
 * only has to run through. A refusal passes when its first error has a message, so a refused
 * result must hold at least one error.
 */
#include "tests/fuzz/ProfileFuzzBody.h"

#include "platform/machine/ProfileLoader.h"
#include "platform/machine/VbiEncoder.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace pravix::fuzz {

namespace {
constexpr int kFirstPage = 0x100;
constexpr int kLastPage = 0x8FF;
constexpr std::size_t kMaxRows = 24;
constexpr int kFramesPerChannel = 3;
}  // namespace

bool FuzzProfile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = machine::ParseProfile(text, "/nonexistent-profile-folder");
    if (!result.Ok())
        return !result.errors.front().message.empty();
    const auto& profile = result.profile;
    for (const auto& device : profile.devices)
        for (const auto& filter : device.filters)
            for (const auto& output : filter.outputs)
                if (std::find(std::begin(machine::kCaptureOutputNames), std::end(machine::kCaptureOutputNames), output) ==
                    std::end(machine::kCaptureOutputNames))
                    return false;
    std::vector<std::uint8_t> frame;
    for (const auto& channel : profile.analogChannels) {
        for (const auto& page : channel.teletext)
            if (page.page < kFirstPage || page.page > kLastPage || page.rows.size() > kMaxRows)
                return false;
        // Every channel is tried with both line counts, whatever its own standard says.
        for (int lines : {525, 625}) {
            machine::VbiGenerator generator(channel, lines);
            frame.assign(generator.Sampling().FrameBytes(), 0xAA);
            // One generator fills the same buffer three times, so state kept between frames is
            // exercised too.
            for (int f = 0; f < kFramesPerChannel; ++f)
                generator.FillFrame(frame, "12:00:00");
        }
    }
    return true;
}

}  // namespace pravix::fuzz
