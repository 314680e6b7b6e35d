#include "svc/preset.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "common/json.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/fs.h"
#include "svc/config.h"

namespace brivel::svc {
namespace {

// Surrounding space is trimmed, then one to five ASCII digits must remain: " 443 " gives 443 and
// "00080" gives 80, while "+80", an empty text and "65536" are refused.
Result<int64_t> parsePort(std::string_view text) {
    const std::string_view digits = TrimSpace(text);
    int64_t port = 0;
    bool ok = !digits.empty() && digits.size() <= 5;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        port = port * 10 + (c - '0');
    }
    if (!ok || port < 1 || port > 65535) return Fail("端口不合法: " + std::string(text) + "(应为 1–65535)");
    return port;
}

std::string protocolChoices() {
    std::string out;
    for (const auto& p : ipc::kProtocols) out += (out.empty() ? "" : ", ") + std::string(p.value);
    return out;
}

}  // namespace

// Values are not looked at: {} passes, and so does {"port": 5}, which ConfigFromPreset then
// refuses because the value is not a string.
bool LooksLikePreset(std::string_view text) {
    auto parsed = ParseJson(text);
    if (!parsed || !parsed->is_object()) return false;
    for (const auto& item : parsed->items()) {
        if (std::find(std::begin(kPresetKeys), std::end(kPresetKeys), std::string_view(item.key())) ==
            std::end(kPresetKeys))
            return false;
    }
    return true;
}

void DiscardPresetFile(const std::string& path) {
    IgnoreError(platform::TakeOwnFile(path, LooksLikePreset), "not there, or not a preset: nothing of ours to remove");
}

Result<ipc::Config> ConfigFromPreset(std::string_view presetJson, const ipc::Config& stored) {
    auto parsed = ParseJson(presetJson);
    if (!parsed || !parsed->is_object()) return Fail("预置配置不是 JSON 对象");
    // Work on a copy: a key the preset leaves out keeps its stored value, while one given as ""
    // overwrites it, so an empty vip clears the stored one.
    ipc::Config cfg = stored;
    for (const auto& item : parsed->items()) {
        const std::string& key = item.key();
        const Json& value = item.value();
        if (std::find(std::begin(kPresetKeys), std::end(kPresetKeys), std::string_view(key)) == std::end(kPresetKeys))
            return Fail("预置配置含有不认识的项: " + key);
        if (!value.is_string()) return Fail("预置配置的 " + key + " 应为字符串");
        const std::string text = value.get<std::string>();
        if (key == "controller") cfg.Controller = text;
        if (key == "network") cfg.Network = text;
        if (key == "secret") cfg.Secret = text;
        if (key == "vip") cfg.VIP = text;
        if (key == "port") {
            auto port = parsePort(text);
            if (!port) return Fail(port.error());
            cfg.Port = *port;
        }
        if (key == "protocol") {
            const std::string p = ToLowerAscii(TrimSpace(text));
            if (!ipc::ProtocolIndex(p)) return Fail("隧道协议不认识: " + text + "(可选: " + protocolChoices() + ")");
            cfg.Protocol = p;
        }
    }
    // As setConfig: a configuration with a secret must be one the core can be started with.
    if (!cfg.Secret.empty()) {
        // Checked after the merge, so a secret already stored brings these checks on even when the
        // preset gives none.
        if (auto v = Validate(cfg); !v) return Fail(v.error());
    }
    return cfg;
}

Result<std::string> ApplyPresetFile(const std::string& path) {
    // Read once and gone: the secret in it lives no longer than this step. A file that is refused
    // (a link, another account's, not a preset) is left alone: nothing is removed by its name.
    auto content = platform::TakeOwnFile(path, LooksLikePreset);
    if (!content) return Fail(Wrap("读取预置配置失败", content.error()));
    const LoadedConfig stored = LoadConfig();
    auto cfg = ConfigFromPreset(*content, stored.config);
    if (!cfg) return Fail(cfg.error());
    if (auto saved = SaveConfig(*cfg); !saved) return Fail(Wrap("保存配置失败", saved.error()));
    std::string line = "已写入预置配置(主控=" + cfg->Controller + " 网络=" + cfg->Network +
                       " 端口=" + std::to_string(cfg->Port) + " 协议=" + NormalizeProtocol(cfg->Protocol) +
                       (cfg->Secret.empty() ? " 未设密钥" : " 密钥已设") + ")";
    if (stored.error) line += "; 原配置文件无法使用, 其余各项按默认值: " + stored.error->message;
    return line;
}

}  // namespace brivel::svc
