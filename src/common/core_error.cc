/*
 * Builds each CoreError through one factory per kind and renders it. display puts the kind's label
 * before the message, except for Walk, which shows the message alone, and PipelineBusy, which has
 * no message and a fixed text. An Io error built from a number gets the system's text and the
 * number through os_error_text.
 */
#include "common/core_error.h"

#include <cstring>

namespace veltra {

std::string os_error_text(int os_error) {
  // 256 bytes holds ordinary system messages; if the GNU call writes into the buffer, a longer
  // text is cut to fit.
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* text = strerror_r(os_error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(os_error) + ")";
}

CoreError CoreError::io(int os_error) { return CoreError(CoreErrorKind::Io, os_error_text(os_error)); }
CoreError CoreError::io_text(std::string system_text) {
  return CoreError(CoreErrorKind::Io, std::move(system_text));
}
CoreError CoreError::store(std::string message) {
  return CoreError(CoreErrorKind::Store, std::move(message));
}
CoreError CoreError::parse(std::string message) {
  return CoreError(CoreErrorKind::Parse, std::move(message));
}
CoreError CoreError::pipeline_busy() { return CoreError(CoreErrorKind::PipelineBusy, {}); }
CoreError CoreError::walk(std::string message) { return CoreError(CoreErrorKind::Walk, std::move(message)); }

std::string CoreError::display() const {
  switch (kind_) {
    case CoreErrorKind::Io:
      return "IO error: " + message_;
    case CoreErrorKind::Store:
      return "Store error: " + message_;
    case CoreErrorKind::Parse:
      return "Parse error: " + message_;
    case CoreErrorKind::PipelineBusy:
      // The em dash is written as a universal character name, so its bytes come from the execution
      // character set and not from the encoding of the source file.
      return "Pipeline busy \u2014 another index is running";
    case CoreErrorKind::Walk:
      return message_;
  }
  // Reached only for a kind value outside the enumerators, so every path still returns a text.
  return message_;
}

}  // namespace veltra
