#include <libsecret/secret.h>

#include <optional>
#include <string>

#include "engine/data_folder.h"
#include "engine/settings/secrets.h"

namespace quorvix::engine {

namespace {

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

std::expected<std::optional<std::string>, std::string> read_entry(const std::string& account,
                                                                  GCancellable* cancel) {
  const std::string service(kAppId);
  GError* error = nullptr;
  // A search answers locked items too, so a locked keyring is told apart from an empty one.
  GList* items = secret_password_search_sync(
      schema(false),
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
  if (!secret_password_store_sync(schema(true), SECRET_COLLECTION_DEFAULT, label.c_str(),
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
  secret_password_clear_sync(schema(false), cancel, &error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(take_message(error, "the keyring failed"));
  return {};
}

}  // namespace

SecretServiceStore::SecretServiceStore() : cancel_(g_cancellable_new()) {}

SecretServiceStore::~SecretServiceStore() { g_object_unref(cancel_); }

void SecretServiceStore::cancel() { g_cancellable_cancel(cancel_); }

std::expected<std::optional<std::string>, std::string> SecretServiceStore::read(
    std::string_view name) {
  return read_entry(std::string(name), cancel_);
}

std::expected<void, std::string> SecretServiceStore::write(std::string_view name,
                                                           std::string_view value) {
  return write_entry(std::string(name), std::string(value), cancel_);
}

std::expected<void, std::string> SecretServiceStore::remove(std::string_view name) {
  return remove_entry(std::string(name), cancel_);
}

}  // namespace quorvix::engine
