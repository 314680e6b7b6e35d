// Console output and the interrupt wait natively.
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

namespace brivel::platform {
namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void PrintOut(std::string_view text) {
    writeAll(STDOUT_FILENO, text);
}
void PrintErr(std::string_view text) {
    writeAll(STDERR_FILENO, text);
}

namespace {
sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void CatchInterrupts() {
    // Blocked in every thread started from now on; WaitForInterrupt takes them synchronously.
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitForInterrupt() {
    CatchInterrupts();
    const sigset_t set = interruptSignals();
    int sig = 0;
    sigwait(&set, &sig);
}

}  // namespace brivel::platform
