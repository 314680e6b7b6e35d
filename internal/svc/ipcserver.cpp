// The pipe server: serving threads, framing, limits and shutdown; the methods are ServiceApi's.
#include "svc/ipcserver.h"

#include "common/scope_exit.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipc/contract.h"

namespace brivel::svc {

Server::Server(ServiceApi& api, Logger& svcLog, std::string pipeName)
    : api_(api), svcLog_(svcLog), pipeName_(std::move(pipeName)) {}

Server::~Server() {
    Shutdown();
}

Result<void> Server::Run() {
    platform::ListenOptions opts;
    opts.sddl = kServicePipeSddl;
    opts.maxInstances = static_cast<uint32_t>(limits_.connections);
    opts.bufferBytes = limits_.pipeBuffer;
    auto listener = listen_(pipeName_, opts);
    if (!listener) {
        svcLog_.Writef("命名管道监听失败: {}", listener.error().message);
        return Fail(listener.error());
    }
    listener_ = std::move(*listener);
    svcLog_.Writef("IPC 监听就绪: {}", pipeName_);
    for (size_t i = 0; i < limits_.connections; ++i) {
        try {
            workers_.emplace_back([this] { serveLoop(); });
        } catch (const std::exception& e) {
            // Fewer threads serve fewer clients at once; none serves nobody.
            svcLog_.Writef("IPC 服务线程启动失败: {}", e.what());
            break;
        }
    }
    if (workers_.empty()) {
        listener_->close();
        return Fail("IPC 服务线程启动失败");
    }
    return {};
}

bool Server::backOff(const Error& error, std::chrono::milliseconds& delay) {
    std::unique_lock<std::mutex> lock(connMu_);
    if (shutdown_) return false;
    const auto now = std::chrono::steady_clock::now();
    const std::string kind = error.code ? std::to_string(error.code) : error.message;
    auto [it, first] = lastAcceptLog_.try_emplace(kind, now);
    if (first || now - it->second >= std::chrono::minutes(1)) {
        it->second = now;
        lock.unlock();
        svcLog_.Writef("IPC accept 失败, 稍后重试: {}", error.message);
        lock.lock();
    }
    stopCv_.wait_for(lock, delay, [&] { return shutdown_; });
    delay = std::min(delay * 2, std::chrono::milliseconds(2000));
    return !shutdown_;
}

void Server::serveLoop() {
    std::chrono::milliseconds delay(50);
    for (;;) {
        auto conn = listener_->accept();
        if (!conn) {
            // The listener keeps serving whatever went wrong; only a shutdown ends this thread.
            if (!backOff(conn.error(), delay)) return;
            continue;
        }
        delay = std::chrono::milliseconds(50);
        {
            std::lock_guard<std::mutex> lock(connMu_);
            if (shutdown_) return;
            conns_.insert(conn->get());
        }
        try {
            handle(**conn);
        } catch (...) {
            // One broken connection must not take the service down.
        }
        (*conn)->close();
        std::lock_guard<std::mutex> lock(connMu_);
        conns_.erase(conn->get());
    }
}

void Server::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(connMu_);
        if (shutdown_) return;
        shutdown_ = true;
        for (platform::Conn* c : conns_) c->close();
    }
    stopCv_.notify_all();
    if (listener_) listener_->close();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
}

void Server::handle(platform::Conn& conn) {
    using platform::Clock;
    ScopeExit flushAtEnd([this] { svcLog_.Flush(); });
    LineSplitter lines(ipc::kMaxLineBytes);
    bool writeFailed = false;
    Clock::time_point lineDue = Clock::now() + limits_.idle;
    auto onLine = [&](std::string_view raw) {
        if (writeFailed) return;
        const std::string_view line = TrimSpace(raw);
        if (line.empty()) {
            lineDue = Clock::now() + limits_.idle;
            return;
        }
        bool undecodable = false;
        const std::string response = answerLine(line, &undecodable);
        // Both time limits count from the answer: the next line is due 30 s after it, which is
        // never sooner than 30 s after this line came. One clock reading serves both.
        const Clock::time_point answered = Clock::now();
        lineDue = answered + limits_.idle;
        const Clock::time_point writeDue = answered + limits_.replyWrite;
        conn.setDeadline(writeDue);
        // The answer to an undecodable line may fail to arrive without ending the connection; an
        // answer the client does not take in time ends it.
        if (!conn.writeAll(response) && (!undecodable || Clock::now() >= writeDue)) writeFailed = true;
        svcLog_.FlushIfDue();  // the request lines, now that the client is not waiting for them
        conn.setDeadline(lineDue);
    };
    conn.setDeadline(lineDue);
    for (;;) {
        auto [buf, room] = lines.space();
        if (!buf) return;  // a line over the limit ends the connection without a response
        auto got = conn.read(buf, room);
        if (!got) return;  // a read error, or no complete line in time
        if (*got == 0) break;
        lines.commit(*got, onLine);
        if (writeFailed) return;
    }
    onLine(lines.rest());  // a last line without a line feed still counts
}

std::string Server::answerLine(std::string_view line, bool* undecodable) {
    ipc::Request req;
    ipc::Response resp;
    if (!ipc::DecodeRequestLine(line, req)) {
        if (undecodable) *undecodable = true;
        resp.ID = 0;
        resp.OK = false;
        resp.Error = ipc::kErrBadRequest;
        resp.Message = "请求不是合法 JSON";
    } else {
        resp = api_.Handle(req);
    }
    std::string out = ipc::Encode(resp);
    out += '\n';
    return out;
}

}  // namespace brivel::svc
