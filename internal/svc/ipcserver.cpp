// The pipe server: serving threads, framing, limits and shutdown; the methods are ServiceApi's.
#include "svc/ipcserver.h"

#include <algorithm>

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
    bool serving = false;
    {
        MutexLock lock(connMu_);
        shares_ =
            PipeShares(ShareLimits{limits_.connections, limits_.perProcess, limits_.perUser, limits_.adminReserve});
        const size_t first = std::max<size_t>(1, std::min(limits_.spare, limits_.connections));
        for (size_t i = 0; i < first; ++i) serving = startWorkerLocked() || serving;
    }
    if (!serving) {
        listener_->close();
        return Fail("IPC 服务线程启动失败");
    }
    return {};
}

bool Server::startWorkerLocked() {
    reapLocked();
    if (shutdown_ || workers_.size() >= limits_.connections) return false;
    try {
        workers_.emplace_back([this] { serveLoop(); });
    } catch (const std::exception& e) {
        // Fewer threads serve fewer clients at once. If none waits now, the thread of the next
        // client that leaves waits again (a thread ends only while others wait).
        svcLog_.Writef("IPC 服务线程启动失败: {}", e.what());
        return false;
    }
    ++waiting_;
    return true;
}

void Server::reapLocked() {
    // An ended thread gave up connMu_ before it ended, so joining it here cannot wait on us.
    for (const std::thread::id id : finished_) {
        for (auto it = workers_.begin(); it != workers_.end(); ++it) {
            if (it->get_id() != id) continue;
            it->join();
            workers_.erase(it);
            break;
        }
    }
    finished_.clear();
}

bool Server::backOff(const Error& error, std::chrono::milliseconds& delay) {
    MutexLock lock(connMu_);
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
    stopCv_.wait_for(lock, delay, [this]() REQUIRES(connMu_) { return shutdown_; });
    delay = std::min(delay * 2, std::chrono::milliseconds(2000));
    return !shutdown_;
}

namespace {

std::string refusalText(const platform::PeerIdentity& caller, const ShareVerdict& v) {
    if (v.refusal == ShareRefusal::Unidentified) {
        std::string text = fmt::format("进程 {} 不让服务识别其账户", caller.pid);
        if (v.unlogged > 0) text += fmt::format(", 此前另有 {} 次未记录", v.unlogged);
        return text;
    }
    const char* share = v.refusal == ShareRefusal::Process ? "单个进程"
                        : v.refusal == ShareRefusal::User  ? "单个用户"
                                                           : "非管理员合计";
    std::string text = fmt::format("进程 {} 用户 {}, {}已占 {} 个 (上限 {})", caller.pid,
                                   caller.user.empty() ? "未知" : caller.user, share, v.held, v.limit);
    if (v.unlogged > 0) text += fmt::format(", 此前另有 {} 次未记录", v.unlogged);
    return text;
}

}  // namespace

bool Server::admit(std::unique_ptr<platform::Conn>& conn, const platform::PeerIdentity& caller) {
    ShareVerdict verdict;
    {
        MutexLock lock(connMu_);
        if (shutdown_) return false;
        verdict = shares_.admit(caller, std::chrono::steady_clock::now());
        if (verdict.admitted()) {
            conns_.insert(conn.get());
            // Somebody must be at the door for the next client while this one is served.
            if (--waiting_ == 0) (void)startWorkerLocked();  // at the limit, or logged: a leaving thread waits again
            return true;
        }
    }
    // Closed before anything is read: the instance is free for the next client at once.
    conn.reset();
    if (verdict.log) svcLog_.Writef("IPC 连接超出配额, 已关闭: {}", refusalText(caller, verdict));
    return false;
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
        const platform::PeerIdentity caller = (*conn)->peerIdentity();
        if (!admit(*conn, caller)) {
            MutexLock lock(connMu_);
            if (shutdown_) return;
            continue;  // still the thread at the door
        }
        try {
            handle(**conn);
        } catch (...) {
            // One broken connection must not take the service down.
        }
        (*conn)->close();
        MutexLock lock(connMu_);
        conns_.erase(conn->get());
        shares_.release(caller);
        if (!shutdown_ && waiting_ >= std::max<size_t>(1, limits_.spare)) {
            finished_.push_back(std::this_thread::get_id());  // enough wait already
            return;
        }
        // Back at the door: threads that ended since are joined now, not at the next start of
        // one (after a burst that could be long, each keeping its thread handle meanwhile).
        reapLocked();
        ++waiting_;
    }
}

