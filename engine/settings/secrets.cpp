#include "engine/settings/secrets.h"

#include <sodium.h>

#include <cstdlib>
#include <functional>

#include <spdlog/spdlog.h>

#include "core/unicode.h"

namespace quorvix::engine {

namespace {

void init_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no strong random numbers: nothing here can be made safely
}

std::string get_or_create(SecretStore& store, std::string_view name,
                          const std::function<bool(std::string_view)>& usable) {
  auto stored = store.read(name);
  if (!stored) {
    // Never overwrite what may still be there: a locked or absent store is not an empty one.
    spdlog::warn("keychain: {} could not be read ({}); a new value serves this run only", name,
                 stored.error());
    return random_token();
  }
  if (*stored && usable(**stored)) return std::move(**stored);
  if (*stored) spdlog::warn("keychain: {} held an unusable value; it is replaced", name);
  std::string token = random_token();
  if (auto written = store.write(name, token); !written) {
    spdlog::warn("keychain: {}", written.error());
  }
  return token;
}

}  // namespace

std::string random_token() {
  init_sodium();
  DeviceSeed bytes;
  randombytes_buf(bytes.data(), bytes.size());
  char text[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bytes.data(), bytes.size());
  return std::string(text);
}

std::optional<DeviceSeed> token_bytes(std::string_view token) {
  init_sodium();
  DeviceSeed out;
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), token.data(), token.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != out.size() || end != token.data() + token.size()) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

std::string secret_get_or_create(SecretStore& store, std::string_view name) {
  return get_or_create(store, name, core::is_valid_utf8);
}

std::optional<std::string> read_secret(SecretStore& store, std::string_view name) {
  auto stored = store.read(name);
  if (!stored || !*stored || !core::is_valid_utf8(**stored)) return std::nullopt;
  return std::move(**stored);
}

DeviceSeed device_seed(SecretStore& store) {
  std::string token =
      get_or_create(store, "device", [](std::string_view v) { return token_bytes(v).has_value(); });
  auto seed = token_bytes(token);
  sodium_memzero(token.data(), token.size());
  return *seed;
}

// ---- MemorySecretStore

std::expected<std::optional<std::string>, std::string> MemorySecretStore::read(
    std::string_view name) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return std::unexpected("the test store refuses reads");
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> MemorySecretStore::write(std::string_view name,
                                                          std::string_view value) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return std::unexpected("the test store refuses writes");
  entries_.insert_or_assign(std::string(name), std::string(value));
  ++writes_;
  return {};
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return std::unexpected("the test store refuses writes");
  if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemorySecretStore::fail_reads(bool on) {
  std::lock_guard lock(mutex_);
  fail_reads_ = on;
}

void MemorySecretStore::fail_writes(bool on) {
  std::lock_guard lock(mutex_);
  fail_writes_ = on;
}

std::optional<std::string> MemorySecretStore::peek(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int MemorySecretStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace quorvix::engine
