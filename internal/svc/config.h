// The connection settings in config.json: loading, saving, protocol names and validation.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "ipc/contract.h"
#include "ipc/records.h"
#include "platform/fs.h"

namespace brivel::svc {

using ipc::kDefaultPort;

ipc::Config DefaultConfig();

// LoadConfig always yields a usable configuration; error is set when the file exists but could
// not be used (the configuration is then the defaults).
struct LoadedConfig {
    ipc::Config config;
    std::optional<Error> error;
};
LoadedConfig LoadConfig();
Result<void> SaveConfig(ipc::Config cfg);

// Longest controller host name and label (as DNS has them), network name and secret, in bytes.
inline constexpr size_t kMaxHostNameBytes = 253;
inline constexpr size_t kMaxHostLabelBytes = 63;
inline constexpr size_t kMaxNetworkBytes = 256;
inline constexpr size_t kMaxSecretBytes = 256;

std::string NormalizeProtocol(std::string_view protocol);
// Whether the core can be started with the configuration; the error's text is for the user. The
// controller (trimmed) must be a host name, an IPv4 literal or an IPv6 literal in brackets.
Result<void> Validate(const ipc::Config& cfg);
bool isIPv4(std::string_view text);
// An IPv6 literal without brackets or zone: eight groups, or fewer with one "::", the last two
// groups possibly written as a dotted quad.
bool isIPv6(std::string_view text);

// The exact bytes of config.json for a configuration (already normalised by the caller).
std::string EncodeConfigFile(const ipc::Config& cfg);
// Reads file content into a configuration, applying the defaults; an error for unusable content.
Result<ipc::Config> DecodeConfigFile(std::string_view content);

// The store seen by the IPC server; the file store in the product, memory in fuzzing.
class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    virtual LoadedConfig Load() = 0;
    virtual Result<void> Save(const ipc::Config& cfg) = 0;
    // The configured protocol, for the status shown while the core reports no tunnel: this may
    // be up to a second behind a hand edit of the file (never behind a Save).
    virtual std::string Protocol() { return Load().config.Protocol; }
};
// The store of config.json, one per service run (the data root is where it was when the run
// began); stat is how the store looks at the file (platform::Stat unless given).
using StatFn = std::function<Result<platform::FileInfo>(const std::string& path)>;
std::unique_ptr<ConfigStore> NewFileConfigStore(StatFn stat = {});

}  // namespace brivel::svc
