#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/data_folder.h"
#include "engine/settings/secrets.h"

namespace quorvix::engine {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"app.quorvix.app",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

std::string take_message(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

// A call that was cancelled is given this long to return, so that its prompt is gone before
// the caller goes on.
constexpr std::chrono::milliseconds kCancelGrace{500};
// How long the store answers at once after a call ran out of time.
constexpr std::chrono::seconds kRest{60};

std::expected<std::optional<std::string>, std::string> read_entry(const std::string& account,
                                                                  GCancellable* cancel) {
  const std::string service(kAppId);
  GError* error = nullptr;
  // A search answers locked items too, so a locked keyring is told apart from an empty one.
  GList* items = secret_password_search_sync(
      schema(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      cancel, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_message(error, "the keyring failed"));
  if (items == nullptr) return std::optional<std::string>{};

  std::expected<std::optional<std::string>, std::string> result =
      std::unexpected(std::string("the keyring is locked"));
  for (GList* l = items; l != nullptr; l = l->next) {
    GError* item_error = nullptr;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(
        static_cast<SecretRetrievable*>(l->data), cancel, &item_error);
    if (value == nullptr) {
      result = std::unexpected(take_message(item_error, "the keyring is locked"));
      continue;
    }
    const gchar* text = secret_value_get_text(value);
    // A value that is not text is answered as a byte that is not UTF-8, so that it is
    // replaced like any other value that is not text.
    result = std::optional<std::string>{text != nullptr ? std::string(text) : std::string("\xFF")};
    secret_value_unref(value);
    break;
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

std::expected<void, std::string> write_entry(const std::string& account, const std::string& secret,
                                             GCancellable* cancel) {
  const std::string service(kAppId);
  const std::string label = service + " " + account;
  GError* error = nullptr;
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secret.c_str(), cancel, &error, "service", service.c_str(),
                                  "account", account.c_str(), nullptr)) {
    return std::unexpected(take_message(error, "the keyring refused the entry"));
  }
  return {};
}

std::expected<void, std::string> remove_entry(const std::string& account, GCancellable* cancel) {
  const std::string service(kAppId);
  GError* error = nullptr;
  // False without an error only means there was nothing to remove.
  secret_password_clear_sync(schema(), cancel, &error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_message(error, "the keyring failed"));
  return {};
}

}  // namespace

template <class T>
std::expected<T, std::string> SecretServiceStore::bounded(
    std::function<std::expected<T, std::string>(GCancellable*)> call) {
  {
    std::lock_guard lock(mutex_);
    if (std::chrono::steady_clock::now() < resting_until_) return std::unexpected(rest_reason_);
  }
  // Shared with the thread, which outlives this call when the store never answers.
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::expected<T, std::string>> result;
    GCancellable* cancel = g_cancellable_new();
    ~Pending() { g_object_unref(cancel); }
  };
  auto pending = std::make_shared<Pending>();
  std::thread([pending, call = std::move(call)] {
    auto result = call(pending->cancel);
    std::lock_guard lock(pending->mutex);
    pending->result = std::move(result);
    pending->done.notify_all();
  }).detach();
  auto answered = [&] { return pending->result.has_value(); };
  std::unique_lock lock(pending->mutex);
  if (pending->done.wait_for(lock, bound_, answered)) return std::move(*pending->result);
  lock.unlock();
  g_cancellable_cancel(pending->cancel);  // also dismisses the call's prompt
  lock.lock();
  // What the call finished before the cancel reached it stands.
  if (pending->done.wait_for(lock, kCancelGrace, answered) && *pending->result) {
    return std::move(*pending->result);
  }
  std::string reason = fmt::format("the keyring did not answer within {} ms", bound_.count());
  std::lock_guard rest(mutex_);
  resting_until_ = std::chrono::steady_clock::now() + kRest;
  rest_reason_ = reason;
  return std::unexpected(std::move(reason));
}

std::expected<std::optional<std::string>, std::string> SecretServiceStore::read(
    std::string_view name) {
  return bounded<std::optional<std::string>>(
      [account = std::string(name)](GCancellable* cancel) { return read_entry(account, cancel); });
}

std::expected<void, std::string> SecretServiceStore::write(std::string_view name,
                                                           std::string_view value) {
  return bounded<void>([account = std::string(name), secret = std::string(value)](
                           GCancellable* cancel) { return write_entry(account, secret, cancel); });
}

std::expected<void, std::string> SecretServiceStore::remove(std::string_view name) {
  return bounded<void>([account = std::string(name)](GCancellable* cancel) {
    return remove_entry(account, cancel);
  });
}

}  // namespace quorvix::engine
