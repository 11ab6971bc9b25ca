// Result types shared by every facility: an operation either succeeds or carries an error, a
// readable text and the kind of failure that callers and tests branch on. Nothing here throws.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zelk::platform {

// What went wrong, where a caller decides by it. Most failures are only reported: Other.
enum class ErrorKind {
  Other,
  NotAllowed,        // the caller may not do this (a page's command, a foreign origin)
  InvalidArgument,   // input that does not have the expected form
  AccessDenied,      // the system refused: rights, another user's file or folder
  TooLarge,          // over a size limit
  MissingRuntime,    // a runtime the program is built on is not installed (the webview's)
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;

  Error() = default;
  // A plain text is a failure of no particular kind.
  Error(std::string text) : message(std::move(text)) {}
  Error(const char* text) : message(text) {}
  Error(ErrorKind kind, std::string text) : kind(kind), message(std::move(text)) {}

  // The same kind with `context` in front of the text: "context: text".
  Error within(std::string_view context) const {
    return Error(kind, std::string(context) + ": " + message);
  }

  bool operator==(const Error&) const = default;
  // Against a text: the message alone.
  friend bool operator==(const Error& error, const char* text) { return error.message == text; }
  friend bool operator==(const Error& error, const std::string& text) { return error.message == text; }
  friend bool operator==(const Error& error, std::string_view text) { return error.message == text; }
  friend std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message; }
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline Status ok() { return {}; }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}

}  // namespace zelk::platform

// Forwards a failed result from the enclosing function, which returns a Result or a Status:
//   ZELK_TRY(write(file));                       // a Status, or a Result whose value is unused
//   ZELK_TRY_ASSIGN(auto title, read("title"));  // the value, moved out, into a new variable
// ZELK_TRY_ASSIGN is several statements that declare in the enclosing scope: it stands in a block,
// never as the body of an unbraced if or loop.
#define ZELK_TRY_CONCAT_(a, b) a##b
#define ZELK_TRY_NAME_(line) ZELK_TRY_CONCAT_(zelk_try_result_, line)
#define ZELK_TRY(expression)                                                          \
  do {                                                                                \
    if (auto&& zelk_try_result_ = (expression); !zelk_try_result_)                    \
      return std::unexpected<::zelk::platform::Error>(std::move(zelk_try_result_).error()); \
  } while (false)
#define ZELK_TRY_ASSIGN(declaration, expression)                                      \
  auto&& ZELK_TRY_NAME_(__LINE__) = (expression);                                     \
  if (!ZELK_TRY_NAME_(__LINE__))                                                      \
    return std::unexpected<::zelk::platform::Error>(std::move(ZELK_TRY_NAME_(__LINE__)).error()); \
  declaration = std::move(*ZELK_TRY_NAME_(__LINE__))
