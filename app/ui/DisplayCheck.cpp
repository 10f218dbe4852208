#include "app/ui/DisplayCheck.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Toolkit platforms that draw without a display.
constexpr std::string_view kHeadlessPlatforms[] = {"offscreen", "minimal", "vnc", "linuxfb", "eglfs", "vkkhrdisplay"};
constexpr const char* kX11SocketFolder = "/tmp/.X11-unix/X";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A local stream socket that accepts a connection at `path` (abstract names start with '@').
bool SocketAnswers(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path.front() == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

bool WaylandAnswers()
{
    const std::string display = Env("WAYLAND_DISPLAY");
    if (display.empty())
        return false;
    if (display.front() == '/')
        return SocketAnswers(display);
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    return !runtime.empty() && SocketAnswers(runtime + "/" + display);
}

// ":N" and ":N.S" are local displays with a socket of their own; any other form (a host
// name, a launcher path) is left for the toolkit to try.
bool X11Answers()
{
    const std::string display = Env("DISPLAY");
    if (display.empty())
        return false;
    if (display.front() != ':')
        return true;
    const std::string number = display.substr(1, display.find('.') == std::string::npos ? std::string::npos : display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true;
    return SocketAnswers(kX11SocketFolder + number) || SocketAnswers(std::string("@") + kX11SocketFolder + number);
}

}  // namespace

std::optional<std::string> MissingDisplayReason()
{
    const std::string platform = Env("QT_QPA_PLATFORM");
    const std::string_view first = std::string_view(platform).substr(0, platform.find_first_of(":;"));
    for (std::string_view headless : kHeadlessPlatforms)
        if (first == headless)
            return std::nullopt;
    const bool wantsWayland = first.rfind("wayland", 0) == 0;
    const bool wantsX11 = first == "xcb";
    if (!wantsX11 && WaylandAnswers())
        return std::nullopt;
    if (!wantsWayland && X11Answers())
        return std::nullopt;
    if (!first.empty() && !wantsWayland && !wantsX11)
        return std::nullopt;  // another platform of the toolkit: it knows its own needs
    if (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty())
        return std::string("no display is set (DISPLAY or WAYLAND_DISPLAY)");
    return "the display " + (Env("DISPLAY").empty() ? Env("WAYLAND_DISPLAY") : Env("DISPLAY")) + " does not answer";
}
