// The size baseline: a hello-world built the same way as the programs (static, stripped).
#include <cstdio>

#ifdef _WIN32
int wmain() {
#else
int main() {
#endif
    std::puts("hello");
    return 0;
}
