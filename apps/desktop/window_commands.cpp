/*
 * Carries out the page's commands for links, zoom, closing the window, the next page and updates.
 * Each command parses its arguments first and returns early when they are wrong, then acts through
 * the shell's host, desktop or engine or the updater. A JSON null means done or nothing there;
 * failures come back as error answers. The commands hold no state of their own: what must last
 * between calls is in the Shell, where `next` is taken out when read and `ready` and `refused` are
 * only copied.
 */
#include "apps/desktop/window_commands.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/updater.h"
#include "core/try.h"
#include "engine/caller.h"
#include "engine/settings/settings_update.h"

namespace quorvix::desktop {

namespace {

using nlohmann::json;

CommandFailure no_window(const CommandArgs& args) {
  return framework_failure(fmt::format("command {}: the call comes from no window", args.command));
}

// The fields a mail program may fill a new mail with; any other (an attachment, a reply's
// headers) is not for a link from outside to set.
constexpr std::array<const char*, 5> kMailFields = {"to", "cc", "bcc", "subject", "body"};

// Judges one "name=value" pair by its decoded name, in any letter case: "SUBJECT=x" and
// "%73ubject=x" pass, "attach=x" does not. A name without "=" is judged whole, and one with a
// broken escape is dropped.
bool mail_field(std::string_view pair) {
  const std::string name(pair.substr(0, pair.find('=')));
  char* decoded = g_uri_unescape_string(name.c_str(), nullptr);
  if (!decoded) return false;
  const bool kept = std::ranges::any_of(
      kMailFields, [&](const char* field) { return g_ascii_strcasecmp(decoded, field) == 0; });
  g_free(decoded);
  return kept;
}

// The query with only the mail's own fields, as they were written; none when none is left.
std::optional<std::string> mail_query(std::string_view query) {
  std::string kept;
  // Walks the pairs between "&" signs and ends after the one with none behind it:
  // "to=a&attach=f&&cc=b" becomes "to=a&cc=b". Empty pairs vanish, and the kept ones are joined
  // again without doubled or trailing separators.
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty() && mail_field(pair)) {
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace

// Parses the address, rebuilds it in a normal form and lets only https and mailto through. The
// caller must open the returned text, not its input: "mailto:?subject=Hi&attach=f" comes back as
// "mailto:?subject=Hi". An address that does not parse is a plain failure, another scheme a
// Forbidden one.
engine::ApiResult<std::string> link_to_open(std::string_view url) {
  GError* error = nullptr;
  const std::string text(url);
  // The query stays as written: decoded, an escaped "&" or "=" would start a field of its own.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, &error);
  if (!uri) {
    std::string reason = error ? error->message : "not an address";
    if (error) g_error_free(error);
    return std::unexpected(command_failed(std::move(reason)));
  }
  // A copy, because the scheme is checked at the end, after the parsed address has been released.
  const std::string scheme = g_uri_get_scheme(uri);  // always lower case
  const char* host = g_uri_get_host(uri);
  const char* query = g_uri_get_query(uri);
  const bool mail = scheme == "mailto" && query;
  // A link with neither a host nor mail fields has nothing to normalise and keeps its parsed form.
  if (host || mail) {
    // Host names are read in lower case too; a mail keeps only its own fields.
    char* lower = host ? g_ascii_strdown(host, -1) : nullptr;
    const std::optional<std::string> fields = mail ? mail_query(query) : std::nullopt;
    GUri* normalised =
        g_uri_build(g_uri_get_flags(uri), scheme.c_str(), g_uri_get_userinfo(uri), lower,
                    g_uri_get_port(uri), g_uri_get_path(uri),
                    mail ? (fields ? fields->c_str() : nullptr) : query, g_uri_get_fragment(uri));
    g_free(lower);
    // Released only after the new address is built, since host, query and the other parts point
    // into the old one. With no mail field left the query is null, so the "?" goes too.
    g_uri_unref(uri);
    uri = normalised;
  }
  char* normal = g_uri_to_string(uri);
  std::string out = normal ? normal : "";
  g_free(normal);
  g_uri_unref(uri);
  if (scheme != "https" && scheme != "mailto") {
    return std::unexpected(engine::ApiError::with_message(engine::ApiErrorKind::Forbidden,
                                                          "That link cannot be opened."));
  }
  return out;
}

CommandResult zoom_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(to, required_arg(object, args, "to", json::value_t::number_float));
  if (!shell.host || !shell.host->has_window()) return std::unexpected(no_window(args));
  // A factor outside the range is pulled to the nearer limit, not refused.
  const double factor = std::clamp(to.get<double>(), kMinZoom, kMaxZoom);
  if (auto set = shell.host->set_zoom(factor); !set) {
    return std::unexpected(error_answer(command_failed(std::move(set.error()))));
  }
  return json(nullptr);
}

CommandResult open_link_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(url, required_arg(object, args, "url", json::value_t::string));
  auto link = link_to_open(url.get<std::string>());
  if (!link) return std::unexpected(error_answer(link.error()));
  // Opens the rebuilt link, so fields removed by link_to_open never reach the mail program.
  if (auto opened = shell.desktop().open_uri(*link); !opened) {
    return std::unexpected(error_answer(command_failed(std::move(opened.error()))));
  }
  return json(nullptr);
}

CommandResult next_page_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  // Read and cleared in one step under the lock, so two calls cannot get the same page.
  auto next =
      shell.next.with([](std::optional<NextPage>& held) { return std::exchange(held, {}); });
  if (!next) return json(nullptr);
  // A page whose age has reached kNextPageMs is answered as null, and it is gone all the same. The
  // monotonic clock keeps a change of the system time from altering that age.
  return shell.monotonic_ms() - next->at < kNextPageMs ? next->page : json(nullptr);
}

