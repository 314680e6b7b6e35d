// The service's end of the pipe: one thread per connection, one response line per request line.
#pragma once

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "ipc/records.h"
#include "platform/pipe.h"
#include "svc/config.h"
#include "svc/log.h"
#include "svc/service.h"
#include "svc/supervision.h"

namespace brivel::svc {

// The pipe's access list: Everyone may read and write (connect and call); only SYSTEM and
// Administrators hold FILE_CREATE_PIPE_INSTANCE, so no other user can add a server of their own
// behind the name.
inline constexpr const char* kServicePipeSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;WD)";

// Splits a byte stream into lines of at most maxLine bytes including the line feed.
class LineSplitter {
public:
    explicit LineSplitter(size_t initial = 8192, size_t maxLine = ipc::kMaxLineBytes);
    // Free space to read into (grows the buffer up to the limit); empty when a line is too long.
    std::pair<char*, size_t> space();
    // Takes n bytes read into space(); calls onLine for every complete line.
    template <class F>
    void commit(size_t n, F&& onLine) {
        len_ += n;
        size_t start = 0;
        while (scanned_ < len_) {
            const void* hit = std::memchr(buf_.data() + scanned_, '\n', len_ - scanned_);
            if (!hit) {
                scanned_ = len_;
                break;
            }
            const size_t pos = static_cast<const char*>(hit) - buf_.data();
            onLine(std::string_view(buf_.data() + start, pos - start));
            start = pos + 1;
            scanned_ = start;
        }
        if (start > 0) {
            std::memmove(buf_.data(), buf_.data() + start, len_ - start);
            len_ -= start;
            scanned_ -= start;
        }
    }
    // The final line without a line feed, if any.
    std::string_view rest() const { return std::string_view(buf_.data(), len_); }
    bool tooLong() const { return len_ >= max_; }

private:
    std::string buf_;
    size_t len_ = 0;
    size_t scanned_ = 0;
    size_t max_;
};

class Server {
public:
    Server(CoreSupervisor& core, PeerSource& poller, Logger& log, Logger& svcLog, ConfigStore& store,
           std::string token, std::string ver, StateHolder& state, std::string pipeName);
    ~Server();

    // Opens the listener and starts the accept loop; returns at once.
    Result<void> Run();

    // Serves one connection until it ends.
    void handle(platform::Conn& conn);
    // One request, as decoded from a line.
    ipc::Response dispatch(int64_t id, const std::string& method, const std::string& token, const std::string& params);
    ipc::Status buildStatus();
    // Decodes and answers one trimmed, non-empty request line (what handle does per line).
    std::string answerLine(std::string_view line, bool* undecodable = nullptr);

    // Closes the listener and every open connection and waits for their threads (tests; the
    // service itself never stops its server).
    void Shutdown();

private:
    void acceptLoop();
    bool privileged(const std::string& token) const;

    CoreSupervisor& core_;
    PeerSource& poller_;
    Logger& log_;
    Logger& svcLog_;
    ConfigStore& store_;
    const std::string token_;
    const std::string ver_;
    StateHolder& state_;
    const std::string pipeName_;

    std::unique_ptr<platform::Listener> listener_;
    std::thread acceptThread_;
    std::mutex connMu_;
    std::condition_variable connCv_;
    std::set<platform::Conn*> conns_;
    bool shutdown_ = false;
};

}  // namespace brivel::svc
