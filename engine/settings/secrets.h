#pragma once

// Secrets live in the operating system's credential store, one entry per name under the
// application identifier, never in the database or a log.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;

namespace quorvix::engine {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's value; nullopt when there is surely no entry; the store's error text when
  // it cannot tell (locked, absent, refused).
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view name) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> write(std::string_view name, std::string_view value) = 0;
  // Removes the entry; one that is not there is no failure.
  virtual std::expected<void, std::string> remove(std::string_view name) = 0;
};

// How long one call of the desktop's store may take. A keyring may prompt (a new or locked
// one) or never answer (no prompter), and the start and the page's requests wait on it.
inline constexpr std::chrono::milliseconds kKeyringBound{2000};

// The desktop's Secret Service (libsecret), service "app.quorvix.app", account = name. A call
// that runs out of time is cancelled (a prompt of it goes away) and fails, and for a minute
// after that every call fails at once with the same text, so that one prompt nobody answers
// does not come back for every entry.
class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds bound = kKeyringBound) : bound_(bound) {}
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;

 private:
  // The libsecret call, given the means to cancel it, on a thread of its own within the bound.
  template <class T>
  std::expected<T, std::string> bounded(
      std::function<std::expected<T, std::string>(GCancellable*)> call);

  const std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point resting_until_{};
  std::string rest_reason_;
};

// Entries held in memory, for tests; reads and writes can be made to fail.
class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;

  void fail_reads(bool on);
  void fail_writes(bool on);
  std::optional<std::string> peek(std::string_view name) const;
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  int writes_ = 0;
};

inline constexpr std::size_t kTokenBytes = 32;
using DeviceSeed = std::array<std::uint8_t, kTokenBytes>;

// 32 random bytes as URL-safe base64 without padding: 43 characters.
std::string random_token();

// The bytes of a token; none unless the text is unpadded URL-safe base64 of 32 bytes.
std::optional<DeviceSeed> token_bytes(std::string_view token);

// The stored value, or a new token. A missing or unusable entry is replaced and stored;
// an entry that cannot be read is left alone and a token serves this run only.
std::string secret_get_or_create(SecretStore& store, std::string_view name);

// The entry's value; none when it is missing, cannot be read or is not text. Never creates
// the entry.
std::optional<std::string> read_secret(SecretStore& store, std::string_view name);

// The seed of the device signing key, from the entry "device" by the same rules; a value
// that is not a 32-byte token is replaced.
DeviceSeed device_seed(SecretStore& store);

}  // namespace quorvix::engine
