// CoreError: the engine's single error type, carried as a value by every fallible operation and
// turned into a Python exception in exactly one place (the module frame).
//
// Display texts, by kind:
//   Io            "IO error: {message} (os error {errno})"
//   Store         "Store error: {message}"
//   Parse         "Parse error: {message}"
//   PipelineBusy  "Pipeline busy — another index is running"   (U+2014, 42 bytes)
//   Walk          "{message}"
#pragma once

#include <string>
#include <string_view>

namespace veltra {

enum class CoreErrorKind { Io, Store, Parse, PipelineBusy, Walk };

class CoreError {
 public:
  // An operating-system failure, displayed as the system's message and the error number.
  static CoreError io(int os_error);
  // An Io error whose system text is already formed ("{message} (os error {n})").
  static CoreError io_text(std::string system_text);
  static CoreError store(std::string message);
  static CoreError parse(std::string message);
  static CoreError pipeline_busy();
  static CoreError walk(std::string message);

  CoreErrorKind kind() const { return kind_; }
  // The payload's own text: the message without the kind's prefix.
  const std::string& message() const { return message_; }
  // The full display text of the table above.
  std::string display() const;

 private:
  CoreError(CoreErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  CoreErrorKind kind_;
  std::string message_;
};

// The platform's usual text for an OS error: "No such file or directory (os error 2)".
std::string os_error_text(int os_error);

}  // namespace veltra
