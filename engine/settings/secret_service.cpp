#include <libsecret/secret.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/data_folder.h"
#include "engine/settings/secrets.h"

namespace quorvix::engine {

// The keyring is spoken to on a thread of its own that is never joined. A call that waits on
// the keyring's prompt ends only when the person answers it, and withdrawing the prompt (a
// cancelled call) takes some keyring daemons down with it: a closing program gives up its
// wait instead and ends with that thread still waiting, which leaves the prompt to the keyring.
class KeyringThread : public std::enable_shared_from_this<KeyringThread> {
 public:
  // The work's answer, run on the thread after the calls before it; `given_up` once the
  // program gave up waiting.
  template <class T>
  T run(std::function<T()> work, T given_up) {
    auto answer = std::make_shared<std::optional<T>>();
    std::unique_lock lock(mutex_);
    if (given_up_) return given_up;
    queue_.push_back([this, answer, work = std::move(work)] {
      T value = work();
      std::lock_guard done(mutex_);
      *answer = std::move(value);
      changed_.notify_all();
    });
    if (!started_) {
      started_ = true;
      std::thread([self = shared_from_this()] { self->serve(); }).detach();
    }
    changed_.notify_all();
    changed_.wait(lock, [&] { return answer->has_value() || given_up_; });
    if (answer->has_value()) return std::move(**answer);
    return given_up;
  }

  // Every wait ends at once, and so does every later call; a call in flight is left to end
  // by itself.
  void give_up() {
    std::lock_guard lock(mutex_);
    given_up_ = true;
    changed_.notify_all();
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return given_up_ || !queue_.empty(); });
      if (given_up_) {
        queue_.clear();
        return;
      }
      std::function<void()> call = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      call();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool given_up_ = false;
  bool started_ = false;
};

namespace {

constexpr const char* kGivenUp = "the program is closing";
constexpr const char* kLocked = "the keyring is locked";

// Entries are stored under the schema's name, as every version stored them, but found by
// their attributes alone: a keyring that is locked since it was loaded knows no schema names,
// so a search that asks for one finds nothing there instead of asking to unlock.
const SecretSchema* schema(bool by_name) {
  static const auto make = [](SecretSchemaFlags flags) {
    return SecretSchema{"app.quorvix.app",
                        flags,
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
  };
  static const SecretSchema kNamed = make(SECRET_SCHEMA_NONE);
  static const SecretSchema kByAttributes = make(SECRET_SCHEMA_DONT_MATCH_NAME);
  return by_name ? &kNamed : &kByAttributes;
}

std::string take_message(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

// The items of the entry, locked ones too; with `unlock` a locked one asks to be unlocked.
std::expected<GList*, std::string> find_items(const std::string& account, SecretSearchFlags flags) {
  const std::string service(kAppId);
  GError* error = nullptr;
  GList* items = secret_password_search_sync(
      schema(false), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr, &error,
      "service", service.c_str(), "account", account.c_str(), nullptr);
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_message(error, "the keyring failed"));
  }
  return items;
}

bool locked(gpointer item) {
  return SECRET_IS_ITEM(item) && secret_item_get_locked(SECRET_ITEM(item));
}

// Whether the keyring a new entry goes to takes it without asking anyone.
bool default_collection_open() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  g_object_unref(service);
  if (collection == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const bool open = !secret_collection_get_locked(collection);
  g_object_unref(collection);
  return open;
}

// Without `ask`, a locked item fails at once rather than ask to unlock it, and no entry is
// answered only when a write would not have to ask either.
std::expected<std::optional<std::string>, std::string> read_entry(const std::string& account,
                                                                  bool ask) {
  // A search answers locked items too, so a locked keyring is told apart from an empty one.
  auto found = find_items(
      account, static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                              (ask ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE)));
  if (!found) return std::unexpected(std::move(found.error()));
  GList* items = *found;
  if (items == nullptr) {
    if (!ask && !default_collection_open()) return std::unexpected(std::string(kLocked));
    return std::optional<std::string>{};
  }

  std::expected<std::optional<std::string>, std::string> result =
      std::unexpected(std::string(kLocked));
  for (GList* l = items; l != nullptr; l = l->next) {
    if (!ask && locked(l->data)) continue;
    GError* item_error = nullptr;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(
        static_cast<SecretRetrievable*>(l->data), nullptr, &item_error);
    if (value == nullptr) {
      result = std::unexpected(take_message(item_error, kLocked));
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

std::expected<void, std::string> write_entry(const std::string& account,
                                             const std::string& secret) {
  const std::string service(kAppId);
  const std::string label = service + " " + account;
  GError* error = nullptr;
  if (!secret_password_store_sync(schema(true), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secret.c_str(), nullptr, &error, "service", service.c_str(),
                                  "account", account.c_str(), nullptr)) {
    return std::unexpected(take_message(error, "the keyring refused the entry"));
  }
  return {};
}

// A locked entry asks to be unlocked first, as a write does: the keyring's own clear takes
// nothing from a locked keyring and says nothing of it.
std::expected<void, std::string> remove_entry(const std::string& account) {
  auto found = find_items(account, SECRET_SEARCH_UNLOCK);
  if (!found) return std::unexpected(std::move(found.error()));
  GList* items = *found;
  std::expected<void, std::string> result;
  for (GList* l = items; l != nullptr && result; l = l->next) {
    if (locked(l->data)) {
      result = std::unexpected(std::string("The keyring stayed locked, so nothing was removed."));
    }
  }
  for (GList* l = items; l != nullptr && result; l = l->next) {
    GError* error = nullptr;
    if (SECRET_IS_ITEM(l->data)) {
      secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error);
    } else {
      const std::string service(kAppId);
      secret_password_clear_sync(schema(false), nullptr, &error, "service", service.c_str(),
                                 "account", account.c_str(), nullptr);
    }
    if (error != nullptr) result = std::unexpected(take_message(error, "the keyring failed"));
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

using Read = std::expected<std::optional<std::string>, std::string>;
using Change = std::expected<void, std::string>;

}  // namespace

SecretServiceStore::SecretServiceStore() : thread_(std::make_shared<KeyringThread>()) {}

SecretServiceStore::~SecretServiceStore() { thread_->give_up(); }

void SecretServiceStore::cancel() { thread_->give_up(); }

Read SecretServiceStore::read(std::string_view name) {
  return thread_->run<Read>([account = std::string(name)] { return read_entry(account, true); },
                            std::unexpected(std::string(kGivenUp)));
}

Read SecretServiceStore::read_quietly(std::string_view name) {
  return thread_->run<Read>([account = std::string(name)] { return read_entry(account, false); },
                            std::unexpected(std::string(kGivenUp)));
}

Change SecretServiceStore::write(std::string_view name, std::string_view value) {
  return thread_->run<Change>(
      [account = std::string(name), secret = std::string(value)] {
        return write_entry(account, secret);
      },
      std::unexpected(std::string(kGivenUp)));
}

Change SecretServiceStore::remove(std::string_view name) {
  return thread_->run<Change>([account = std::string(name)] { return remove_entry(account); },
                              std::unexpected(std::string(kGivenUp)));
}

}  // namespace quorvix::engine
