// The seven methods, the token rule from the contract, and the derived status.
#include "svc/service_api.h"

#include "common/json.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "ipc/policy_values.h"
#include "svc/token.h"

namespace brivel::svc {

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

// The mask a window shows for a stored secret, sent back after the secret was removed (another
// administrator cleared it meanwhile): there is nothing to keep, and "****" is not what the user
// meant as a secret.
constexpr const char* kNoSecretToKeep = "服务里已没有保存的密钥, 请重新输入完整密钥";
bool maskOfNothing(const std::string& sent, const std::string& stored) {
    return sent == kSecretMask && stored.empty();
}

// flagObject("saved") gives {"saved":true}.
std::string flagObject(const char* key) {
    JsonWriter w;
    w.beginObject().key(key).boolean(true).endObject();
    return w.take();
}

}  // namespace

std::string MaskSecret(std::string_view secret) {
    return secret.empty() ? std::string() : std::string(kSecretMask);
}

std::string MeantSecret(const std::string& sent, const std::string& stored) {
    return sent == MaskSecret(stored) ? stored : sent;
}

// Returns the word to report and the word to store, the latter empty when the holder needs no
// change. With the core running and a VIP known, a held "connecting" gives connected for both; on
// the next call the held word already matches and nothing is stored.
DerivedState DeriveState(std::string_view held, const CoreSnapshot& core, const PeerSnapshot& peers) {
    if (core.running && !peers.vip.empty()) {
        return {ipc::kStateConnected, held == ipc::kStateConnected ? "" : ipc::kStateConnected};
    }
    // This also leads back from connected: the poller clears the VIP after three failed runs of
    // the tool in a row, and a core still running then counts as connecting again.
    if (core.running) return {ipc::kStateConnecting, held == ipc::kStateConnecting ? "" : ipc::kStateConnecting};
    // Reported only; the holder keeps "disconnected".
    if (!core.lastErr.empty() && held == ipc::kStateDisconnected) return {ipc::kStateError, ""};
    return {std::string(held), ""};
}

ServiceApi::ServiceApi(CoreSupervisor& core, PeerSource& poller, Logger& coreLog, Logger& svcLog, ConfigStore& store,
                       std::string token, std::string version, StateHolder& state, const PolicyState* policy)
    : core_(core),
      poller_(poller),
      coreLog_(coreLog),
      svcLog_(svcLog),
      store_(store),
      token_(std::move(token)),
      version_(std::move(version)),
      state_(state),
      policyState_(policy) {}

const ServiceApi::Route ServiceApi::kRoutes[] = {
    {ipc::Method::Ping, &ServiceApi::ping},           {ipc::Method::Status, &ServiceApi::status},
    {ipc::Method::GetConfig, &ServiceApi::getConfig}, {ipc::Method::SetConfig, &ServiceApi::setConfig},
    {ipc::Method::Connect, &ServiceApi::connect},     {ipc::Method::Disconnect, &ServiceApi::disconnect},
    {ipc::Method::Logs, &ServiceApi::logs},
};

ipc::Response ServiceApi::Handle(const ipc::Request& req) {
    Answer a = HandleShared(req);
    if (a.shared) a.response.Result = *a.shared;
    return std::move(a.response);
}

ServiceApi::Answer ServiceApi::HandleShared(const ipc::Request& req) {
    svcLog_.WriteDeferredf("IPC {}", LogSafe(req.Method, kLoggedMethodBytes));
    const std::optional<ipc::Method> known = ipc::ParseMethod(req.Method);
    if (known) {
        for (const Route& route : kRoutes) {
            if (route.method != *known) continue;
            // Who may call what is declared once, with the methods in the contract.
            if (ipc::NeedsToken(*known) && !TokenEquals(req.Token, token_))
                return {failure(req.ID, ipc::kErrPermission, "需要管理员权限"), nullptr};
            if (*known == ipc::Method::Status) {
                ipc::Response r;
                r.ID = req.ID;
                r.OK = true;
                return {std::move(r), statusBody()};
            }
            return {(this->*route.handler)(req.ID, req.Params), nullptr};
        }
    }
    return {failure(req.ID, ipc::kErrBadRequest, "未知方法: " + req.Method), nullptr};
}

ipc::Response ServiceApi::ping(int64_t id, const std::string&) {
    return success(id, ipc::Encode(ipc::PingResult{version_}));
}

