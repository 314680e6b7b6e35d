// config.json: a fixed, human-readable format written through a fresh protected temporary file
// and renamed into place, so a reader sees the old or the new file, never a partial one.
#include "svc/config.h"

#include <chrono>

#include <optional>

#include "common/json.h"
#include "common/mutex.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "platform/fs.h"
#include "svc/paths.h"

namespace brivel::svc {

ipc::Config DefaultConfig() {
    ipc::Config c;
    c.Port = kDefaultPort;
    c.Protocol = ipc::kDefaultProtocol;
    return c;
}

std::string NormalizeProtocol(std::string_view protocol) {
    const std::string p = ToLowerAscii(TrimSpace(protocol));
    return ipc::ProtocolIndex(p) ? p : std::string(ipc::kDefaultProtocol);
}

bool isIPv4(std::string_view text) {
    const auto parts = Split(text, '.');
    if (parts.size() != 4) return false;
    for (const auto& part : parts) {
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
    }
    return true;
}

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Groups of one side of "::" (or of the whole address): 1 to 4 hex digits each, the last one
// possibly a dotted quad that stands for two groups.
bool countGroups(std::string_view side, bool mayEndInIPv4, int& groups) {
    if (side.empty()) return true;
    const auto pieces = Split(side, ':');
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (mayEndInIPv4 && i + 1 == pieces.size() && Contains(piece, ".")) {
            if (!isIPv4(piece)) return false;
            groups += 2;
            continue;
        }
        if (piece.empty() || piece.size() > 4) return false;
        for (const char c : piece) {
            if (!isHexDigit(c)) return false;
        }
        ++groups;
    }
    return true;
}

bool isAllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The controller as the core's -p URL takes it: a host name, an IPv4 literal or an IPv6 literal in
// brackets, with nothing else around it (the port has a field of its own, and the window splits a
// typed "host:port" before it sends the settings). A bare IPv6 literal is refused rather than
// bracketed for the user: "fd00::1:7000" could be an address or an address and a port, and the URL
// would read fd00::1 as host "fd00:" and port 1.
Result<void> checkController(std::string_view host) {
    if (StartsWith(host, "[")) {
        if (!EndsWith(host, "]") || !isIPv6(host.substr(1, host.size() - 2)))
            return Fail("主控地址的 IPv6 格式不对(例 [fd00::1])");
        return {};
    }
    if (Contains(host, ":")) {
        if (isIPv6(host)) return Fail("IPv6 主控地址要加方括号(例 [fd00::1])");
        return Fail("主控地址格式不对(例 mesh.example.com 或 203.0.113.5)");
    }
    // Digits and dots only can only be meant as an IPv4 address (10.126.0.256 is a typo, not a name).
    if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
        if (!isIPv4(host)) return Fail("主控地址的 IPv4 格式不对(例 203.0.113.5)");
        return {};
    }
    if (host.size() > kMaxHostNameBytes) return Fail("主控地址太长(最多 253 个字符)");
    const auto labels = Split(host, '.');
    for (const std::string& label : labels) {
        if (label.size() > kMaxHostLabelBytes) return Fail("主控地址每段最多 63 个字符");
    }
    // Letters, digits and "-" in non-empty labels that neither start nor end with "-", and a last
    // label that is not all digits: names DNS can look up (RFC 1123, 3696). A trailing dot
    // (mesh.example.com.) leaves an empty label and is refused with the rest.
    for (const std::string& label : labels) {
        if (label.empty() || label.front() == '-' || label.back() == '-')
            return Fail("主控地址格式不对(例 mesh.example.com 或 203.0.113.5)");
        for (const char c : label) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!letter && !(c >= '0' && c <= '9') && c != '-')
                return Fail("主控地址格式不对(例 mesh.example.com 或 203.0.113.5)");
        }
    }
    if (isAllDigits(labels.back())) return Fail("主控地址格式不对(例 mesh.example.com 或 203.0.113.5)");
    return {};
}

}  // namespace

