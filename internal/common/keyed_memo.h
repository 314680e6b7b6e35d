// One string value kept with the string it was made from: asking again with the same key costs a
// comparison under a lock instead of the work. Meant to be made once with `new` and never
// destroyed, as a thread may still ask while the process ends.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brivel {

class KeyedMemo {
public:
    std::optional<std::string> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mu_);
        if (known_ && key == key_) return value_;
        return std::nullopt;
    }
    void keep(std::string key, std::string value) {
        std::lock_guard<std::mutex> lock(mu_);
        known_ = true;
        key_ = std::move(key);
        value_ = std::move(value);
    }

private:
    std::mutex mu_;
    bool known_ = false;
    std::string key_, value_;
};

}  // namespace brivel