ipc::Response ServiceApi::status(int64_t id, const std::string&) {
    return success(id, *statusBody());
}

std::shared_ptr<const std::string> ServiceApi::statusBody() {
    StatusInputs in = gatherStatusInputs();
    MutexLock lock(statusMu_);
    if (!encodedStatus_ || !encodedFrom_ || !(*encodedFrom_ == in)) {
        encodedStatus_ = std::make_shared<const std::string>(ipc::Encode(statusFrom(in)));
        encodedFrom_ = std::move(in);
    }
    return encodedStatus_;
}

ipc::Response ServiceApi::getConfig(int64_t id, const std::string&) {
    LoadedConfig loaded = store_.Load();
    if (loaded.error) return failure(id, ipc::kErrInternal, loaded.error->message);
    const std::shared_ptr<const Policy> p = policy();
    ipc::ConfigView view;
    view.Settings = Effective(loaded.config, *p);
    view.Settings.Secret = MaskSecret(view.Settings.Secret);
    view.Managed = ipc::Managed{ManagedFields(*p), p->managedBy, p->alwaysOn};
    return success(id, ipc::Encode(view));
}

std::shared_ptr<const Policy> ServiceApi::policy() const {
    static const auto none = std::make_shared<const Policy>();
    return policyState_ ? policyState_->Get() : none;
}

ServiceApi::Judged ServiceApi::judgeRequest(int64_t id, ipc::Config given, const LoadedConfig& stored,
                                            const Policy& p) const {
    Judged j;
    const ipc::Config effective = Effective(stored.config, p);
    if (maskOfNothing(given.Secret, effective.Secret)) {
        j.refusal = failure(id, ipc::kErrBadRequest, kNoSecretToKeep);
        return j;
    }
    given.Secret = MeantSecret(given.Secret, effective.Secret);
    if (auto locked = LockedChange(given, effective, p)) {
        svcLog_.Writef("拒绝更改组织策略管理的设置: {}", *locked);
        j.refusal = failure(id, ipc::kErrPermission, ipc::kPolicyRefusal);
        return j;
    }
    j.toStore = ToStore(given, stored.config, p);
    j.effective = Effective(j.toStore, p);
    j.given = std::move(given);
    return j;
}

ipc::Response ServiceApi::setConfig(int64_t id, const std::string& params) {
    ipc::Config cfg;
    if (params.empty() || !ipc::DecodeText(params, cfg)) return failure(id, ipc::kErrBadRequest, "参数不合法");
    const LoadedConfig stored = store_.Load();
    // A stored configuration that cannot be read leaves only the mask of a secret that is lost: it
    // is saved as no secret at all (not as "****"), and the window then asks for it.
    if (stored.error && cfg.Secret == kSecretMask) cfg.Secret.clear();
    // What the core would start with is judged: the policy's values in place of the request's.
    const Judged judged = judgeRequest(id, std::move(cfg), stored, *policy());
    if (judged.refusal) return *judged.refusal;
    cfg = judged.given;
    // An empty secret means "not configured yet": kept without judging the rest.
    if (!judged.effective.Secret.empty()) {
        if (auto v = Validate(judged.effective); !v) return failure(id, ipc::kErrBadRequest, v.error().message);
    }
    if (auto saved = store_.Save(judged.toStore); !saved) return failure(id, ipc::kErrInternal, saved.error().message);
    svcLog_.Writef("配置已更新(主控={} 网络={} 协议={} vip={})", cfg.Controller, cfg.Network, cfg.Protocol,
                   Quote(cfg.VIP));
    return success(id, flagObject("saved"));
}

ipc::Response ServiceApi::connect(int64_t id, const std::string& params) {
    LoadedConfig stored = store_.Load();
    if (stored.error) return failure(id, ipc::kErrInternal, stored.error->message);
    const std::shared_ptr<const Policy> p = policy();
    ipc::Config cfg = Effective(stored.config, *p);
    if (!params.empty()) {
        ipc::Config given;
        if (ipc::DecodeText(params, given) && !given.Controller.empty()) {
            const Judged judged = judgeRequest(id, std::move(given), stored, *p);
            if (judged.refusal) return *judged.refusal;
            // Only what the core can start with replaces the stored configuration: a refused one
            // leaves the last good one for the next start of the service. The supervisor refuses
            // it below as well, before it stops anything, and keeps the message as its last error.
            if (Validate(judged.effective)) {
                if (auto saved = store_.Save(judged.toStore); !saved)
                    return failure(id, ipc::kErrInternal, saved.error().message);
            }
            cfg = judged.effective;
        }
    }
    uint64_t op = 0;
    if (auto started = core_.Start(cfg, &op); !started) {
        state_.Follow(ipc::kStateError, op);
        return failure(id, ipc::kErrBadRequest, started.error().message);
    }
    state_.Follow(ipc::kStateConnecting, op);
    return success(id, flagObject("started"));
}

