/*
 * Passes frame references from a pushing thread to one worker through a deque, with one mutex and
 * one condition variable behind each wait. The state flags and the deque are touched only under
 * that mutex. Waiters sleep on the same variable with different conditions, so wake-ups use
 * notify_all. A queued item owns its frame until Run or ClearLocked frees it.
 */
#include "platform/outside/media/PictureQueue.h"

namespace platform::outside::media {

PictureQueue::PictureQueue(std::size_t capacity, Handler handler) : capacity_(capacity), handler_(std::move(handler)) {}

PictureQueue::~PictureQueue()
{
    Stop();
}

void PictureQueue::Start()
{
    std::scoped_lock lock(mutex_);
    if (running_)
        return;
    running_ = true;
    flushing_ = false;
    worker_ = std::thread([this] { Run(); });
}

void PictureQueue::Stop()
{
    std::thread worker;
    {
        std::scoped_lock lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        ClearLocked();
        // The thread is joined after the lock is released, because Run needs the mutex to see
        // running_ cleared and leave.
        worker = std::move(worker_);
    }
    changed_.notify_all();
    worker.join();
}

void PictureQueue::ClearLocked()
{
    for (auto& item : items_)
        av_frame_free(&item.frame);
    items_.clear();
}

bool PictureQueue::Push(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_ || flushing_ || items_.size() < capacity_; });
    if (!running_ || flushing_)
        return false;
    AVFrame* copy = av_frame_clone(&frame);
    if (!copy)
        return false;
    items_.push_back({copy, start, stop, discontinuity});
    changed_.notify_all();
    return true;
}

void PictureQueue::PushEndOfStream()
{
    std::scoped_lock lock(mutex_);
    if (!running_ || flushing_)
        return;
    // A default item has a null frame. It is queued without waiting for room, so the deque may
    // exceed capacity_.
    items_.push_back({});
    changed_.notify_all();
}

void PictureQueue::BeginFlush()
{
    std::scoped_lock lock(mutex_);
    flushing_ = true;
    ClearLocked();
    changed_.notify_all();
}

void PictureQueue::EndFlush()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    flushing_ = false;
}

void PictureQueue::WaitUntilIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_ || (items_.empty() && !busy_); });
}

void PictureQueue::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !running_ || !items_.empty(); });
        if (!running_)
            break;
        Item item = items_.front();
        items_.pop_front();
        busy_ = true;
        changed_.notify_all();  // room for the next push
        // The handler runs unlocked so that pushes and flushes can go on; busy_ stands for the
        // item that is no longer in the deque.
        lock.unlock();
        handler_(item);
        av_frame_free(&item.frame);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace platform::outside::media
