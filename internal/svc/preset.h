// A configuration handed over by a setup program (the MSI's CONTROLLER, PORT, NETWORK, SECRET, VIP and
// PROTOCOL properties, or the NSIS setup's options): a JSON object of strings, each key optional.
// The given settings replace the stored ones; the result passes the checks setConfig makes.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "ipc/records.h"

namespace brivel::svc {

// The keys a preset may hold, as the setup programs write them.
inline constexpr const char* kPresetKeys[] = {"controller", "port", "network", "secret", "vip", "protocol"};

// The stored configuration with the preset's settings laid over it, checked; a clear error for a
// preset that is not a JSON object of strings, an unknown key, a port that is not 1–65535, an
// unknown protocol, or a configuration setConfig would refuse.
Result<ipc::Config> ConfigFromPreset(std::string_view presetJson, const ipc::Config& stored);

// Whether text is a preset at all (a JSON object whose keys are all preset keys), whatever its
// values: only such a file is removed once read.
bool LooksLikePreset(std::string_view text);

// Removes a preset file that was never taken (a setup that ended before its step), by the same
// rules: through the judged handle, and only when it holds a preset.
void DiscardPresetFile(const std::string& path);

// The service program's "--preset FILE" step: takes the file (a file of SYSTEM's or the
// Administrators', not a link; read and removed through one handle; a refused one is left where it
// is), and saves the configuration it gives as setConfig does. Returns a line for the setup's log.
Result<std::string> ApplyPresetFile(const std::string& path);

}  // namespace brivel::svc
