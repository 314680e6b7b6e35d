// The baseline for the service's resident memory: a C++ program that only sleeps (natively, and
// under Wine for the service's figure there).
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
int sleepForever() {
    std::puts("sleeping");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
}  // namespace

#ifdef _WIN32
int wmain() {
    return sleepForever();
}
#else
int main() {
    return sleepForever();
}
#endif
