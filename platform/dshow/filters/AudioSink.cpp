/*
 * Supplies two sinks: one that only keeps time, and one that feeds a QAudioSink through a ring
 * buffer. The streaming thread pushes bytes into PcmQueue, waiting while it is full, and the
 * QAudioSink pulls them out. The QAudioSink and the queue are created and deleted on thread_;
 * RunOnSinkThread carries calls there and blocks until they are done. Write and Flush go to the
 * queue directly, under its own lock.
 */
#include "platform/dshow/filters/AudioSink.h"

#include "platform/core/Clock.h"
#include "platform/core/Debug.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::dshow {

namespace {

constexpr char kSilentAudioVariable[] = "PRAVIX_SILENT_AUDIO";
constexpr REFERENCE_TIME kUnitsPerMicrosecond = 10;
// The sound queued between the renderer and the device: a quarter of a second.
constexpr int kQueueMilliseconds = 250;
constexpr int kMillisecondsPerSecond = 1000;
// A writer waits at most this long for room before it drops the rest (device stuck).
constexpr auto kWriteWaitLimit = std::chrono::milliseconds(500);

REFERENCE_TIME SteadyNow()
{
    const auto since = platform::CurrentClock().Steady().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// Position follows the platform clock while playing; what is written goes nowhere.
class SilentAudioSink final : public AudioSink {
public:
    bool Open(const WAVEFORMATEX&) override { return true; }
    void Write(std::span<const std::uint8_t>) override {}
    void Play() override
    {
        std::scoped_lock lock(lock_);
        // A second Play must not move startedAt_, or the time since the first would be lost.
        if (!playing_) {
            playing_ = true;
            startedAt_ = SteadyNow();
        }
    }
    void Pause() override
    {
        std::scoped_lock lock(lock_);
        if (playing_) {
            played_ += SteadyNow() - startedAt_;
            playing_ = false;
        }
    }
    void Flush() override {}
    REFERENCE_TIME Position() override
    {
        std::scoped_lock lock(lock_);
        // Finished spans plus the current one: 2 s played, 5 s paused and 1 s played give
        // 30,000,000.
        return played_ + (playing_ ? SteadyNow() - startedAt_ : 0);
    }

private:
    std::mutex lock_;
    bool playing_ = false;
    REFERENCE_TIME startedAt_ = 0;
    REFERENCE_TIME played_ = 0;
};

// The bytes between the streaming thread and the device; the device pulls from it on the
// sink's own thread and hears silence when it runs dry.
class PcmQueue final : public QIODevice {
public:
    // The capacity must not be zero, since indexes are taken modulo the buffer size. Open ensures
    // this by using at least one block.
    explicit PcmQueue(std::size_t capacity) : buffer_(capacity) {}

    // Waits while full; returns how many bytes were queued (fewer when closed or stuck).
    std::size_t Push(std::span<const std::uint8_t> bytes)
    {
        std::unique_lock lock(lock_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The wait ends with room, closing or the time limit. The limit starts anew on each
            // pass, so a long write may wait several times.
            if (!room_.wait_for(lock, kWriteWaitLimit, [&] { return closed_ || size_ < buffer_.size(); }) || closed_)
                break;
            const std::size_t take = std::min(bytes.size() - done, buffer_.size() - size_);
            // New bytes go behind the queued ones and wrap: with 8 bytes of buffer, head_ 6 and
            // size_ 1, the next go to 7 and then 0.
            for (std::size_t i = 0; i < take; ++i)
                buffer_[(head_ + size_ + i) % buffer_.size()] = bytes[done + i];
            size_ += take;
            done += take;
        }
        return done;
    }
    void Clear()
    {
        std::scoped_lock lock(lock_);
        // head_ can stay where it is: with size_ 0 the next push starts writing there.
        size_ = 0;
        room_.notify_all();
    }
    void CloseQueue()
    {
        std::scoped_lock lock(lock_);
        // Closing is final; each later Push returns without queuing anything.
        closed_ = true;
        room_.notify_all();
    }
    bool isSequential() const override { return true; }
    // Reports at least the full capacity however little is queued, matching readData, which
    // delivers the whole amount asked for.
    qint64 bytesAvailable() const override { return static_cast<qint64>(buffer_.size()) + QIODevice::bytesAvailable(); }

protected:
    // Fills the request completely: asked for 4096 bytes with 1000 queued, it copies 1000, adds
    // 3096 zeros and returns 4096.
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::scoped_lock lock(lock_);
        const auto want = static_cast<std::size_t>(maxSize);
        const std::size_t take = std::min(want, size_);
        for (std::size_t i = 0; i < take; ++i)
            data[i] = static_cast<char>(buffer_[(head_ + i) % buffer_.size()]);
        head_ = (head_ + take) % buffer_.size();
        size_ -= take;
        std::memset(data + take, 0, want - take);  // an underrun plays silence; the clock goes on
        room_.notify_all();
        return maxSize;
    }
    // Sound enters through Push, not through the device's write side.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::mutex lock_;
    std::condition_variable room_;
    std::vector<std::uint8_t> buffer_;
    // Index of the oldest queued byte; size_ counts the bytes from there, wrapping at the end of
    // buffer_.
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool closed_ = false;
};

// QAudioSink in pull mode on a thread of its own (the sink needs an event loop).
class QtAudioSink final : public AudioSink {
public:
    // The order matters. Closing the queue first frees a writer waiting in Push; the QAudioSink is
    // stopped and deleted before the queue it reads from; context_ goes last, once its thread has
    // ended. If Open returned before starting the thread, there is nothing to take down.
    ~QtAudioSink() override
    {
        if (queue_)
            queue_->CloseQueue();
        if (thread_.isRunning()) {
            RunOnSinkThread([this] {
                if (sink_) {
                    sink_->stop();
                    delete sink_;
                    sink_ = nullptr;
                }
                delete queue_;
                queue_ = nullptr;
            });
            thread_.quit();
            thread_.wait();
        }
        delete context_;
    }

