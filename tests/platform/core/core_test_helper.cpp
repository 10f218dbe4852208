// A second process for the core tests: holds the single-instance name, writes registry values
// at the same time as the test process, or writes a file as a recording writer does until its
// standard input ends.
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Sync.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// The first argument picks the job. Progress goes out as a line on standard output, failures as
// small exit codes, and an unknown job ends with 64.
int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "reg-write") == 0) {
        platform::RegKey k;
        if (k.Create(platform::RegRoot::LocalMachine, "Software\\Test") != ERROR_SUCCESS)
            return 2;
        const int n = std::atoi(argv[3]);
        // With prefix `v` and count 3 this writes v0 = 0, v1 = 1 and v2 = 2.
        for (int i = 0; i < n; ++i)
            if (k.SetDword(std::string(argv[2]) + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                return 3;
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "hold-lock") == 0) {
        platform::SingleInstanceLock lock(argv[2]);
        if (!lock.Acquire()) {
            std::printf("busy\n");
            return 1;
        }
        std::printf("held\n");
        // Output to a pipe is buffered, so without the flush the parent would not see the line
        // until the sleep is over.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "crash-with-lock") == 0) {
        platform::SingleInstanceLock lock(argv[2]);
        if (!lock.Acquire())
            return 1;
        std::printf("held\n");
        // abort does not flush stdio and runs no destructors, so the line must go out first and
        // the lock object never gets to release itself.
        std::fflush(stdout);
        std::abort();
    }
    if (argc >= 3 && std::strcmp(argv[1], "write-file") == 0) {
        const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || !platform::files::HoldWriterLock(fd))
            return 1;
        const char bytes[] = "recording";
        // `sizeof` includes the closing zero, so ten bytes are written; a short write counts as
        // failure.
        if (::write(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
            return 2;
        std::printf("writing\n");
        std::fflush(stdout);
        char c;
        // Blocks while the parent keeps the pipe open, which keeps the descriptor open too; end of
        // input or an error ends the loop.
        while (::read(0, &c, 1) > 0) {
        }
        ::close(fd);
        return 0;
    }
    return 64;
}
