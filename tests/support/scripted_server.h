// A pipe server for client tests: answers each connection with a scripted reply.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pipe.h"

namespace brivel::testing {

// Listens on a pipe from construction and serves clients one at a time on its own thread: it reads
// up to the first LF, records the line, passes it to the reply function, sends the answer and
// closes. Tests read the recorded lines from their own thread, so a mutex guards that list. The
// destructor closes the listener to end the accept loop, then joins the thread.
class ScriptedServer {
public:
    // reply gets the request line (without LF) and returns the bytes to send before closing.
    ScriptedServer(std::string name, std::function<std::string(const std::string&)> reply)
        : name_(std::move(name)), reply_(std::move(reply)) {
        auto l = platform::Listen(name_, {});
        if (!l) throw std::runtime_error(l.error().message);
        listener_ = std::move(*l);
        thread_ = std::thread([this] {
            for (;;) {
                auto c = listener_->accept();
                if (!c) return;
                std::string line;
                char buf[4096];
                while (line.find('\n') == std::string::npos) {
                    auto n = (*c)->read(buf, sizeof buf);
                    if (!n || *n == 0) break;
                    line.append(buf, *n);
                }
                // When the client closed or the read failed before an LF came, find gives npos and
                // the partial line is kept whole.
                line = line.substr(0, line.find('\n'));
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    requests_.push_back(line);
                }
                // Runs after the lock is released, so the reply function may itself call
                // requests() without deadlock.
                const std::string out = reply_(line);
                if (!out.empty()) IgnoreError((*c)->writeAll(out), "a client that left sees no reply");
                (*c)->close();
            }
        });
    }
    ~ScriptedServer() {
        listener_->close();
        thread_.join();
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

private:
    std::string name_;
    std::function<std::string(const std::string&)> reply_;
    std::unique_ptr<platform::Listener> listener_;
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> requests_;
};

}  // namespace brivel::testing
