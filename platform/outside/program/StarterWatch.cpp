#include "platform/outside/program/StarterWatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

namespace outside {

namespace {

// How often the helper looks for its starter.
constexpr int kStarterPollMs = 250;
constexpr pid_t kInitProcess = 1;

}  // namespace

pid_t EndWithStarter()
{
    const pid_t starter = ::getppid();
    if (starter <= kInitProcess || !QCoreApplication::instance())
        return 0;
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(kStarterPollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, starter] {
        // A helper whose starter ended belongs to another parent now.
        if (::getppid() == starter)
            return;
        poll->stop();
        QCoreApplication::exit(0);
    });
    poll->start();
    return starter;
}

}  // namespace outside
