// Errors as values: every operation that can fail returns Result<T> (Result<void> when there is no value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace brivel {

// An error is the text the program shows or logs, plus the OS error code when one caused it.
struct Error {
    std::string message;
    uint32_t code = 0;
    // Identity of a well-known error value (for example "the service is not running"); callers
    // compare this, never the text.
    const void* kind = nullptr;

    Error() = default;
    explicit Error(std::string msg, uint32_t osCode = 0) : message(std::move(msg)), code(osCode) {}
    const std::string& text() const { return message; }
};

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> Fail(std::string message, uint32_t osCode = 0) {
    return tl::unexpected<Error>(Error(std::move(message), osCode));
}
inline tl::unexpected<Error> Fail(Error e) {
    return tl::unexpected<Error>(std::move(e));
}

// "prefix: inner" — how a caller adds context to an inner error (the OS code is kept).
inline Error Wrap(std::string_view prefix, const Error& inner) {
    std::string text(prefix);
    text += ": ";
    text += inner.message;
    return Error(std::move(text), inner.code);
}

inline Result<void> Ok() {
    return {};
}

}  // namespace brivel
