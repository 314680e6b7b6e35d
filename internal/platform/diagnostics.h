// Facts of the machine for the diagnostics report: the system's version, who runs the program,
// and how the service is registered.
#pragma once

#include <string>

namespace brivel::platform {

struct SystemFacts {
    std::string system;          // "Windows 10.0 (build 19045)"
    std::string account;         // the user this program runs as
    bool administrator = false;  // a member of Administrators (elevated or not)
    bool elevated = false;       // with the Administrators group in force now
};
SystemFacts ReadSystemFacts();

struct ServiceFacts {
    bool registered = false;
    std::string startType;  // "自动", "手动", "禁用"…
    std::string path;       // the command line the service manager starts
    std::string state;      // "运行中", "已停止"…
    std::string error;      // why nothing could be read; empty when it could
};
ServiceFacts ReadServiceFacts(const std::string& name);

}  // namespace brivel::platform
