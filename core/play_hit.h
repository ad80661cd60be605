#pragma once

#include <optional>
#include <string>

namespace quorvix::core {

// One app of a Google Play search answer, as the store reader gives it and the
// observations store records it.
struct PlayHit {
  std::string package;    // always a well-formed package name
  std::string name;       // as shown, unchanged
  std::string developer;  // empty when the entry names none
  std::optional<double> rating;

  friend bool operator==(const PlayHit&, const PlayHit&) = default;
};

}  // namespace quorvix::core
