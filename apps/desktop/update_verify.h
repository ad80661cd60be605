#pragma once

// What an update package must pass before it is kept or installed: a minisign signature by
// the program's own key, and a version higher than the running one.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::desktop {

// A semantic version: three numbers and an optional pre-release; build data is ignored.
struct Version {
  std::array<std::uint64_t, 3> numbers{};
  std::vector<std::string> pre;  // the dot-separated pre-release identifiers
};

std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a is lower than, equal to or higher than b (semver order).
int compare_versions(const Version& a, const Version& b);

// True only when both read and `offered` is the higher.
bool is_newer(std::string_view offered, std::string_view running);

// Verifies `package` against a minisign signature file and a minisign public key, both
// given as the Base64 of the whole file (the feed's and the configuration's form). Both
// signatures are checked: the prehashed Ed25519 one of the package with the key's id, and
// the global one over the trusted comment, which must also carry "version:<version>" so
// that an old signed package cannot be offered under a new number.
std::expected<void, std::string> verify_package(std::string_view package,
                                                std::string_view signature_base64,
                                                std::string_view public_key_base64,
                                                std::string_view version);

}  // namespace quorvix::desktop