void Server::Shutdown() {
    std::list<std::thread> workers;
    {
        MutexLock lock(connMu_);
        if (shutdown_) return;
        shutdown_ = true;  // from here on no thread is started
        for (platform::Conn* c : conns_) c->close();
        workers.swap(workers_);
        finished_.clear();
    }
    stopCv_.notify_all();
    if (listener_) listener_->close();
    for (auto& t : workers) {
        if (t.joinable()) t.join();
    }
}

void Server::handle(platform::Conn& conn) {
    using platform::Clock;
    ScopeExit flushAtEnd([this] { svcLog_.Flush(); });
    LineSplitter lines(ipc::kMaxLineBytes);
    bool writeFailed = false;
    const Clock::time_point accepted = Clock::now();
    // Every deadline below stops at the end of the connection's life.
    const Clock::time_point lifeEnds = accepted + limits_.lifetime;
    auto within = [&](Clock::time_point due) { return std::min(due, lifeEnds); };
    Clock::time_point lineDue = within(accepted + limits_.idle);
    auto onLine = [&](std::string_view raw) {
        if (writeFailed) return;
        const std::string_view line = TrimSpace(raw);
        if (line.empty()) {
            lineDue = within(Clock::now() + limits_.idle);
            return;
        }
        bool undecodable = false;
        const Reply response = answerParts(line, &undecodable);
        // Both time limits count from the answer: the next line is due 30 s after it, which is
        // never sooner than 30 s after this line came. One clock reading serves both.
        const Clock::time_point answered = Clock::now();
        lineDue = within(answered + limits_.idle);
        const Clock::time_point writeDue = within(answered + limits_.replyWrite);
        conn.setDeadline(writeDue);
        // The answer to an undecodable line may fail to arrive without ending the connection; an
        // answer the client does not take in time ends it.
        if (!writeReply(conn, response) && (!undecodable || Clock::now() >= writeDue)) writeFailed = true;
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
    Reply r = answerParts(line, undecodable);
    if (r.body) r.head.append(*r.body).append(r.tail);
    return std::move(r.head);
}

Server::Reply Server::answerParts(std::string_view line, bool* undecodable) {
    ipc::Request req;
    ServiceApi::Answer answer;
    if (!ipc::DecodeRequestLine(line, req)) {
        if (undecodable) *undecodable = true;
        answer.response.ID = 0;
        answer.response.OK = false;
        answer.response.Error = ipc::kErrBadRequest;
        answer.response.Message = "请求不是合法 JSON";
    } else {
        answer = api_.HandleShared(req);
    }
    if (answer.shared) {
        // What the encoder writes for a success, with the result left to follow.
        std::string head = "{\"id\":" + std::to_string(answer.response.ID) + ",\"ok\":true,\"result\":";
        return {std::move(head), std::move(answer.shared), "}\n"};
    }
    std::string out = ipc::Encode(answer.response);
    out += '\n';
    return {std::move(out), nullptr, {}};
}

bool Server::writeReply(platform::Conn& conn, const Reply& reply) {
    if (!reply.body) return conn.writeAll(reply.head).has_value();
    // A result below a mebibyte is joined into one write: under Wine each write on a pipe costs
    // more than copying that much (at 170 KB two more writes made the answer 15 % slower). A larger
    // one is written where it lies, between its head and its end.
    constexpr size_t kJoinBelow = 1024 * 1024;
    if (reply.body->size() < kJoinBelow) {
        std::string line;
        line.reserve(reply.head.size() + reply.body->size() + reply.tail.size());
        line.append(reply.head).append(*reply.body).append(reply.tail);
        return conn.writeAll(line).has_value();
    }
    return conn.writeAll(reply.head) && conn.writeAll(*reply.body) && conn.writeAll(reply.tail);
}

}  // namespace brivel::svc
