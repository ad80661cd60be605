#pragma once

// The desktop around the program: the file dialogs, the default handlers for links and
// folders, the file manager and desktop notices. One Linux implementation; tests use a fake.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvix::desktop {

// The chosen local path, none when the user cancelled; an error text when the dialog ended
// without an answer.
using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The dialogs wait for the user; they are called off the main thread.
  virtual DialogAnswer pick_csv() = 0;  // one filter "CSV": csv, tsv, txt
  // Opens in the folder, proposing the name.
  virtual DialogAnswer pick_save(const std::string& name, const std::filesystem::path& folder) = 0;
  virtual DialogAnswer pick_folder() = 0;

  // The default handler for the address (browser, mail program, file manager), never a
  // shell; main thread.
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  // The file's folder in the file manager with the file selected; main thread.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
  // A desktop notice with the title and a plain-text body; any thread; failures are quiet.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

// The user's documents folder (XDG user dirs) while it is there, else the home folder.
std::filesystem::path documents_folder();

// GtkFileChooserNative, GIO's default handlers, FileManager1 over D-Bus and libnotify.
std::shared_ptr<Desktop> system_desktop();

// Answers every dialog still open or waiting to open as cancelled, and every one asked from
// then on, so that no command waits for a dialog once the run loop has ended; main thread.
void cancel_open_dialogs();

}  // namespace quorvix::desktop