CommandResult close_window_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(object, parsed_args(args));
  QUORVIX_TRY_LET(keep, required_arg(object, args, "keep", json::value_t::boolean));
  auto engine = engine_or_broken(shell);
  if (!engine) return std::unexpected(error_answer(engine.error()));
  // Both values are stored in one update and before anything closes: if storing fails, the window
  // stays open and the page gets the error.
  auto stored = engine::update_settings(**engine, engine::Caller::page(),
                                        json{{"keepRunning", keep}, {"closeAsked", true}});
  if (!stored) return std::unexpected(error_answer(stored.error()));
  if (shell.host) {
    // The answer is kept for when a tray host is there; without one the close ends the program.
    if (keep.get<bool>() && shell.tray_shown) {
      shell.host->destroy_window();
    } else {
      shell.host->exit(0);
    }
  }
  return json(nullptr);
}

CommandResult tray_shown_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  return json(shell.tray_shown.load());
}

CommandResult update_ready_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  // A copy leaves the update in place for install_ready_update, which takes it out.
  auto ready = shell.ready.copy();
  return ready ? json(ready->version) : json(nullptr);
}

CommandResult update_refused_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  auto refused = shell.refused.copy();
  if (!refused) return json(nullptr);
  return json{{"version", refused->version}, {"program", refused->program.string()}};
}

CommandResult restart_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  // Null is also the answer when the update could not be written and the program runs on;
  // update_refused_command then tells which version and program path were concerned.
  install_ready_update(shell);
  return json(nullptr);
}

CommandResult look_update_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY(parsed_args(args));
  auto version = check_for_update(shell);
  if (!version) return std::unexpected(error_answer(command_failed(std::move(version.error()))));
  // Two layers: an error means the check could not look, an empty value that nothing is ready. The
  // version may come from an earlier check, since the answer is what is ready afterwards.
  return *version ? json(**version) : json(nullptr);
}

CommandResult ask_notifications_command(Shell&, const CommandArgs& args) {
  // The answer is always true, but malformed arguments still fail as in the other commands.
  QUORVIX_TRY(parsed_args(args));
  return json(true);
}

}  // namespace quorvix::desktop
