// Where the audio renderer's sound goes: the desktop's sound server through Qt Multimedia,
// or nowhere (a silent sink whose position follows the platform clock). Tests and
// machines without a sound device use the silent one, as does any run with
// PRAVIX_SILENT_AUDIO set.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/dshow/Formats.h"

#include <memory>
#include <span>

namespace platform::dshow {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Prepares for PCM of `format`; false when the format or the device cannot be used.
    virtual bool Open(const WAVEFORMATEX& format) = 0;
    // Queues sound; may wait briefly while the device's buffer is full. Streaming thread.
    virtual void Write(std::span<const std::uint8_t> pcm) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Drops what is queued and not yet heard.
    virtual void Flush() = 0;
    // How much sound has been played since Open, in 100 ns units; any thread.
    virtual REFERENCE_TIME Position() = 0;
};

// The sound server when one is reachable and PRAVIX_SILENT_AUDIO is unset, else silent.
std::unique_ptr<AudioSink> MakeAudioSink();
std::unique_ptr<AudioSink> MakeSilentAudioSink();

}  // namespace platform::dshow
