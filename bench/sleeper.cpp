// The baseline for the service's resident memory: a C++ program that only sleeps (natively, and
// under Wine for the service's figure there). "sleeper N" also keeps N idle threads beside the main
// one: under Wine each thread is resident at about a megabyte of stack, whatever size it asks for,
// so the service is also judged against a sleeper with as many threads as it has.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <thread>
#include <vector>

namespace {
[[noreturn]] void idle() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int sleepForever(int threads) {
    std::vector<std::thread> extra;
    for (int i = 0; i < threads; ++i) extra.emplace_back(idle);
    std::puts("sleeping");
    std::fflush(stdout);
    idle();
}

int threadCount(long n) {
    return n > 0 && n < 1000 ? static_cast<int>(n) : 0;
}
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return sleepForever(threadCount(argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 0));
}
#else
int main(int argc, char** argv) {
    return sleepForever(threadCount(argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0));
}
#endif
