/*
 * Runs the page's file and folder commands: arguments are checked first, then a dialog, the disk
 * or the engine does the work, and failures come back as a CommandFailure. Commands that pick a
 * path go through dialog_path, which admits one dialog at a time, and they answer JSON null when
 * the user cancels. The list shell.saved_files ties two of them together: a save appends its path
 * once the write has succeeded, and a reveal accepts nothing but a path in that list. The next
 * save dialog also opens beside the newest entry.
 */
#include "apps/desktop/file_commands.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/desktop.h"
#include "apps/desktop/file_text.h"
#include "core/try.h"
#include "engine/clock.h"
#include "engine/upkeep/backups.h"
#include "engine/upkeep/rescue.h"

namespace quorvix::desktop {

namespace {

using nlohmann::json;

constexpr std::string_view kRestoreWhileOpen =
    "The data is open, so a backup cannot be put in place now. Restore it in Settings, Data "
    "and backup; it is put in place at the next start.";

// Disk errors get their wording from the engine's user_error_text; platform_failure below instead
// hands its own text to command_failed.
CommandFailure file_failure(int errno_value, std::string text) {
  return error_answer(engine::user_error_text(db::DbError::io(errno_value, std::move(text))));
}

// The value is passed on as an errno, which is what the filesystem calls in these commands report
// on Linux.
CommandFailure file_failure(const std::error_code& ec) {
  return file_failure(ec.value(), ec.message());
}

CommandFailure platform_failure(std::string text) {
  return error_answer(command_failed(std::move(text)));
}

// Paths reach the page as text; bytes that are not UTF-8 become U+FFFD.
json path_text(const std::filesystem::path& path) {
  // A plain dump throws on invalid UTF-8, so the string is dumped with the replace handler and
  // parsed back: a lone 0xE9 byte in a name arrives as U+FFFD.
  return json::parse(json(path.string()).dump(-1, ' ', false, json::error_handler_t::replace));
}

std::expected<std::string, CommandFailure> folder_uri(const std::filesystem::path& folder) {
  GError* error = nullptr;
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "the folder has no address";
    if (error) g_error_free(error);
    return std::unexpected(platform_failure(std::move(text)));
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

// The dialog's answer; refused at once while another dialog is open. Each one holds its
// command's worker until the user answers, and the page's requests need those workers.
std::expected<std::optional<std::filesystem::path>, CommandFailure> dialog_path(
    Shell& shell, const std::function<DialogAnswer(Desktop&)>& show) {
  // exchange tests and sets the flag in one step, so of two commands arriving together just one
  // sees false and goes on.
  if (shell.dialog_open.exchange(true)) {
    return std::unexpected(error_answer(engine::ApiError::with_message(
        engine::ApiErrorKind::Internal, "Another file dialog is open. Finish with it first.")));
  }
  // Declared after the refusal above, so a refused command does not clear the flag that belongs to
  // the open dialog. The destructor resets it on every way out, an exception from show included.
  struct Closed {
    Shell& shell;
    ~Closed() { shell.dialog_open = false; }
  } closed{shell};
  DialogAnswer answer = show(shell.desktop());
  if (!answer) return std::unexpected(platform_failure(std::move(answer.error())));
  return std::move(*answer);
}

std::expected<std::string, CommandFailure> read_whole(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(file_failure(ec));
  // Checked before the content is read into memory. The limit is 20,971,520 bytes, and a file of
  // exactly that size still passes.
  if (size > kMaxOpenBytes) {
    return std::unexpected(error_answer(engine::invalid_request("The file is larger than 20 MB.")));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(file_failure(errno, std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(file_failure(EIO, "the file could not be read"));
  return bytes;
}

std::expected<void, CommandFailure> write_whole(const std::filesystem::path& path,
                                                std::string_view bytes) {
  // An existing file is emptied and keeps its mode; 0644, narrowed by the umask, applies to a new
  // one. O_CLOEXEC keeps the descriptor from programs executed meanwhile. Empty input skips the
  // loop and leaves an empty file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(file_failure(errno, std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: if it takes 6 of 10, done becomes 6 and the next call
    // sends the last 4. An interrupted call is repeated from the same place.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close can change errno, so the error of the write is kept first.
      const int e = errno;
      ::close(fd);
      return std::unexpected(file_failure(e, std::strerror(e)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides too whether the
  // save succeeded.
  if (::close(fd) != 0) return std::unexpected(file_failure(errno, std::strerror(errno)));
  return {};
}

// Expects numbers from 0 to 255, which bytes_arg has checked before calling; 200 becomes the char
// with the bits 0xC8.
std::string byte_string(const json& array) {
  std::string out;
  out.reserve(array.size());
  for (const json& b : array) out += static_cast<char>(b.get<int>());
  return out;
}

std::expected<std::optional<std::string>, CommandFailure> bytes_arg(const json& object,
                                                                    const CommandArgs& args) {
  QUORVIX_TRY_LET(bytes, optional_arg(object, args, "bytes", json::value_t::array));
  // A missing list and an empty one differ: without a list save_content writes the text, while an
  // empty list makes it write an empty file.
  if (!bytes) return std::optional<std::string>();
  for (const json& b : *bytes) {
    // The type test comes first, so get runs on unsigned integers alone: -1, 1.5 and "a" are
    // refused by type, 256 by range, and 255 passes.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
      return std::unexpected(framework_failure(
          fmt::format("command {}: \"bytes\" holds a value that is not a byte", args.command)));
    }
  }
  return std::optional<std::string>(byte_string(*bytes));
}

// Where the last file of this run went while that folder is there, else the documents folder:
// a dialog with no folder would open in the program's working folder.
std::filesystem::path save_folder(Shell& shell) {
  // Works on a copy, so the disk is looked up without holding on to the shared list. The newest
  // entry is the last one, as saves append.
  const auto saved = shell.saved_files.copy();
  std::error_code ec;
  if (!saved.empty() && std::filesystem::is_directory(saved.back().parent_path(), ec)) {
    return saved.back().parent_path();
  }
  return documents_folder();
}

}  // namespace

CommandResult open_csv_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  QUORVIX_TRY_LET(chosen, dialog_path(shell, [](Desktop& desktop) { return desktop.pick_csv(); }));
  if (!chosen) return json(nullptr);
  QUORVIX_TRY_LET(bytes, read_whole(*chosen));
  const auto file_name = chosen->filename();
  // The page gets the file's name and decoded text, not the path it was read from.
  return json{{"name", file_name.empty() ? json(nullptr) : path_text(file_name)},
              {"text", decode_file_text(bytes)}};
}

CommandResult save_file_command(Shell& shell, const CommandArgs& args) {
  // All arguments are checked before the dialog opens, so a malformed request fails without first
  // asking the user for a place.
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(name, required_arg(object, args, "name", json::value_t::string));
  QUORVIX_TRY_LET(text, optional_arg(object, args, "text", json::value_t::string));
  QUORVIX_TRY_LET(bytes, bytes_arg(object, args));
  QUORVIX_TRY_LET(chosen, dialog_path(shell, [&](Desktop& desktop) {
                    return desktop.pick_save(save_name(name.get<std::string>()),
                                             save_folder(shell));
                  }));
  if (!chosen) return json(nullptr);
  const std::optional<std::string> body =
      text ? std::optional<std::string>(text->get<std::string>()) : std::nullopt;
  // Must come before the list entry below: a failed write returns here, so its path neither
  // becomes one that can be revealed nor moves the folder of the next save dialog.
  QUORVIX_TRY(write_whole(*chosen, save_content(body, bytes)));
  shell.saved_files.with(
      [&](std::vector<std::filesystem::path>& saved) { saved.push_back(*chosen); });
  return path_text(*chosen);
}

CommandResult reveal_saved_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(path_arg, required_arg(object, args, "path", json::value_t::string));
  const std::filesystem::path asked(path_arg.get<std::string>());
  // The paths are compared as values, without a look at the disk. A path the page did not get from
  // a save in this list is refused, even if such a file exists.
  const bool listed = shell.saved_files.with([&](const std::vector<std::filesystem::path>& saved) {
    return std::ranges::any_of(saved, [&](const std::filesystem::path& p) { return p == asked; });
  });
  if (!listed) return std::unexpected(platform_failure("not a file saved here"));
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(asked, ec);
  if (ec) return std::unexpected(platform_failure(ec.message()));
  if (auto shown = shell.desktop().reveal(absolute); !shown) {
    return std::unexpected(platform_failure(std::move(shown.error())));
  }
  return json(nullptr);
}

CommandResult choose_folder_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  QUORVIX_TRY_LET(chosen,
                  dialog_path(shell, [](Desktop& desktop) { return desktop.pick_folder(); }));
  if (!chosen) return json(nullptr);
  return path_text(*chosen);
}

CommandResult show_folder_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(which, required_arg(object, args, "which", json::value_t::string));
  // Any value other than "logs" and "backups" opens the data folder itself. The engine is asked
  // for in the backups case alone, so the other folders can be shown when it could not be opened.
  std::filesystem::path folder = shell.data_dir;
  if (which == "logs") {
    folder = shell.data_dir / "logs";
  } else if (which == "backups") {
    auto engine = engine_or_broken(shell);
    if (!engine) return std::unexpected(error_answer(engine.error()));
    folder = engine::backups_folder(**engine);
  }
  if (folder.empty()) return std::unexpected(platform_failure("there is no data folder"));
  std::error_code ec;
  // The folder may not have been needed yet, and the handler must have something to open; one that
  // already exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(file_failure(ec));
  QUORVIX_TRY_LET(uri, folder_uri(folder));
  if (auto opened = shell.desktop().open_uri(uri); !opened) {
    return std::unexpected(platform_failure(std::move(opened.error())));
  }
  return json(nullptr);
}

CommandResult rescue_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(path_arg, optional_arg(object, args, "path", json::value_t::string));
  if (shell.data_dir.empty()) return std::unexpected(platform_failure("there is no data folder"));
  // Without a path the choice stays empty: the test for an open engine below does not apply then,
  // and restore_over_damaged is called with no backup named.
  const std::optional<std::string> chosen =
      path_arg ? std::optional<std::string>(path_arg->get<std::string>()) : std::nullopt;
  // The open engine goes on writing into the file it holds, so a file put in its place
  // now would lose everything written after it; its own restore waits for the next start.
  if (chosen && shell.engine()) {
    return std::unexpected(error_answer(engine::invalid_request(std::string(kRestoreWhileOpen))));
  }
  auto listed = engine::restore_over_damaged(shell.data_dir, chosen, engine::system_clock()());
  if (!listed) return std::unexpected(error_answer(listed.error()));
  json out = json::array();
  for (const db::Backup& backup : *listed) {
    nlohmann::ordered_json entry;
    entry["path"] = backup.path;
    entry["at"] = backup.at;
    entry["size"] = backup.size;
    // Dumped with replacement and parsed back for the same reason as in path_text: the path may
    // hold bytes that are not UTF-8.
    out.push_back(json::parse(entry.dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  return out;
}

}  // namespace quorvix::desktop
