/*
 * Judges an update in two separate ways: by the order of version texts and by the minisign
 * signature of the package. verify_package decodes the key and signature files to raw Ed25519
 * bytes, then checks the package's hash, the signature over the comment, and last the version
 * named in that comment. The order matters, because the comment's version means nothing until its
 * own signature has verified. The first step that fails ends the check with its error text.
 */
#include "apps/desktop/update_verify.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/try.h"

namespace quorvix::desktop {

namespace {

// Minisign's decoded key and signature lines both start with two algorithm letters and then this
// id; the offsets below rest on that layout.
constexpr std::size_t kKeyIdSize = 8;

// Decoded bytes are fewer than the Base64 characters, so a buffer of the text's size is enough and
// is cut to the real size afterwards. Spaces and line ends are skipped; with no end pointer given,
// other trailing characters make the call fail.
std::expected<std::string, std::string> from_base64(std::string_view text, std::string_view what) {
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected(std::string(what) + " is not Base64");
  }
  out.resize(size);
  return out;
}

// The lines are views into the given text, which has to outlive them. Blank lines inside are kept,
// so the positions hold, but a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool numeric(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

// Compares whole tokens: a search for "version:1.2.3" must not be satisfied by "version:1.2.30".
bool has_token(std::string_view comment, std::string_view token) {
  std::size_t at = 0;
  while (at <= comment.size()) {
    const std::size_t end = std::min(comment.find_first_of(" \t", at), comment.size());
    if (comment.substr(at, end - at) == token) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Build data goes first because it may hold a dash: "1.2.3+a-b" has no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    text = text.substr(0, plus);
  }
  Version version;
  std::string_view core = text;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    std::size_t at = 0;
    while (true) {
      const std::size_t dot = pre.find('.', at);
      const std::string_view part =
          pre.substr(at, dot == std::string_view::npos ? pre.npos : dot - at);
      // Refuses an empty identifier, as in "1.0.0-" or "1.0.0-a..b".
      if (part.empty()) return std::nullopt;
      version.pre.emplace_back(part);
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', at);
    const std::string_view part =
        core.substr(at, dot == std::string_view::npos ? core.npos : dot - at);
    // "0" is accepted and "01" is not, so a number has one spelling.
    if (!numeric(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    const auto [end, ec] =
        std::from_chars(part.data(), part.data() + part.size(), version.numbers[i]);
    // A number too large for 64 bits fails here and does not wrap.
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    at = dot + 1;
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a.numbers[i] != b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  }
  // A release is higher than its pre-releases.
  if (a.pre.empty() || b.pre.empty())
    return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    if (x == y) continue;
    const bool xn = numeric(x), yn = numeric(y);
    if (xn && yn) {
      // Digits are compared as text, shorter first, so "9" is lower than "10" and long numbers
      // cannot overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return x < y ? -1 : 1;
    }
    // A numeric identifier is lower than one with letters: 1.0.0-1 comes before 1.0.0-beta.
    if (xn != yn) return xn ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // All shared identifiers are equal, so the longer list is higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool is_newer(std::string_view offered, std::string_view running) {
  const auto a = parse_version(offered);
  const auto b = parse_version(running);
  return a && b && compare_versions(*a, *b) > 0;
}

std::expected<void, std::string> verify_package(std::string_view package,
                                                std::string_view signature_base64,
                                                std::string_view public_key_base64,
                                                std::string_view version) {
  // A repeated sodium_init returns 1, which is no failure.
  if (sodium_init() < 0) return std::unexpected("the signature library could not start");
  QUORVIX_TRY_LET(key_file, from_base64(public_key_base64, "the public key"));
  const auto key_lines = lines_of(key_file);
  if (key_lines.size() < 2) return std::unexpected("the public key is not a minisign key");
  QUORVIX_TRY_LET(key, from_base64(key_lines[1], "the public key"));
  // 2 + 8 + 32 = 42 bytes. The key carries "Ed", while a prehashed signature below carries "ED".
  if (key.size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || key.compare(0, 2, "Ed") != 0) {
    return std::unexpected("the public key is not a minisign key");
  }

  QUORVIX_TRY_LET(sig_file, from_base64(signature_base64, "the signature"));
  const auto lines = lines_of(sig_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  QUORVIX_TRY_LET(sig, from_base64(lines[1], "the signature"));
  QUORVIX_TRY_LET(global, from_base64(lines[3], "the signature"));
  if (sig.size() != 2 + kKeyIdSize + crypto_sign_BYTES || global.size() != crypto_sign_BYTES) {
    return std::unexpected("the signature is not a minisign signature");
  }
  // Only the prehashed form: the legacy one signs the whole package as it is.
  if (sig.compare(0, 2, "ED") != 0)
    return std::unexpected("the signature is not of the prehashed form");
  // Compares the ids, so that a wrong key gets its own message and not just a failed signature.
  if (sig.compare(2, kKeyIdSize, key, 2, kKeyIdSize) != 0) {
    return std::unexpected("the package is signed with another key");
  }
  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 2 + kKeyIdSize);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig.data() + 2 + kKeyIdSize);

  unsigned char hash[crypto_generichash_BYTES_MAX];
  // Minisign's prehashed form signs the unkeyed 64-byte BLAKE2b hash, so size and missing key must
  // stay as they are.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(package.data()),
                     package.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature, hash, sizeof hash, pk) != 0) {
    return std::unexpected("the package's signature does not verify");
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // which binds the comment to this one package signature.
  std::string signed_part(sig.data() + 2 + kKeyIdSize, crypto_sign_BYTES);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), pk) != 0) {
    return std::unexpected("the trusted comment's signature does not verify");
  }
  if (!has_token(comment, "version:" + std::string(version))) {
    return std::unexpected("the signature is not for version " + std::string(version));
  }
  return {};
}

}  // namespace quorvix::desktop
