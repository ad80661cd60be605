/*
 * Implements the Desktop interface with GTK, GIO, D-Bus and libnotify. A pick call registers a
 * DialogRun in a shared set, posts show_dialog to the main loop and blocks on a future. The
 * response handler, a failed creation or cancel_open_dialogs then answers through finish, and the
 * first of them wins. dialogs_mutex guards the set, the closed flag and the answered marks, while
 * a run's dialog pointer belongs to the main thread and is used without the lock. Opening
 * addresses, revealing files and notices run directly in the caller's thread.
 */
#include "apps/desktop/desktop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <future>
#include <mutex>
#include <set>
#include <utility>

#include "apps/desktop/identity.h"
#include "apps/desktop/main_loop.h"

namespace quorvix::desktop {

namespace {

// Takes over the error: its message is copied before g_error_free releases it, so the caller must
// not use the pointer afterwards. A null error gives the fallback text.
std::string error_text(GError* error, std::string_view otherwise) {
  std::string text = error ? error->message : std::string(otherwise);
  if (error) g_error_free(error);
  return text;
}

// One dialog on the main thread; the caller's thread waits for its answer.
struct DialogRun {
  GtkFileChooserAction action;
  std::string name;              // proposed file name of a save dialog
  std::filesystem::path folder;  // where a save dialog opens
  bool csv = false;
  std::promise<DialogAnswer> answer;
  bool answered = false;                   // guarded by dialogs_mutex
  GtkFileChooserNative* dialog = nullptr;  // main thread
};

std::mutex dialogs_mutex;
std::set<std::shared_ptr<DialogRun>> dialogs;  // asked and not answered yet
bool dialogs_closed = false;                   // the run loop has ended: none shows any more

// The mark is tested and set under the mutex because a promise throws on a second set_value. The
// caller passes a reference of its own, not the element in the set, since the erase destroys that
// one.
void finish(const std::shared_ptr<DialogRun>& run, DialogAnswer value) {
  std::lock_guard lock(dialogs_mutex);
  if (run->answered) return;
  run->answered = true;
  dialogs.erase(run);
  run->answer.set_value(std::move(value));
}

using RunRef = std::shared_ptr<DialogRun>;

void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // The copy keeps the run alive to the end of this function: the unref below can finalize the
  // dialog, which frees the handler's data and the RunRef in it.
  const RunRef run = *static_cast<RunRef*>(data);
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A chosen address that is not a local file counts as no answer.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(path);
      g_free(path);
    }
  }
  run->dialog = nullptr;
  finish(run, chosen);
  g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
  const RunRef run = *static_cast<RunRef*>(data);
  {
    std::lock_guard lock(dialogs_mutex);
    // cancel_open_dialogs may have answered between the post and this call; the dialog must then
    // not appear, as nobody waits for it any more.
    if (run->answered) return G_SOURCE_REMOVE;
  }
  GtkWindow* owner = nullptr;
  if (run->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (auto* app = g_application_get_default(); app && GTK_IS_APPLICATION(app)) {
      owner = gtk_application_get_active_window(GTK_APPLICATION(app));
    }
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, owner, run->action, nullptr, nullptr);
  if (!dialog) {
    finish(run, std::unexpected("channel closed"));
    return G_SOURCE_REMOVE;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (run->csv) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "CSV");
    for (const char* pattern : {"*.csv", "*.tsv", "*.txt"}) {
      gtk_file_filter_add_pattern(filter, pattern);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  if (run->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (!run->folder.empty()) gtk_file_chooser_set_current_folder(chooser, run->folder.c_str());
    gtk_file_chooser_set_current_name(chooser, run->name.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  run->dialog = dialog;
  // The handler gets a heap RunRef of its own. The closure's destroy callback deletes it, whether
  // the handler is disconnected or the dialog finalized, so on_dialog_response must not delete it.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response), new RunRef(run),
      [](gpointer data, GClosure*) { delete static_cast<RunRef*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

// Must not run on the main thread: future.get() blocks until finish is called, and show_dialog
// needs the main loop to get that far, so a wait there would never end.
DialogAnswer run_dialog(GtkFileChooserAction action, std::string name, bool csv,
                        std::filesystem::path folder = {}) {
  auto run = std::make_shared<DialogRun>();
  run->action = action;
  run->name = std::move(name);
  run->folder = std::move(folder);
  run->csv = csv;
  auto future = run->answer.get_future();
  {
    // The flag is tested and the run inserted under one lock. A run is therefore either in the set
    // when cancel_open_dialogs copies it, or sees the flag and returns as cancelled; none is left
    // waiting in between.
    std::lock_guard lock(dialogs_mutex);
    if (dialogs_closed) return std::optional<std::filesystem::path>();
    dialogs.insert(run);
  }
  on_main_loop(show_dialog, new RunRef(run),
               [](gpointer data) { delete static_cast<RunRef*>(data); });
  return future.get();
}

class SystemDesktop final : public Desktop {
 public:
  DialogAnswer pick_csv() override { return run_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, {}, true); }
  DialogAnswer pick_save(const std::string& name, const std::filesystem::path& folder) override {
    return run_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, name, false, folder);
  }
  DialogAnswer pick_folder() override {
    return run_dialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, false);
  }

  std::expected<void, std::string> open_uri(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      return std::unexpected(error_text(error, "no program opens this address"));
    }
    return {};
  }

  std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
    std::error_code ec;
    // The overload with ec returns false instead of throwing, so a path that cannot be examined
    // gets the same answer as a missing file, and so does a folder.
    if (!std::filesystem::is_regular_file(file, ec)) {
      return std::unexpected("the file is not there any more");
    }
    GFile* g_file = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(g_file);
    g_object_unref(g_file);
    const std::string file_uri = uri ? uri : "";
    g_free(uri);
    // The file manager's own call selects the file; without one the folder opens.
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      const char* uris[] = {file_uri.c_str(), nullptr};
      // The call does not start a file manager service that is not running, and it blocks this
      // thread for at most 5000 ms. An error or a timeout gives a null reply, and the folder is
      // opened instead.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
      g_object_unref(bus);
      if (reply) {
        g_variant_unref(reply);
        return {};
      }
      g_clear_error(&error);
    }
    GFile* folder = g_file_new_for_path(file.parent_path().c_str());
    char* folder_uri = g_file_get_uri(folder);
    g_object_unref(folder);
    auto opened = open_uri(folder_uri ? folder_uri : "");
    g_free(folder_uri);
    return opened;
  }

  void notify(const std::string& title, const std::string& body) override {
    // Notices may come from several threads; call_once makes the others wait until notify_init has
    // returned.
    static std::once_flag started;
    std::call_once(started, [] { notify_init(std::string(kProductName).c_str()); });
    // The body is markup to the notice service; the store's texts are not.
    char* escaped = g_markup_escape_text(body.c_str(), -1);
    NotifyNotification* notice = notify_notification_new(title.c_str(), escaped, nullptr);
    g_free(escaped);
    notify_notification_show(notice, nullptr);
    g_object_unref(notice);
  }
};

}  // namespace