bool isIPv6(std::string_view text) {
    int groups = 0;
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) return countGroups(text, true, groups) && groups == 8;
    // "::" stands for at least one group of zeros, and only once.
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    return countGroups(text.substr(0, gap), false, groups) && countGroups(text.substr(gap + 2), true, groups) &&
           groups <= 7;
}

Result<void> Validate(const ipc::Config& cfg) {
    if (TrimSpace(cfg.Controller).empty()) return Fail("主控地址不能为空");
    if (TrimSpace(cfg.Network).empty()) return Fail("网络名不能为空");
    if (TrimSpace(cfg.Secret).empty()) return Fail("密钥不能为空");
    if (cfg.Port < 1 || cfg.Port > 65535) return Fail("端口不合法");
    const std::string_view vip = TrimSpace(cfg.VIP);
    if (!vip.empty() && !isIPv4(vip)) return Fail("虚拟 IP 格式不对(例 10.126.0.4,留空则自动分配)");
    // Each of these reaches the core's command line as an argument of its own (the controller and
    // the virtual IP trimmed, the others as stored): one that looks like an option, or carries a
    // line break or another control character, would be read as more than a value.
    const std::pair<const char*, std::string_view> fields[] = {
        {"主控地址", TrimSpace(cfg.Controller)}, {"网络名", cfg.Network}, {"密钥", cfg.Secret}, {"虚拟 IP ", vip}};
    for (const auto& [name, value] : fields) {
        if (StartsWith(TrimSpace(value), "-")) return Fail(std::string(name) + "不能以 - 开头");
        for (const char ch : value) {
            const auto b = static_cast<unsigned char>(ch);
            if (b < 0x20 || b == 0x7F) return Fail(std::string(name) + "含有控制字符");
        }
    }
    if (auto host = checkController(TrimSpace(cfg.Controller)); !host) return host;
    // The core is handed these whole; nobody types more, and a pasted page of text is a mistake.
    if (cfg.Network.size() > kMaxNetworkBytes) return Fail("网络名太长(最多 256 字节)");
    if (cfg.Secret.size() > kMaxSecretBytes) return Fail("密钥太长(最多 256 字节)");
    return {};
}

std::string EncodeConfigFile(const ipc::Config& cfg) {
    std::string out = "{\n  \"controller\": ";
    AppendJsonString(out, cfg.Controller);
    out += ",\n  \"port\": " + std::to_string(cfg.Port) + ",\n  \"network\": ";
    AppendJsonString(out, cfg.Network);
    out += ",\n  \"secret\": ";
    AppendJsonString(out, cfg.Secret);
    out += ",\n  \"vip\": ";
    AppendJsonString(out, cfg.VIP);
    out += ",\n  \"protocol\": ";
    AppendJsonString(out, cfg.Protocol);
    out += "\n}";
    return out;
}

Result<ipc::Config> DecodeConfigFile(std::string_view content) {
    auto parsed = ParseJson(content);
    if (!parsed) return Fail(parsed.error());
    ipc::Config cfg;
    if (auto st = ipc::Decode(*parsed, cfg); !st) return Fail(st.error());
    cfg.Protocol = NormalizeProtocol(cfg.Protocol);
    if (cfg.Port == 0) cfg.Port = kDefaultPort;
    return cfg;
}

LoadedConfig LoadConfig() {
    LoadedConfig out{DefaultConfig(), std::nullopt};
    // One the data folder could not vouch for is as good as none (the service log says why).
    if (IsUnusableEntry(ConfigPath())) return out;
    auto content = platform::ReadOwnFile(ConfigPath());
    if (!content) {
        if (!platform::IsNotFound(content.error())) out.error = content.error();
        return out;
    }
    auto cfg = DecodeConfigFile(*content);
    if (!cfg) {
        out.error = cfg.error();
        return out;
    }
    out.config = std::move(*cfg);
    return out;
}

