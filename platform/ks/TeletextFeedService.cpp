/*
 * Sends teletext packets to the listeners of a local feed from one background thread. Each pass
 * reads the current analog reading, makes a new generator when the channel changes, and sends one
 * frame's packets. StartTeletextFeedService creates the service on its first call; later calls
 * change nothing, even with another device id.
 */
#include "platform/ks/TeletextFeedService.h"

#include "platform/core/LocalFeed.h"
#include "platform/ks/CaptureDevices_p.h"
#include "platform/outside/teletext/TeletextFeed.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ks {

namespace {

// 25 frames a second, the rate of 625-line video.
constexpr auto kFrameTime = std::chrono::milliseconds(40);
constexpr int kTeletextLines = 625;

class TeletextFeedService {
public:
    explicit TeletextFeedService(std::string deviceInstanceId)
        : deviceInstanceId_(std::move(deviceInstanceId)), feed_(teletext::kAnalogFeedName), thread_([this] { Run(); })
    {
    }
    ~TeletextFeedService()
    {
        {
            // Setting the flag under the lock keeps the thread from missing the wake-up between
            // testing stop_ and going to sleep.
            std::scoped_lock lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void Run()
    {
        std::unique_lock lock(lock_);
        // A timeout means the next frame is due; a true result means stop. The lock is released
        // during Frame so the destructor can set stop_ meanwhile.
        while (!wake_.wait_for(lock, kFrameTime, [this] { return stop_; })) {
            lock.unlock();
            Frame();
            lock.lock();
        }
    }

    void Frame()
    {
        // Forgetting the channel makes the next listener start with a reset and a new generator if
        // the channel carries data.
        if (feed_.Listeners() == 0) {
            generator_.reset();
            channel_ = kNoChannel;
            return;
        }
        const machine::AnalogReading reading = CurrentReading();
        const auto board = AnalogBoard::Of(deviceInstanceId_);
        const bool carries = CarriesVbiData(reading, *board, kTeletextLines);
        const int channel = carries ? reading.channelIndex : kNoChannel;
        // Losing the signal counts as a change too: listeners get the reset, and no generator is
        // made.
        if (channel != channel_) {
            channel_ = channel;
            generator_.reset();
            if (carries)
                generator_.emplace(*reading.channel, kTeletextLines);
            feed_.Send(static_cast<std::uint8_t>(teletext::FeedMessage::kReset), {});
        }
        if (!generator_ || !generator_->CarriesTeletext())
            return;
        const std::string clock = ClockText();
        packets_.clear();
        for (int i = 0; i < machine::kTeletextPacketsPerFrame; ++i) {
            const machine::TeletextPacket packet = generator_->NextTeletextPacket(clock);
            packets_.insert(packets_.end(), packet.begin(), packet.end());
        }
        feed_.Send(static_cast<std::uint8_t>(teletext::FeedMessage::kLines), packets_);
    }

    static constexpr int kNoChannel = -2;

    const std::string deviceInstanceId_;
    platform::FeedServer feed_;
    std::optional<machine::VbiGenerator> generator_;
    int channel_ = kNoChannel;
    std::vector<std::uint8_t> packets_;
    // Guards stop_ alone; generator_, channel_ and packets_ are used only by the thread.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is made
};

}  // namespace

void StartTeletextFeedService(const std::string& deviceInstanceId)
{
    static std::mutex lock;
    static std::unique_ptr<TeletextFeedService> service;
    std::scoped_lock guard(lock);
    if (!service)
        service = std::make_unique<TeletextFeedService>(deviceInstanceId);
}

}  // namespace ks
