/*
 * Answers power, screen-saver and shutdown requests from one process-wide state behind one mutex.
 * The three request calls first record what was asked, then act outside the process where they
 * can: the first two over the session bus, the third by starting a system tool. Both bus users
 * share a single inhibit and one flag for it, so the latest request that the bus accepts decides
 * whether it is held.
 */
#include "platform/core/Power.h"

#include "platform/core/Debug.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"

#include <cstdlib>
#include <mutex>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace platform::power {

namespace {

struct PowerState {
    std::mutex lock;
    std::vector<std::string> requests;
    DWORD executionState = ES_CONTINUOUS;
    bool screenSaverActive = true;
    // True only after the bus call for an inhibit succeeded; without a session bus it stays false
    // whatever the program asked for.
    bool inhibitHeld = false;
};

PowerState& State()
{
    static PowerState state;
    return state;
}

// The caller must hold st.lock. The text is logged first because the move empties it.
void Record(PowerState& st, std::string what)
{
    OutputDebugString("power: " + what);
    st.requests.push_back(std::move(what));
}

// Holds an idle inhibit through the session bus. The session drops it when this process's
// connection closes, so a crash cannot leave the desktop without its screen saver.
bool HoldSessionInhibit(bool hold)
{
    if (!QCoreApplication::instance() || std::getenv("PRAVIX_NO_SESSION_INHIBIT"))
        return false;
    // Releasing needs the cookie that the matching Inhibit returned. Both callers hold the state
    // lock, which therefore guards this variable too.
    static uint cookie = 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", bus);
    if (!saver.isValid())
        return false;
    if (hold) {
        QDBusReply<uint> reply = saver.call("Inhibit", "Pravix", "Watching television");
        if (!reply.isValid())
            return false;
        cookie = reply.value();
        return true;
    }
    saver.call("UnInhibit", cookie);
    return true;
}

}  // namespace

DWORD SetThreadExecutionState(DWORD flags)
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    const DWORD previous = st.executionState;
    Record(st, text::Format("execution-state %08x", flags));
    if (flags & ES_CONTINUOUS)
        st.executionState = flags;
    const bool wantAwake = (flags & ES_CONTINUOUS) && (flags & (ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED));
    // The bus is called only on a change, and the flag follows only on success, so after a failure
    // the next call tries again.
    if (wantAwake != st.inhibitHeld && HoldSessionInhibit(wantAwake))
        st.inhibitHeld = wantAwake;
    return previous;
}

bool IsScreenSaverActive()
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    return st.screenSaverActive;
}

bool SetScreenSaverActive(bool active)
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    Record(st, active ? "screensaver on" : "screensaver off");
    st.screenSaverActive = active;
    // Equality means a change is due: active false with nothing held takes the inhibit, active
    // true with one held releases it.
    if (active == st.inhibitHeld && HoldSessionInhibit(!active))
        st.inhibitHeld = !active;
    return true;
}

bool RequestShutdown(ShutdownKind kind)
{
    const char* what = kind == ShutdownKind::PowerOff ? "poweroff" : kind == ShutdownKind::Reboot ? "reboot" : "logoff";
    {
        // The lock ends with this block, so no process is started while it is held.
        auto& st = State();
        std::scoped_lock lock(st.lock);
        Record(st, std::string("shutdown ") + what);
    }
    const char* allow = std::getenv("PRAVIX_ALLOW_POWER");
    // When not allowed, the request counts as successful once recorded.
    if (!allow || std::string_view(allow) != "1")
        return true;
    if (kind == ShutdownKind::LogOff)
        return StartProcess("/usr/bin/loginctl", {"terminate-session", ""}).started;
    return StartProcess("/usr/bin/systemctl", {kind == ShutdownKind::PowerOff ? "poweroff" : "reboot"}).started;
}

std::vector<std::string> RecordedRequests()
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    return st.requests;
}

void ClearRecordedRequests()
{
    auto& st = State();
    std::scoped_lock lock(st.lock);
    st.requests.clear();
}

}  // namespace platform::power