std::filesystem::path documents_folder() {
  std::error_code ec;
  // GLib gives null when no documents folder is configured, so that is tested first. A configured
  // folder that has been removed falls through to the home folder.
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      documents && std::filesystem::is_directory(documents, ec)) {
    return documents;
  }
  return g_get_home_dir();
}

std::shared_ptr<Desktop> system_desktop() { return std::make_shared<SystemDesktop>(); }

void cancel_open_dialogs() {
  std::set<RunRef> open;
  {
    std::lock_guard lock(dialogs_mutex);
    dialogs_closed = true;
    // The loop below needs a copy: finish locks the same non-recursive mutex and erases from the
    // set, so calling it under this lock would deadlock, and looping over the set itself would
    // invalidate the iterator.
    open = dialogs;
  }
  for (const RunRef& run : open) {
    // A run whose dialog was not shown yet has a null pointer here and is just answered; its
    // posted show_dialog then finds the mark and returns.
    if (GtkFileChooserNative* dialog = std::exchange(run->dialog, nullptr)) {
      // Matched by callback alone, since the address of the handler's data is not kept. It must
      // come before the destroy, so that no response reaches a dialog that is being released here.
      g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(on_dialog_response), nullptr);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    finish(run, std::optional<std::filesystem::path>());
  }
}

}  // namespace quorvix::desktop
