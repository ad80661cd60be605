/*
 * Keeps named secrets as the string members of one JSON object on disk. Nothing is cached: each
 * call takes the store's mutex and loads the whole file, and a change edits that copy and saves it
 * whole. Failures come back as error text, and a failed load ends a change before anything is
 * written.
 */
#include "mcp/host/file_secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace quorvix::mcp {

namespace {

using nlohmann::json;

std::expected<json, std::string> load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that does not open counts as an empty store, so the first write can create it.
  if (!in) return json::object();
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  json entries = json::parse(text, nullptr, false);
  // With exceptions off, bad JSON parses to a discarded value, which fails this test just as an
  // empty file or an array does.
  if (!entries.is_object()) return std::unexpected("the secrets file does not read");
  return entries;
}

// Through a temporary file made with the user's rights alone, then a rename.
std::expected<void, std::string> save(const std::filesystem::path& file, const json& entries) {
  const std::filesystem::path temp = file.string() + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("the secrets file cannot be written");
  const std::string text = entries.dump();
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Closes even after a failed write; a short write or failed close leaves the old file in place.
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, file, ec);
  if (!ok || ec) return std::unexpected("the secrets file cannot be written");
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> FileSecretStore::read(
    std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entries = load(file_);
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto it = entries->find(name);
  // A value that is not a string reads as absent, not as an error.
  if (it == entries->end() || !it->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<void, std::string> FileSecretStore::write(std::string_view name,
                                                        std::string_view value) {
  // Held from load to save, or two concurrent writes could each drop the other's entry.
  std::lock_guard lock(mutex_);
  auto entries = load(file_);
  if (!entries) return std::unexpected(std::move(entries.error()));
  (*entries)[std::string(name)] = std::string(value);
  return save(file_, *entries);
}

std::expected<void, std::string> FileSecretStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entries = load(file_);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // Removing an unknown name changes no entry and still succeeds if the save does.
  entries->erase(std::string(name));
  return save(file_, *entries);
}

}  // namespace quorvix::mcp
