#pragma once

// Secrets live in the operating system's credential store, one entry per name under the
// application identifier, never in the database or a log.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace quorvix::engine {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's value; nullopt when there is surely no entry; the store's error text when
  // it cannot tell (locked, absent, refused).
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view name) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> write(std::string_view name, std::string_view value) = 0;
  // Removes the entry; one that is not there is no failure, one that could not be taken away is.
  virtual std::expected<void, std::string> remove(std::string_view name) = 0;
  // As read, without asking anyone: a store that would have to ask (a locked keyring) fails at
  // once, and nullopt means too that an entry could be written without asking.
  virtual std::expected<std::optional<std::string>, std::string> read_quietly(
      std::string_view name) {
    return read(name);
  }
  // Whether a call may wait on a person: a keyring's prompt stays until it is answered.
  virtual bool may_prompt() const { return false; }
  // Ends the waits of the calls in flight and fails every later call at once, for a closing
  // program.
  virtual void cancel() {}
};

class KeyringThread;

// The desktop's Secret Service (libsecret), service "app.quorvix.app", account = name. A call
// waits as long as the keyring's prompt does; a dismissed prompt fails it. A removal asks to
// unlock as a write does.
class SecretServiceStore final : public SecretStore {
 public:
  SecretServiceStore();
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;
  std::expected<std::optional<std::string>, std::string> read_quietly(
      std::string_view name) override;
  bool may_prompt() const override { return true; }
  // The waits end; a prompt that is up stays until the person or the keyring ends it, as
  // withdrawing it takes some keyring daemons down.
  void cancel() override;

 private:
  std::shared_ptr<KeyringThread> thread_;
};

// Entries held in memory, for tests; reads and writes can be made to fail, and calls can be
// held as a keyring's prompt holds them until a person answers or dismisses it.
class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;
  // Fails at once while the prompt is up or was dismissed, and is not counted in calls().
  std::expected<std::optional<std::string>, std::string> read_quietly(
      std::string_view name) override;
  bool may_prompt() const override;
  void cancel() override;

  void fail_reads(bool on);
  void fail_writes(bool on);
  std::optional<std::string> peek(std::string_view name) const;
  int writes() const;
  // The prompt of a locked keyring: while it is up every call waits; once answered calls go
  // through, once dismissed they fail. A store that was given one may prompt.
  enum class Prompt { None, Up, Answered, Dismissed };
  void set_prompt(Prompt prompt);
  int calls() const;  // reads, writes and removes that reached the store
  void wait_for_calls(int count) const;

 private:
  // Waits while the prompt is up; the failure of a dismissed or cancelled call.
  std::optional<std::string> wait_locked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  Prompt prompt_ = Prompt::None;
  bool cancelled_ = false;
  int writes_ = 0;
  int calls_ = 0;
};

// The engine's way to its store. The engine's own secrets are read first, on a thread of
// their own when the store may prompt: a call made meanwhile waits for that read rather than
// ask the person again. After that read failed (a dismissed prompt, no keyring), later reads
// fail at once until the keyring gave those secrets after all; a write or a removal may still
// ask, and once one went through, reads do too. A read that fails names its secret in the
// log, once. Never call it on the main thread while it may wait.
class KeyringGate final : public SecretStore {
 public:
  explicit KeyringGate(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;
  std::expected<std::optional<std::string>, std::string> read_quietly(
      std::string_view name) override {
    return store_->read_quietly(name);
  }
  bool may_prompt() const override { return store_->may_prompt(); }
  void cancel() override { store_->cancel(); }

  // Answers at once: while the engine's own secrets are being read, the store is not asked.
  std::expected<std::optional<std::string>, std::string> read_now(std::string_view name);

  // The store itself, for the reading of the engine's own secrets.
  SecretStore& store() { return *store_; }
  // Those secrets are known; `refusal` is the store's text when it could not read them. Called
  // again once the store that refused them gave them after all.
  void answered(std::optional<std::string> refusal);
  bool is_answered() const;
  // Waits until they are known; false when `stop` came first.
  bool wait_answered(std::stop_token stop) const;

 private:
  void wait() const;
  void went_through();
  // One "keychain: " line for a secret that could not be read, the first time only.
  void unread(std::string_view name, std::string_view why);

  const std::shared_ptr<SecretStore> store_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool answered_ = false;
  std::optional<std::string> refusal_;
  std::set<std::string, std::less<>> told_;  // secrets whose failed read was logged
};

inline constexpr std::size_t kTokenBytes = 32;
using DeviceSeed = std::array<std::uint8_t, kTokenBytes>;

// 32 random bytes as URL-safe base64 without padding: 43 characters.
std::string random_token();

// The bytes in that form.
std::string token_text(const DeviceSeed& bytes);

// The bytes of a token; none unless the text is unpadded URL-safe base64 of 32 bytes.
std::optional<DeviceSeed> token_bytes(std::string_view token);

// The entry's value; none when it is missing, cannot be read or is not text. Never creates
// the entry.
std::optional<std::string> read_secret(SecretStore& store, std::string_view name);

// The engine's own secrets, "ai-token" then "device": each the stored value, or a new token.
// A missing entry, or one that is not text ("device": not a 32-byte token), is replaced and
// stored; an entry that cannot be read is left alone and a token serves this run only. Once
// the store failed the first (its prompt was dismissed, there is no keyring), the second is
// not asked for, so that nobody is asked twice, and a value serves this run.
struct OwnSecrets {
  std::string token;
  DeviceSeed seed;
  std::optional<std::string> refusal;  // the store's text when an entry could not be read
  bool run_only = false;               // a value serves this run only (unread or unstored)
};
OwnSecrets read_own_secrets(SecretStore& store);

// The engine's own secrets once they can be read without asking anyone (read_quietly): each
// the stored value, or where there is none (or none usable) this run's value, stored. None
// while the store cannot be read without asking, or refuses a value.
std::optional<OwnSecrets> reread_own_secrets(SecretStore& store, const OwnSecrets& run);

}  // namespace quorvix::engine