ipc::Response ServiceApi::disconnect(int64_t id, const std::string&) {
    // The organisation keeps this machine connected: nobody's token turns that off.
    if (policy()->alwaysOn) {
        svcLog_.Write("拒绝断开: 组织策略要求始终连接");
        return failure(id, ipc::kErrPermission, ipc::kPolicyRefusal);
    }
    uint64_t op = 0;
    core_.Stop(&op);
    state_.Follow(ipc::kStateDisconnected, op);
    return success(id, flagObject("stopped"));
}

ipc::Response ServiceApi::logs(int64_t id, const std::string& params) {
    int count = 200;
    if (!params.empty()) {
        ipc::LogsParams p;
        // A count out of range is not clamped but ignored: 5000 gives the default 200 lines. The
        // range check also keeps the cast to int from losing anything.
        if (ipc::DecodeText(params, p) && p.Lines >= 1 && p.Lines <= 2000) count = static_cast<int>(p.Lines);
    }
    ipc::LogsResult result;
    result.Lines = coreLog_.Tail(count);
    return success(id, ipc::Encode(result));
}

bool ServiceApi::StatusInputs::operator==(const StatusInputs& o) const {
    // A peer table is never changed once published, so the same table is the same pointer.
    return core.running == o.core.running && core.pid == o.core.pid && core.restarts == o.core.restarts &&
           core.lastErr == o.core.lastErr && peers.peers == o.peers.peers && peers.vip == o.peers.vip &&
           peers.tunnel == o.peers.tunnel && peers.lastErr == o.peers.lastErr && coreVersion == o.coreVersion &&
           reported == o.reported && since == o.since && protocol == o.protocol && dataAge == o.dataAge &&
           policyStamp == o.policyStamp;
}

ServiceApi::StatusInputs ServiceApi::gatherStatusInputs() {
    StatusInputs in;
    in.core = core_.Snapshot();
    in.peers = poller_.Snapshot();
    auto [held, since] = state_.Get();
    DerivedState derived = DeriveState(held, in.core, in.peers);
    if (!derived.store.empty()) {
        state_.Follow(derived.store, in.core.op);
        since = state_.Get().second;
    }
    in.reported = std::move(derived.reported);
    in.since = std::move(since);
    in.coreVersion = poller_.CoreVersion();
    // The configured protocol stands in until the core reports its tunnel; the file is not even
    // looked at while it does (the common case of a status poll).
    if (in.peers.tunnel.empty()) in.protocol = configuredProtocol();
    in.dataAge = poller_.DataAge();
    in.policyStamp = policyState_ ? policyState_->Stamp() : 0;
    return in;
}

std::string ServiceApi::configuredProtocol() {
    const std::shared_ptr<const Policy> p = policy();
    return p->protocol ? NormalizeProtocol(*p->protocol) : store_.Protocol();
}

ipc::Status ServiceApi::statusFrom(const StatusInputs& in) const {
    ipc::Status st;
    st.SvcVersion = version_;
    st.State = in.reported;
    st.Since = in.since;
    st.Core.Running = in.core.running;
    st.Core.PID = in.core.pid;
    st.Core.Version = in.coreVersion;
    st.Core.Restarts = in.core.restarts;
    st.Net.VIP = in.peers.vip;
    st.Net.Tunnel = in.peers.tunnel.empty() ? in.protocol : in.peers.tunnel;
    st.Net.Peers = in.peers.peers ? in.peers.peers : std::make_shared<const ipc::PeerList>();
    st.LastError = in.core.lastErr.empty() ? in.peers.lastErr : in.core.lastErr;
    st.DataAgeSec = in.dataAge;
    st.PolicyStamp = in.policyStamp;
    return st;
}

// Goes past the cache, yet gathering the inputs can still move the held state, just as a status
// request does.
ipc::Status ServiceApi::BuildStatus() {
    return statusFrom(gatherStatusInputs());
}

}  // namespace brivel::svc