    // Formats without a QAudioFormat counterpart, such as 24-bit PCM, return false before the
    // thread starts. After a later failure the destructor cleans up.
    bool Open(const WAVEFORMATEX& format) override
    {
        QAudioFormat f;
        f.setSampleRate(static_cast<int>(format.nSamplesPerSec));
        f.setChannelCount(format.nChannels);
        if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32)
            f.setSampleFormat(QAudioFormat::Float);
        else if (format.wBitsPerSample == 8)
            f.setSampleFormat(QAudioFormat::UInt8);
        else if (format.wBitsPerSample == 16)
            f.setSampleFormat(QAudioFormat::Int16);
        else if (format.wBitsPerSample == 32)
            f.setSampleFormat(QAudioFormat::Int32);
        else
            return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(f))
            return false;
        // For 48 kHz 16-bit stereo this is 192,000 * 250 / 1000 = 48,000 bytes. The widening to
        // size_t comes before the multiplication.
        const std::size_t capacity =
            std::max<std::size_t>(format.nBlockAlign, std::size_t(format.nAvgBytesPerSec) * kQueueMilliseconds / kMillisecondsPerSecond);
        thread_.setObjectName("audio sink");
        thread_.start();
        context_ = new QObject;
        // Calls queued to context_ run on the thread it belongs to, so it must be moved before the
        // first RunOnSinkThread.
        context_->moveToThread(&thread_);
        bool ok = false;
        RunOnSinkThread([&] {
            queue_ = new PcmQueue(capacity);
            queue_->open(QIODevice::ReadOnly);
            sink_ = new QAudioSink(device, f);
            sink_->setBufferSize(static_cast<qsizetype>(capacity));
            sink_->start(queue_);
            // Started here so that a device error shows in the result, then suspended until Play.
            sink_->suspend();
            ok = sink_->error() == QAudio::NoError;
        });
        return ok;
    }
    void Write(std::span<const std::uint8_t> pcm) override
    {
        // Runs on the caller's thread: waiting for room on the sink's thread could hold up the
        // reads that make room. What Push could not queue is dropped.
        if (queue_)
            queue_->Push(pcm);
    }
    void Play() override
    {
        // Blocks until the resume has run, so a Position call that follows sees the started sink.
        RunOnSinkThread([this] {
            if (sink_)
                sink_->resume();
        });
    }
    void Pause() override
    {
        RunOnSinkThread([this] {
            if (sink_)
                sink_->suspend();
        });
    }
    void Flush() override
    {
        if (queue_)
            queue_->Clear();
    }
    REFERENCE_TIME Position() override
    {
        std::scoped_lock lock(positionLock_);
        // processedUSecs is safe to read from other threads in practice but not promised:
        // ask the sink's thread.
        qint64 usecs = 0;
        RunOnSinkThread([&] { usecs = sink_ ? sink_->processedUSecs() : 0; });
        return usecs * kUnitsPerMicrosecond;
    }

private:
    // Runs f at once when already on the sink's thread, where a blocking queued call would
    // deadlock, or when there is no context_ yet. Otherwise the caller waits, which keeps the
    // locals that f captures by reference alive.
    template <class F>
    void RunOnSinkThread(F&& f)
    {
        if (!context_ || QThread::currentThread() == &thread_) {
            f();
            return;
        }
        QMetaObject::invokeMethod(context_, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_
    QAudioSink* sink_ = nullptr;  // sink thread
    PcmQueue* queue_ = nullptr;
    std::mutex positionLock_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeSilentAudioSink()
{
    return std::make_unique<SilentAudioSink>();
}

std::unique_ptr<AudioSink> MakeAudioSink()
{
    // The variable counts as set whatever its value, even an empty one. The application object is
    // checked before Qt Multimedia is asked for devices.
    if (std::getenv(kSilentAudioVariable) || !QCoreApplication::instance())
        return MakeSilentAudioSink();
    if (QMediaDevices::audioOutputs().isEmpty())
        return MakeSilentAudioSink();
    return std::make_unique<QtAudioSink>();
}

}  // namespace platform::dshow
