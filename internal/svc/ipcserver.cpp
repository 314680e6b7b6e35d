// IPC server: framing, the seven methods, the token guard and the derived status.
#include "svc/ipcserver.h"

#include "common/json.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipc/contract.h"
#include "svc/token.h"

namespace brivel::svc {

Server::Server(CoreSupervisor& core, PeerSource& poller, Logger& log, Logger& svcLog, ConfigStore& store,
               std::string token, std::string ver, StateHolder& state, std::string pipeName)
    : core_(core),
      poller_(poller),
      log_(log),
      svcLog_(svcLog),
      store_(store),
      token_(std::move(token)),
      ver_(std::move(ver)),
      state_(state),
      pipeName_(std::move(pipeName)) {}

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
    struct FlushAtEnd {
        Logger& log;
        ~FlushAtEnd() { log.Flush(); }
    } flushAtEnd{svcLog_};
    LineSplitter lines(ipc::kMaxLineBytes);
    bool writeFailed = false;
    Clock::time_point lineDue = Clock::now() + limits_.idle;
    auto onLine = [&](std::string_view raw) {
        if (writeFailed) return;
        lineDue = Clock::now() + limits_.idle;
        const std::string_view line = TrimSpace(raw);
        if (line.empty()) return;
        bool undecodable = false;
        const std::string response = answerLine(line, &undecodable);
        const Clock::time_point writeDue = Clock::now() + limits_.replyWrite;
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
        resp = dispatch(req.ID, req.Method, req.Token, req.Params);
    }
    std::string out = ipc::Encode(resp);
    out += '\n';
    return out;
}

bool Server::privileged(const std::string& token) const {
    return TokenEquals(token, token_);
}

namespace {

ipc::Response success(int64_t id, std::string result) {
    ipc::Response r;
    r.ID = id;
    r.OK = true;
    r.Result = std::move(result);
    return r;
}

ipc::Response failure(int64_t id, const char* code, std::string message) {
    ipc::Response r;
    r.ID = id;
    r.OK = false;
    r.Error = code;
    r.Message = std::move(message);
    return r;
}

// getConfig needs no token, so it hands out no part of the secret: only whether there is one.
std::string maskSecret(const std::string& secret) {
    return secret.empty() ? secret : "****";
}

std::string flagObject(const char* key) {
    JsonWriter w;
    w.beginObject().key(key).boolean(true).endObject();
    return w.take();
}

}  // namespace

ipc::Response Server::dispatch(int64_t id, const std::string& method, const std::string& token,
                               const std::string& params) {
    svcLog_.WriteDeferredf("IPC {}", LogSafe(method, kLoggedMethodBytes));
    const std::optional<ipc::Method> known = ipc::ParseMethod(method);
    if (!known) return failure(id, ipc::kErrBadRequest, "未知方法: " + method);
    // Who may call what is declared once, with the methods.
    if (ipc::NeedsToken(*known) && !privileged(token)) return failure(id, ipc::kErrPermission, "需要管理员权限");

    switch (*known) {
        case ipc::Method::Ping: return success(id, ipc::Encode(ipc::PingResult{ver_}));
        case ipc::Method::Status: return success(id, ipc::Encode(buildStatus()));
        case ipc::Method::GetConfig: {
            LoadedConfig loaded = store_.Load();
            if (loaded.error) return failure(id, ipc::kErrInternal, loaded.error->message);
            loaded.config.Secret = maskSecret(loaded.config.Secret);
            return success(id, ipc::Encode(loaded.config));
        }
        case ipc::Method::SetConfig: {
            ipc::Config cfg;
            if (params.empty() || !ipc::DecodeText(params, cfg)) return failure(id, ipc::kErrBadRequest, "参数不合法");
            const LoadedConfig stored = store_.Load();
            if (Contains(cfg.Secret, "****")) cfg.Secret = stored.config.Secret;
            if (!cfg.Secret.empty()) {
                if (auto v = Validate(cfg); !v) return failure(id, ipc::kErrBadRequest, v.error().message);
            }
            if (auto saved = store_.Save(cfg); !saved) return failure(id, ipc::kErrInternal, saved.error().message);
            svcLog_.Writef("配置已更新(主控={} 网络={} 协议={} vip={})", cfg.Controller, cfg.Network, cfg.Protocol,
                           Quote(cfg.VIP));
            return success(id, flagObject("saved"));
        }
        case ipc::Method::Connect: {
            LoadedConfig stored = store_.Load();
            if (stored.error) return failure(id, ipc::kErrInternal, stored.error->message);
            ipc::Config cfg = stored.config;
            if (!params.empty()) {
                ipc::Config given;
                if (ipc::DecodeText(params, given) && !given.Controller.empty()) {
                    if (Contains(given.Secret, "****")) given.Secret = stored.config.Secret;
                    if (auto saved = store_.Save(given); !saved)
                        return failure(id, ipc::kErrInternal, saved.error().message);
                    cfg = given;
                }
            }
            if (auto started = core_.Start(cfg); !started) {
                state_.Set(ipc::kStateError);
                return failure(id, ipc::kErrBadRequest, started.error().message);
            }
            state_.Set(ipc::kStateConnecting);
            return success(id, flagObject("started"));
        }
        case ipc::Method::Disconnect:
            core_.Stop();
            state_.Set(ipc::kStateDisconnected);
            return success(id, flagObject("stopped"));
        case ipc::Method::Logs: {
            int count = 200;
            if (!params.empty()) {
                ipc::LogsParams p;
                if (ipc::DecodeText(params, p) && p.Lines >= 1 && p.Lines <= 2000) count = static_cast<int>(p.Lines);
            }
            ipc::LogsResult result;
            result.Lines = log_.Tail(count);
            return success(id, ipc::Encode(result));
        }
    }
    return failure(id, ipc::kErrBadRequest, "未知方法: " + method);
}

ipc::Status Server::buildStatus() {
    const CoreSnapshot core = core_.Snapshot();
    const PeerSnapshot peers = poller_.Snapshot();
    auto [state, since] = state_.Get();

    if (core.running && !peers.vip.empty()) {
        if (state != ipc::kStateConnected) {
            state_.Set(ipc::kStateConnected);
            std::tie(state, since) = state_.Get();
        }
    } else if (core.running) {
        if (state != ipc::kStateConnecting) {
            state_.Set(ipc::kStateConnecting);
            std::tie(state, since) = state_.Get();
        }
    } else if (!core.lastErr.empty() && state == ipc::kStateDisconnected) {
        state = ipc::kStateError;  // reported only; the holder keeps "disconnected"
    }

    ipc::Status st;
    st.SvcVersion = ver_;
    st.State = state;
    st.Since = since;
    st.Core.Running = core.running;
    st.Core.PID = core.pid;
    st.Core.Version = poller_.CoreVersion();
    st.Core.Restarts = core.restarts;
    st.Net.VIP = peers.vip;
    // The configured protocol stands in until the core reports its tunnel; the file is not even
    // looked at while it does (the common case of a status poll).
    st.Net.Tunnel = peers.tunnel.empty() ? store_.Protocol() : peers.tunnel;
    st.Net.Peers = peers.peers ? peers.peers : std::make_shared<const ipc::PeerList>();
    st.LastError = core.lastErr.empty() ? peers.lastErr : core.lastErr;
    st.DataAgeSec = poller_.DataAge();
    return st;
}

}  // namespace brivel::svc
