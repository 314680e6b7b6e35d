// Runs a command as the reaper of everything it starts and tells the CPU time of that tree by the
// programs' names: under Wine every process a program starts is orphaned at once, so a short-lived
// child's time is lost unless its reaper collects it.
//   tree_cpu -- COMMAND [ARGS...]
// The command's input and output go to /dev/null. Each line read on stdin is answered with "cpu_ms NAME MS" for each
// name seen so far (ended processes and running ones together) and "runs NAME N" (processes of that name that ended),
// then "end"; end of input ends the command's whole tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

std::mutex mu;
std::map<std::string, double> endedMs;  // by name
std::map<std::string, int> endedRuns;

std::string readFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

std::string nameOf(pid_t pid) {
    std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm.empty() ? "?" : comm;
}

// Processes whose parent is this one (the command and every orphan of its tree), with their
// user and system time so far in milliseconds.
std::map<pid_t, std::pair<std::string, double>> running() {
    std::map<pid_t, std::pair<std::string, double>> out;
    const long hz = sysconf(_SC_CLK_TCK);
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &state, &ppid,
                        &utime, &stime) != 4)
            continue;
        if (ppid != getpid() || state == 'Z') continue;
        out[pid] = {nameOf(pid), 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(hz)};
    }
    closedir(d);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string(argv[first]) == "--") ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: tree_cpu -- COMMAND [ARGS...]\n");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t cmd = fork();
    if (cmd == 0) {
        // Its output would mix with the answers; nothing it runs may hold this program's pipes.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        execvp(argv[first], argv + first);
        _exit(127);
    }
    // Reaps whatever ends, with its own time, under the name it had.
    std::thread reaper([] {
        for (;;) {
            siginfo_t info{};
            if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
                if (errno == ECHILD) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                continue;
            }
            const std::string name = nameOf(info.si_pid);
            struct rusage ru {};
            int status = 0;
            if (wait4(info.si_pid, &status, 0, &ru) != info.si_pid) continue;
            const double ms = ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 + ru.ru_stime.tv_sec * 1000.0 +
                              ru.ru_stime.tv_usec / 1000.0;
            std::lock_guard<std::mutex> lock(mu);
            endedMs[name] += ms;
            ++endedRuns[name];
        }
    });
    reaper.detach();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::map<std::string, double> ms;
        std::map<std::string, int> runs;
        {
            std::lock_guard<std::mutex> lock(mu);
            ms = endedMs;
            runs = endedRuns;
        }
        for (const auto& [pid, p] : running()) ms[p.first] += p.second;
        for (const auto& [name, v] : ms) std::printf("cpu_ms %s %.0f\n", name.c_str(), v);
        for (const auto& [name, n] : runs) std::printf("runs %s %d\n", name.c_str(), n);
        std::printf("end\n");
        std::fflush(stdout);
    }
    // The command's group, and every orphan that came here.
    kill(-cmd, SIGKILL);
    for (const auto& [pid, p] : running()) kill(pid, SIGKILL);
    return 0;
}
