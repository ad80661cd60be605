/*
 * Keeps the engine's secrets in a SecretStore as URL-safe base64 text and falls back to fresh
 * random values when the store fails. At the start of a run, read_own_secrets reads or creates the
 * token and the device seed; reread_own_secrets later tries to bring that run's values and the
 * store together. MemorySecretStore is a store in memory whose prompts and failures a test can
 * steer. KeyringGate stands before another store and holds its callers back until answered() has
 * been called, then passes calls on or repeats the refusal it was given. Both classes guard their
 * state with one mutex and wake waiters through one condition variable.
 */
#include "engine/settings/secrets.h"

#include <sodium.h>

#include <cstdlib>
#include <functional>

#include <spdlog/spdlog.h>

#include "core/unicode.h"

namespace quorvix::engine {

namespace {

void init_sodium() {
  // sodium_init answers 1 when the library was already set up, so only a negative result is a
  // failure. The static makes it run once, even with several threads arriving together.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no strong random numbers: nothing here can be made safely
}

// The value, and the store's text when it failed the entry (`read_failed` when it could
// not even tell what is there).
struct Kept {
  std::string value;
  std::optional<std::string> failure;
  // Set only together with `failure`. A refused write leaves it false, and read_own_secrets relies
  // on that difference when it fills in `refusal`.
  bool read_failed = false;
};

Kept get_or_create(SecretStore& store, std::string_view name,
                   const std::function<bool(std::string_view)>& usable) {
  auto stored = store.read(name);
  if (!stored) {
    // Never overwrite what may still be there: a locked or absent store is not an empty one.
    spdlog::warn("keychain: {} could not be read ({}); a new value serves this run only", name,
                 stored.error());
    return {random_token(), stored.error(), true};
  }
  // An entry that is absent and one that is unusable both fall through to a new value, but only
  // the unusable one is logged as replaced.
  if (*stored && usable(**stored)) return {std::move(**stored), std::nullopt};
  if (*stored) spdlog::warn("keychain: {} held an unusable value; it is replaced", name);
  std::string token = random_token();
  if (auto written = store.write(name, token); !written) {
    spdlog::warn("keychain: {} could not be stored ({}); a new value serves this run only", name,
                 written.error());
    // The read worked and only the write failed, so `read_failed` stays false.
    return {std::move(token), written.error()};
  }
  return {std::move(token), std::nullopt};
}

bool is_seed(std::string_view v) { return token_bytes(v).has_value(); }

// The token must decode, as the result is dereferenced unchecked: callers pass text from
// random_token or text that is_seed accepted. The caller's string is left holding zeros.
DeviceSeed seed_of(std::string& token) {
  auto seed = token_bytes(token);
  sodium_memzero(token.data(), token.size());
  return *seed;
}

}  // namespace

std::string token_text(const DeviceSeed& bytes) {
  init_sodium();
  // The length macro counts the closing null byte, which the string constructor below needs to
  // find the end.
  char text[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(text);
  sodium_memzero(text, sizeof text);
  return out;
}

std::string random_token() {
  init_sodium();
  DeviceSeed bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::string text = token_text(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::optional<DeviceSeed> token_bytes(std::string_view token) {
  init_sodium();
  DeviceSeed out;
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding stops without an error at the first character outside the alphabet, so `end` must be
  // compared with the end of the text. Text that decodes to too few bytes is caught by `length`,
  // and too many fail the call itself.
  if (sodium_base642bin(out.data(), out.size(), token.data(), token.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != out.size() || end != token.data() + token.size()) {
    sodium_memzero(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> read_secret(SecretStore& store, std::string_view name) {
  auto stored = store.read(name);
  // A failed read, an absent entry and a value that is not UTF-8 all look the same to the caller.
  if (!stored || !*stored || !core::is_valid_utf8(**stored)) return std::nullopt;
  return std::move(**stored);
}

OwnSecrets read_own_secrets(SecretStore& store) {
  Kept token = get_or_create(store, "ai-token", core::is_valid_utf8);
  OwnSecrets out{
      std::move(token.value), {}, token.read_failed ? token.failure : std::nullopt, true};
  if (token.failure) {
    // Not asked for, so that nobody is asked twice; the keyring's answer holds for both.
    if (token.read_failed) {
      spdlog::warn(
          "keychain: device could not be read, as ai-token could not ({}); a new value serves "
          "this run only",
          *token.failure);
    } else {
      spdlog::warn(
          "keychain: device was not asked for after ai-token failed; a new value serves "
          "this run only");
    }
    std::string fresh = random_token();
    out.seed = seed_of(fresh);
    return out;
  }
  Kept device = get_or_create(store, "device", is_seed);
  // A refused write sets `run_only` below but leaves `refusal` empty; only a failed read fills
  // both.
  if (device.read_failed) out.refusal = device.failure;
  out.run_only = device.failure.has_value();
  out.seed = seed_of(device.value);
  return out;
}

std::optional<OwnSecrets> reread_own_secrets(SecretStore& store, const OwnSecrets& run) {
  auto token = store.read_quietly("ai-token");
  if (!token) return std::nullopt;
  // Both entries are read before either is written, so a failing read leaves the store as it was.
  auto device = store.read_quietly("device");
  if (!device) return std::nullopt;
  OwnSecrets out{run.token, run.seed, std::nullopt};
  // A usable stored value wins over the run's own; otherwise the run's value is written, so the
  // store ends up with what the run already uses.
  if (*token && core::is_valid_utf8(**token)) {
    out.token = std::move(**token);
  } else if (!store.write("ai-token", run.token)) {
    return std::nullopt;
  }
  std::optional<DeviceSeed> seed = *device ? token_bytes(**device) : std::nullopt;
  if (*device) sodium_memzero((*device)->data(), (*device)->size());
  if (seed) {
    out.seed = *seed;
    sodium_memzero(seed->data(), seed->size());
  } else {
    std::string text = token_text(run.seed);
    const bool kept = store.write("device", text).has_value();
    sodium_memzero(text.data(), text.size());
    if (!kept) return std::nullopt;
  }
  return out;
}

// ---- MemorySecretStore

std::optional<std::string> MemorySecretStore::wait_locked(std::unique_lock<std::mutex>& lock) {
  // Counted before the wait, so that wait_for_calls can see a call that is still held up by the
  // prompt. The caller holds the lock, which the wait releases meanwhile.
  ++calls_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return prompt_ != Prompt::Up || cancelled_; });
  if (cancelled_) return "the test store was cancelled";
  if (prompt_ == Prompt::Dismissed) return "the test store's prompt was dismissed";
  return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> MemorySecretStore::read(
    std::string_view name) {
  std::unique_lock lock(mutex_);
  if (auto failed = wait_locked(lock)) return std::unexpected(std::move(*failed));
  if (fail_reads_) return std::unexpected("the test store refuses reads");
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> MemorySecretStore::write(std::string_view name,
                                                          std::string_view value) {
  std::unique_lock lock(mutex_);
  if (auto failed = wait_locked(lock)) return std::unexpected(std::move(*failed));
  if (fail_writes_) return std::unexpected("the test store refuses writes");
  entries_.insert_or_assign(std::string(name), std::string(value));
  // Counts stored values only: refused writes and removals leave it alone.
  ++writes_;
  return {};
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view name) {
  std::unique_lock lock(mutex_);
  if (auto failed = wait_locked(lock)) return std::unexpected(std::move(*failed));
  if (fail_writes_) return std::unexpected("the test store refuses writes");
  if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
  return {};
}

std::expected<std::optional<std::string>, std::string> MemorySecretStore::read_quietly(
    std::string_view name) {
  std::lock_guard lock(mutex_);
  // Neither waits nor counts as a call; a prompt that is up or dismissed is answered as a locked
  // store.
  if (cancelled_ || prompt_ == Prompt::Up || prompt_ == Prompt::Dismissed) {
    return std::unexpected("the test store is locked");
  }
  if (fail_reads_) return std::unexpected("the test store refuses reads");
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

void MemorySecretStore::fail_reads(bool on) {
  std::lock_guard lock(mutex_);
  fail_reads_ = on;
}

void MemorySecretStore::fail_writes(bool on) {
  std::lock_guard lock(mutex_);
  fail_writes_ = on;
}

// Looks past prompts, cancelling and set failures, and is not counted.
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

bool MemorySecretStore::may_prompt() const {
  std::lock_guard lock(mutex_);
  return prompt_ != Prompt::None;
}

void MemorySecretStore::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

void MemorySecretStore::set_prompt(Prompt prompt) {
  std::lock_guard lock(mutex_);
  prompt_ = prompt;
  changed_.notify_all();
}

int MemorySecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void MemorySecretStore::wait_for_calls(int count) const {
  std::unique_lock lock(mutex_);
  // Has no time-out, and `count` is a running total: after two earlier calls, waiting for the next
  // one takes 3.
  changed_.wait(lock, [&] { return calls_ >= count; });
}

// ---- KeyringGate

void KeyringGate::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return answered_; });
}

void KeyringGate::went_through() {
  std::lock_guard lock(mutex_);
  refusal_.reset();  // the keyring took a write, so it is open to reads again
  told_.clear();
}

std::expected<std::optional<std::string>, std::string> KeyringGate::read(std::string_view name) {
  wait();
  return read_now(name);
}

std::expected<std::optional<std::string>, std::string> KeyringGate::read_now(
    std::string_view name) {
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    if (!answered_) return std::unexpected(std::string("the keyring has not answered yet"));
    // Copied so that the lock is gone before the store is read: that read may take long, and
    // unread() locks the same mutex.
    refusal = refusal_;
  }
  using Read = std::expected<std::optional<std::string>, std::string>;
  // With a refusal kept, the store is not asked at all.
  Read stored = refusal ? Read(std::unexpect, std::move(*refusal)) : store_->read(name);
  if (!stored) unread(name, stored.error());
  return stored;
}

void KeyringGate::unread(std::string_view name, std::string_view why) {
  {
    std::lock_guard lock(mutex_);
    // One warning for each name, until told_ is cleared by a new answer or a change that went
    // through.
    if (!told_.emplace(name).second) return;
  }
  // What needs the secret goes without it, as if there were none.
  spdlog::warn("keychain: {} could not be read ({}); it is taken as absent", name, why);
}

std::expected<void, std::string> KeyringGate::write(std::string_view name, std::string_view value) {
  wait();
  // Tried even while a refusal is kept, since a success is what lifts it.
  auto written = store_->write(name, value);
  if (written) went_through();
  return written;
}

std::expected<void, std::string> KeyringGate::remove(std::string_view name) {
  wait();
  auto removed = store_->remove(name);  // asks to unlock a locked keyring, as a write does
  if (removed) went_through();
  return removed;
}

void KeyringGate::answered(std::optional<std::string> refusal) {
  std::lock_guard lock(mutex_);
  answered_ = true;
  refusal_ = std::move(refusal);
  told_.clear();
  changed_.notify_all();
}

bool KeyringGate::is_answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

bool KeyringGate::wait_answered(std::stop_token stop) const {
  std::unique_lock lock(mutex_);
  // False only when a stop was requested before the answer came.
  return changed_.wait(lock, stop, [&] { return answered_; });
}

}  // namespace quorvix::engine
