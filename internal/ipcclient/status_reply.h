// The reply to `status`, read in one pass from the line straight into the record.
#pragma once

#include <string_view>

#include "common/error.h"
#include "ipc/records.h"

namespace brivel::ipcclient {

// What Call makes of a reply line, for the status poll: the record, or the error Call would give
// ("响应不是合法 JSON", the service's refusal, or the reason the result does not decode). The
// rules are the tree decoder's (DecodeReply): result numbers pass through double precision, so an
// integer is exact up to 2^53 and an integral fraction (12.0, 1e3) reads as an integer.
Result<ipc::Status> DecodeStatusReply(std::string_view line);

}  // namespace brivel::ipcclient
