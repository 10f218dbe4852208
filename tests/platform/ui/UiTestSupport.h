// Helpers of the window-layer tests: a window that records the messages it handles, and event
// pumping until a condition holds.
#pragma once

#include "platform/ui/Window.h"
#include "tests/harness/Testing.h"

#include <QCoreApplication>
#include <QTimer>

#include <mutex>
#include <string>
#include <vector>

namespace uitest {

// Runs the UI thread's loop until `done` (5 s at most); the test fails on time-out.
inline bool Pump(const std::function<bool()>& done, int timeoutMs = 5000)
{
    return pravix::testing::WaitUntil(done, timeoutMs);
}

// Runs the loop for everything that is already queued.
inline void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs `action` from the loop once `window` is on screen (for code that runs inside DoModal).
inline void WhenVisible(CWnd& window, std::function<void()> action)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &window, action = std::move(action)] {
        if (!window.m_hWnd || !window.IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// A top-level window that writes a line per handled message into a journal.
class RecordingWindow : public CWnd {
public:
    explicit RecordingWindow(std::vector<std::string>* journal, std::string name = "w") : journal_(journal), name_(std::move(name)) {}

    BOOL CreateTopLevel(const char* title = "", RECT rect = RECT{100, 100, 420, 340})
    {
        return CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW, rect, nullptr, 0);
    }
    BOOL CreateChild(CWnd* parent, UINT id, RECT rect = RECT{10, 10, 110, 60})
    {
        return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, id);
    }
    void Note(const std::string& line)
    {
        std::scoped_lock lock(lock_);
        journal_->push_back(name_ + ":" + line);
    }
    using CWnd::MapMessage;

protected:
    void OnTimer(UINT_PTR id) override { Note("timer " + std::to_string(id)); }
    void OnClose() override
    {
        Note("close");
        CWnd::OnClose();
    }
    void OnDestroy() override { Note("destroy"); }

private:
    std::vector<std::string>* journal_;
    std::string name_;
    std::mutex lock_;
};

}  // namespace uitest
