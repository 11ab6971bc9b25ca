// Result types shared by every facility: an operation either succeeds or carries a readable
// error text. Nothing here throws.
#pragma once

#include <expected>
#include <string>

namespace zelk::platform {

using Error = std::string;

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline Status ok() { return {}; }
inline std::unexpected<Error> fail(Error message) { return std::unexpected<Error>(std::move(message)); }

}  // namespace zelk::platform
