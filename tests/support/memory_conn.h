// An in-memory connection: the test writes what the client sends and reads what the server wrote.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/pipe.h"

namespace brivel::testing {

class MemoryConn final : public platform::Conn {
public:
    // Bytes the server will read, delivered in pieces of at most chunk bytes.
    explicit MemoryConn(std::string input, size_t chunk = 1 << 20) : input_(std::move(input)), chunk_(chunk) {}

    Result<size_t> read(char* buf, size_t n) override {
        const size_t k = std::min({n, chunk_, input_.size() - pos_});
        input_.copy(buf, k, pos_);
        pos_ += k;
        return k;
    }
    Result<void> writeAll(std::string_view data) override {
        if (failWrites) return Fail("broken pipe");
        output.append(data);
        ++writes;
        return {};
    }
    void setDeadline(platform::Clock::time_point) override {}
    void close() override { closed = true; }
    Result<uint32_t> peerProcessId() override { return identity.pid; }
    platform::PeerIdentity peerIdentity() override { return identity; }

    std::string output;
    int writes = 0;
    bool closed = false;
    bool failWrites = false;
    platform::PeerIdentity identity{1, "uid:1000", false};

private:
    std::string input_;
    size_t pos_ = 0;
    size_t chunk_;
};

}  // namespace brivel::testing
