// The baseline for the service's resident memory: a C++ program that only sleeps.
#include <chrono>
#include <cstdio>
#include <thread>

int main() {
    std::puts("sleeping");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
