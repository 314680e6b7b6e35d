// The network core's command line built from a configuration, and its loggable form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/records.h"

namespace brivel::svc {

std::vector<std::string> BuildArgs(const ipc::Config& cfg);
std::string normalizePeer(std::string_view controller, int64_t port, std::string_view protocol);
bool hasPort(std::string_view text);
std::string bumpPort(std::string_view text, int64_t delta);
// The arguments joined by blanks with the value after --network-secret shown as ****.
std::string maskSecretArgs(const std::vector<std::string>& args);

}  // namespace brivel::svc
