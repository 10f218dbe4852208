// A bounded queue of decoded pictures with a worker thread that hands each to a handler
// (colour conversion and delivery downstream), so decoding and conversion overlap.
//
// Flow: Push waits while the queue is full (the renderer's pace reaches the decoder);
// BeginFlush drops what is queued and refuses pushes until EndFlush, which waits until the
// worker has finished the picture it was handling; Stop ends the worker. End of stream is
// queued behind the pictures so it is handed on after the last one.
//
// Threads: Push and PushEndOfStream from the decoding thread; BeginFlush, EndFlush, Start
// and Stop from the streaming or the graph's thread. The handler runs on the worker only.
#pragma once

#include "platform/core/WinTypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace platform::outside::media {

class PictureQueue {
public:
    struct Item {
        AVFrame* frame = nullptr;  // null for the end-of-stream marker
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        bool discontinuity = false;
    };
    using Handler = std::function<void(const Item& item)>;

    PictureQueue(std::size_t capacity, Handler handler);
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    void Start();
    void Stop();

    // Queues a reference to `frame`. False (nothing queued) while flushing or stopped.
    bool Push(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity);
    void PushEndOfStream();
    void BeginFlush();
    void EndFlush();
    // Waits until every queued item has been handled.
    void WaitUntilIdle();

private:
    void Run();
    void ClearLocked();

    const std::size_t capacity_;
    Handler handler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool running_ = false;
    bool flushing_ = false;
    bool busy_ = false;
    std::thread worker_;
};

}  // namespace platform::outside::media
