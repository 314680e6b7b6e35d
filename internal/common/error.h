// Errors as values: every operation that can fail returns Result<T> (Result<void> when there is no value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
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

// A result nobody may drop by accident: a caller handles it, passes it on, or says with IgnoreError
// why the failure does not matter there. Everything of tl::expected works on it unchanged.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
public:
    using Base = tl::expected<T, Error>;
    using Base::Base;
    Result() = default;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) noexcept(std::is_nothrow_move_constructible_v<Base>) : Base(std::move(other)) {}
};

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

// Drops a result on purpose; why names the reason a failure changes nothing at this call, for the reader.
template <class T>
constexpr void IgnoreError(const Result<T>& /*result*/, std::string_view /*why*/) noexcept {}

}  // namespace brivel
