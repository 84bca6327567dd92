// The project version, which the build passes to each module target from CMakeLists.txt, the one
// place it is written. Only the module targets are built with it.
#pragma once

#ifndef VELTRA_VERSION
#error "VELTRA_VERSION must be defined by the build"
#endif

namespace veltra::frame {

inline constexpr const char* kVersion = VELTRA_VERSION;

}  // namespace veltra::frame
