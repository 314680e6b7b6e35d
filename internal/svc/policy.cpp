// Reading the policy key, and what its values make of the stored configuration.
#include "svc/policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "common/strings.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "svc/config.h"

namespace brivel::svc {
namespace {

using ipc::PolicyKind;
using ipc::PolicyValue;

const ipc::PolicyValueInfo* infoNamed(std::string_view name) {
    for (const auto& info : ipc::kPolicyValues) {
        if (EqualFoldAscii(name, info.name)) return &info;
    }
    return nullptr;
}

// A secret kept in a file: without a UTF-8 byte order mark and the line end an editor adds.
std::string secretOfFile(std::string content) {
    if (StartsWith(content, "\xEF\xBB\xBF")) content.erase(0, 3);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
    return content;
}

// Whether two values of a field are the same setting: as Validate and the store read them (the
// controller, network and virtual IP trimmed, the protocol normalised).
bool sameField(std::string_view field, const ipc::Config& a, const ipc::Config& b) {
    if (field == "controller") return TrimSpace(a.Controller) == TrimSpace(b.Controller);
    if (field == "port") return a.Port == b.Port;
    if (field == "network") return TrimSpace(a.Network) == TrimSpace(b.Network);
    if (field == "secret") return a.Secret == b.Secret;
    if (field == "vip") return TrimSpace(a.VIP) == TrimSpace(b.VIP);
    if (field == "protocol") return NormalizeProtocol(a.Protocol) == NormalizeProtocol(b.Protocol);
    return true;
}

// Copies one field from one configuration to another.
void copyField(std::string_view field, const ipc::Config& from, ipc::Config& to) {
    if (field == "controller") to.Controller = from.Controller;
    if (field == "port") to.Port = from.Port;
    if (field == "network") to.Network = from.Network;
    if (field == "secret") to.Secret = from.Secret;
    if (field == "vip") to.VIP = from.VIP;
    if (field == "protocol") to.Protocol = from.Protocol;
}

const char* kindName(PolicyKind k) {
    return k == PolicyKind::Text ? "REG_SZ" : "REG_DWORD";
}

}  // namespace

bool Policy::empty() const {
    return !controller && !port && !network && !secret && !vip && !protocol && !alwaysOn && allowUserSettings &&
           managedBy.empty();
}

Policy DecodePolicy(const platform::KeyValues& key, const SecretFileReader& readSecretFile) {
    Policy p;
    if (!key.present) return p;
    std::optional<std::string> secretValue, secretFile;
    for (const platform::RegistryValue& v : key.values) {
        const ipc::PolicyValueInfo* info = infoNamed(v.name);
        if (!info) continue;  // Group Policy's own markers ("**del.…") and values of later versions
        const bool text = v.kind == platform::RegistryValue::Kind::Text;
        const bool number = v.kind == platform::RegistryValue::Kind::Number;
        if ((info->kind == PolicyKind::Text && !text) || (info->kind == PolicyKind::Number && !number)) {
            p.problems.push_back(
                fmt::format("组织策略 {} 的类型不对(应为 {}), 未采用", info->name, kindName(info->kind)));
            continue;
        }
        // An empty text sets nothing: a policy that is "enabled" with its box left empty.
        if (text && v.text.empty()) continue;
        switch (info->value) {
            case PolicyValue::Controller: p.controller = v.text; break;
            case PolicyValue::Port: p.port = static_cast<int64_t>(std::min<uint64_t>(v.number, INT64_MAX)); break;
            case PolicyValue::Network: p.network = v.text; break;
            case PolicyValue::Secret: secretValue = v.text; break;
            case PolicyValue::SecretFile: secretFile = v.text; break;
            case PolicyValue::VirtualIP: p.vip = v.text; break;
            case PolicyValue::Protocol: p.protocol = v.text; break;
            case PolicyValue::AlwaysOn: p.alwaysOn = v.number != 0; break;
            case PolicyValue::AllowUserSettings: p.allowUserSettings = v.number != 0; break;
            case PolicyValue::ManagedBy: p.managedBy = v.text; break;
        }
    }
    // The file is the safer place, so it wins when both are set. A file that is refused still sets
    // the secret, to nothing: the core is not started with a secret the organisation did not mean.
    if (secretFile) {
        p.secretFile = *secretFile;
        auto content = readSecretFile ? readSecretFile(*secretFile) : Result<std::string>(Fail("no reader"));
        if (content) {
            p.secret = secretOfFile(std::move(*content));
        } else {
            p.secret = std::string();
            p.problems.push_back("组织策略的密钥文件不可用, 未采用: " + content.error().message);
        }
        if (secretValue) p.problems.push_back("组织策略同时设了 Secret 和 SecretFile, 按 SecretFile");
    } else if (secretValue) {
        p.secret = std::move(*secretValue);
    }
    return p;
}

std::string PolicyKeyPath() {
    const std::string test = platform::TestOverride(ipc::kPolicyKeyEnv);
    const std::string below = std::string(ipc::kPolicyKey) + "\\";
    if (test.size() > below.size() && EqualFoldAscii(std::string_view(test).substr(0, below.size()), below) &&
        !Contains(test, "\\\\") && test.back() != '\\')
        return test;
    return ipc::kPolicyKey;
}

Policy ReadPolicy() {
    const std::string key = PolicyKeyPath();
    auto values = platform::ReadMachineKey(key);
    if (!values) {
        Policy p;
        p.problems.push_back("读组织策略失败(按无策略处理): " + values.error().message);
        return p;
    }
    return DecodePolicy(*values,
                        [](const std::string& path) { return platform::ReadAdminOnlyFile(path, kMaxSecretFileBytes); });
}

std::vector<std::string> ManagedFields(const Policy& p) {
    std::vector<std::string> out;
    if (p.controller) out.emplace_back("controller");
    if (p.port) out.emplace_back("port");
    if (p.network) out.emplace_back("network");
    if (p.secret) out.emplace_back("secret");
    if (p.vip) out.emplace_back("vip");
    if (p.protocol) out.emplace_back("protocol");
    return out;
}

ipc::Config Effective(const ipc::Config& stored, const Policy& p) {
    ipc::Config c = stored;
    if (p.controller) c.Controller = *p.controller;
    if (p.port) c.Port = *p.port;
    if (p.network) c.Network = *p.network;
    if (p.secret) c.Secret = *p.secret;
    if (p.vip) c.VIP = *p.vip;
    if (p.protocol) c.Protocol = NormalizeProtocol(*p.protocol);
    return c;
}

ipc::Config ToStore(const ipc::Config& given, const ipc::Config& stored, const Policy& p) {
    const ipc::Config effective = Effective(stored, p);
    ipc::Config out = given;
    for (const std::string& field : ManagedFields(p)) {
        if (sameField(field, given, effective)) copyField(field, stored, out);
    }
    return out;
}

bool SameSettings(const ipc::Config& a, const ipc::Config& b) {
    for (const char* field : {"controller", "port", "network", "secret", "vip", "protocol"}) {
        if (!sameField(field, a, b)) return false;
    }
    return true;
}

std::optional<std::string> LockedChange(const ipc::Config& given, const ipc::Config& effective, const Policy& p) {
    if (p.allowUserSettings) return std::nullopt;
    for (const std::string& field : ManagedFields(p)) {
        if (!sameField(field, given, effective)) return field;
    }
    return std::nullopt;
}

std::string DescribePolicy(const Policy& p) {
    if (p.empty()) return "组织策略: 无";
    const std::vector<std::string> fields = ManagedFields(p);
    std::string out = "组织策略: 设置 " + (fields.empty() ? std::string("(无字段)") : Join(fields, ", "));
    if (!p.secretFile.empty()) out += " (密钥取自文件 " + Quote(p.secretFile) + ")";
    if (p.alwaysOn) out += "; 始终连接";
    if (!p.allowUserSettings) out += "; 不允许更改";
    if (!p.managedBy.empty()) out += "; 由 " + Quote(p.managedBy) + " 管理";
    return out;
}

std::shared_ptr<const Policy> PolicyState::Get() const {
    MutexLock lock(mu_);
    return policy_;
}

void PolicyState::Set(Policy p) {
    auto next = std::make_shared<const Policy>(std::move(p));
    MutexLock lock(mu_);
    if (!(*next == *policy_)) ++stamp_;
    policy_ = std::move(next);
}

int64_t PolicyState::Stamp() const {
    MutexLock lock(mu_);
    return stamp_;
}

}  // namespace brivel::svc
