#pragma once

#include "testing/scoped_env.h"

namespace quorvix::testing {

// Sets $TZ for one scope and puts the old value back.
class ScopedTz : ScopedEnv {
 public:
  explicit ScopedTz(const char* zone) : ScopedEnv("TZ", zone) {}
};

}  // namespace quorvix::testing