Result<void> SaveConfig(ipc::Config cfg) {
    if (auto r = EnsureDirs(); !r) return r;
    cfg.Protocol = NormalizeProtocol(cfg.Protocol);
    if (cfg.Port == 0) cfg.Port = kDefaultPort;
    const std::string data = EncodeConfigFile(cfg);
    const std::string target = ConfigPath();
    const std::string tmp = target + ".tmp";
    // One temporary file, so saves from two connections take turns on it.
    static Mutex saveMutex;
    MutexLock lock(saveMutex);
    if (auto r = platform::WriteNewFile(tmp, data, platform::Protection::SecretFile); !r) return r;
    if (auto r = platform::RenameReplace(tmp, target); !r) return r;
    UsableAgain(target);
    return {};
}

namespace {

// Every status request loads the configuration; reading and decoding the file each time is most
// of that request's cost. The last result is kept with what the file looked like (size, write
// time, identity) and used again while that is unchanged. A save puts what it wrote into the
// cache itself: a file renamed over config.json may keep the old one's creation time, and two
// saves of the same size can fall within one tick of the write time, so the file's looks alone
// would not tell them apart.
class FileStore final : public ConfigStore {
public:
    explicit FileStore(StatFn stat) : stat_(stat ? std::move(stat) : StatFn(platform::Stat)) {}

    LoadedConfig Load() override EXCLUDES(mu_) {
        const std::string path = ConfigPath();
        auto st = stat_(path);
        std::optional<platform::FileInfo> seen;
        if (st) seen = *st;
        uint64_t gen;
        {
            MutexLock lock(mu_);
            if (valid_ && path == path_ && seen == seen_) {
                lookedAt_ = std::chrono::steady_clock::now();
                return cached_;
            }
            gen = gen_;
        }
        LoadedConfig fresh = LoadConfig();
        MutexLock lock(mu_);
        // A save that finished meanwhile knows better than this read.
        if (gen != gen_) return fresh;
        // Only a file that was missing or read well is kept; errors are looked at again.
        valid_ = !fresh.error;
        path_ = path;
        seen_ = seen;
        cached_ = fresh;
        lookedAt_ = std::chrono::steady_clock::now();
        return fresh;
    }

    std::string Protocol() override EXCLUDES(mu_) {
        // Status polls come from every window every 3 s; looking at the file once a second for
        // them is plenty, and saves them the stat and working out the path (a store belongs to
        // one service run, whose data root does not move; Load looks at the path each time).
        {
            MutexLock lock(mu_);
            if (valid_ && std::chrono::steady_clock::now() - lookedAt_ < std::chrono::seconds(1))
                return cached_.config.Protocol;
        }
        return Load().config.Protocol;
    }

    Result<void> Save(const ipc::Config& cfg) override EXCLUDES(mu_) {
        // Held across the write and the cache update, so the cache ends with the last file written.
        MutexLock saving(saveMu_);
        if (auto r = SaveConfig(cfg); !r) {
            MutexLock lock(mu_);
            ++gen_;
            valid_ = false;
            return r;
        }
        const std::string path = ConfigPath();
        auto st = stat_(path);
        ipc::Config stored = cfg;
        stored.Protocol = NormalizeProtocol(stored.Protocol);
        if (stored.Port == 0) stored.Port = kDefaultPort;
        MutexLock lock(mu_);
        ++gen_;
        valid_ = st.has_value();
        path_ = path;
        if (st) seen_ = *st;
        cached_ = LoadedConfig{stored, std::nullopt};
        lookedAt_ = std::chrono::steady_clock::now();
        return {};
    }

private:
    const StatFn stat_;
    Mutex saveMu_;  // taken before mu_, never after
    Mutex mu_;
    uint64_t gen_ GUARDED_BY(mu_) = 0;
    bool valid_ GUARDED_BY(mu_) = false;
    std::string path_ GUARDED_BY(mu_);
    std::optional<platform::FileInfo> seen_ GUARDED_BY(mu_);
    std::chrono::steady_clock::time_point lookedAt_ GUARDED_BY(mu_);
    LoadedConfig cached_ GUARDED_BY(mu_);
};

}  // namespace

std::unique_ptr<ConfigStore> NewFileConfigStore(StatFn stat) {
    return std::make_unique<FileStore>(std::move(stat));
}

}  // namespace brivel::svc
