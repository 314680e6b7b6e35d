// Machine-wide registry keys the service reads but does not own (an organisation's policy), and a
// watch that wakes when such a key changes. Natively, where only the tests run, there is no registry:
// nothing is ever found and the watch only waits to be stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace brivel::platform {

struct RegistryValue {
    enum class Kind { Text, Number, Other } kind = Kind::Other;
    std::string name;
    std::string text;     // REG_SZ and REG_EXPAND_SZ (not expanded)
    uint64_t number = 0;  // REG_DWORD and REG_QWORD
};

// The values of HKEY_LOCAL_MACHINE\subKey. A missing key is no error: present is false.
struct KeyValues {
    bool present = false;
    std::vector<RegistryValue> values;
};
Result<KeyValues> ReadMachineKey(const std::string& subKey);

// Wakes when HKEY_LOCAL_MACHINE\subKey or one of its values changes; while the key is missing, when
// anything changes below its nearest parent that exists (so its creation is seen too).
class KeyWatch {
public:
    enum class Outcome { Changed, Quiet, Stopped };
    virtual ~KeyWatch() = default;
    // Asks to be told of the next change, from now on. A read made after arm() and a wait() after
    // that miss nothing in between.
    virtual Result<void> arm() = 0;
    // Waits for the change armed for, at most limit (Quiet when none came), or until stop().
    virtual Outcome wait(std::chrono::milliseconds limit) = 0;
    // Ends every wait, now and later; any thread may call it.
    virtual void stop() = 0;
};
Result<std::unique_ptr<KeyWatch>> WatchMachineKey(const std::string& subKey);

}  // namespace brivel::platform
