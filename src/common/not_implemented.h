// Thrown by an operation whose core is not built yet; the frame raises NotImplementedError.
#pragma once

#include <stdexcept>

namespace veltra {

struct NotImplemented : std::logic_error {
  NotImplemented() : std::logic_error("not implemented yet") {}
};

}  // namespace veltra
