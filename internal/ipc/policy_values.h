// The values an organisation's policy sets for the service (Group Policy or MDM write them under
// HKLM\Software\Policies\Brivel): one table that the service's reader, the window's notes and the
// test of the shipped ADMX template all go by, so none of them can name a value the others lack.
#pragma once

#include <iterator>
#include <optional>
#include <string_view>

namespace brivel::ipc {

// Below HKEY_LOCAL_MACHINE. Only administrators (and the Group Policy client, as SYSTEM) write there.
inline constexpr const char* kPolicyKey = R"(Software\Policies\Brivel)";
// A test moves the service to a key of its own below kPolicyKey (so tests running at the same time
// do not see each other's policies); honoured only on a machine marked for testing, like the data
// root's variable, and only for a key below kPolicyKey.
inline constexpr const char* kPolicyKeyEnv = "BRIVEL_POLICY_KEY";

enum class PolicyKind { Text, Number };  // REG_SZ, REG_DWORD

enum class PolicyValue {
    Controller,
    Port,
    Network,
    Secret,
    SecretFile,
    VirtualIP,
    Protocol,
    AlwaysOn,
    AllowUserSettings,
    ManagedBy
};

struct PolicyValueInfo {
    PolicyValue value;
    const char* name;  // the registry value's name (and the ADMX valueName)
    PolicyKind kind;
    const char* field;  // the Config member (its JSON key) it sets; empty for the others
    const char* title;  // what the window's note calls the policy
};

inline constexpr PolicyValueInfo kPolicyValues[] = {
    {PolicyValue::Controller, "Controller", PolicyKind::Text, "controller", "主控地址"},
    {PolicyValue::Port, "Port", PolicyKind::Number, "port", "主控端口"},
    {PolicyValue::Network, "Network", PolicyKind::Text, "network", "网络名称"},
    {PolicyValue::Secret, "Secret", PolicyKind::Text, "secret", "网络密钥"},
    {PolicyValue::SecretFile, "SecretFile", PolicyKind::Text, "secret", "网络密钥文件"},
    {PolicyValue::VirtualIP, "VirtualIP", PolicyKind::Text, "vip", "本机虚拟 IP"},
    {PolicyValue::Protocol, "Protocol", PolicyKind::Text, "protocol", "隧道协议"},
    {PolicyValue::AlwaysOn, "AlwaysOn", PolicyKind::Number, "", "始终连接"},
    {PolicyValue::AllowUserSettings, "AllowUserSettings", PolicyKind::Number, "", "允许更改设置"},
    {PolicyValue::ManagedBy, "ManagedBy", PolicyKind::Text, "", "管理者名称"},
};
inline constexpr int kPolicyValueCount = static_cast<int>(std::size(kPolicyValues));

constexpr const PolicyValueInfo& PolicyInfo(PolicyValue v) {
    for (const auto& info : kPolicyValues) {
        if (info.value == v) return info;
    }
    return kPolicyValues[0];
}

// The policy that sets a Config member, for the window's note ("Secret" for the secret: the
// window does not know whether a file held it).
inline std::optional<PolicyValueInfo> PolicyForField(std::string_view field) {
    for (const auto& info : kPolicyValues) {
        if (field == info.field) return info;
    }
    return std::nullopt;
}

// Why the service refuses a request that changes what the policy sets.
inline constexpr const char* kPolicyRefusal = "该设置由组织策略管理";

}  // namespace brivel::ipc
