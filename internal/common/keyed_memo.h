// One string value kept with the string it was made from: asking again with the same key costs a
// comparison under a lock instead of the work. Meant to be made once with `new` and never
// destroyed, as a thread may still ask while the process ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/mutex.h"

namespace brivel {

class KeyedMemo {
public:
    std::optional<std::string> find(const std::string& key) {
        MutexLock lock(mu_);
        if (known_ && key == key_) return value_;
        return std::nullopt;
    }
    void keep(std::string key, std::string value) {
        MutexLock lock(mu_);
        known_ = true;
        key_ = std::move(key);
        value_ = std::move(value);
    }

private:
    Mutex mu_;
    bool known_ GUARDED_BY(mu_) = false;
    std::string key_ GUARDED_BY(mu_);
    std::string value_ GUARDED_BY(mu_);
};

}  // namespace brivel
