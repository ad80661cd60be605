/*
 * Finds, downloads, verifies and installs new versions of the program. check_for_update asks the
 * feed, fetches a newer package and puts it in shell.ready once verify_package has passed it.
 * install_ready_update takes it out again, stages it beside the program, renames it into place and
 * asks the host to restart. update_loop drives both on a timer and installs when install_due finds
 * nothing in the way. shell.refused remembers the last version that could not be installed, so
 * that it is not downloaded again.
 */
#include "apps/desktop/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/identity.h"
#include "apps/desktop/update_verify.h"
#include "core/try.h"
#include "embedded/release_key_pub.h"
#include "engine/settings/secrets.h"
#include "engine/settings/settings_table.h"
#include "stores/http_client.h"

namespace quorvix::desktop {

namespace {

using nlohmann::json;

std::string api_error_text(const engine::ApiError& error) {
  return fmt::format("{}: {}", error.code(), error.message);
}

// Values set in the shell's update parts win over the engine's server settings; an empty one
// counts as not set.
std::expected<std::shared_ptr<const stores::HttpClient>, std::string> client_for(
    Shell& shell, engine::Engine& engine) {
  const UpdateParts& parts = shell.parts().update;
  stores::HttpClientOptions options;
  options.connect_to = parts.connect_to.empty() ? engine.server.connect_to : parts.connect_to;
  options.ca_pem = parts.ca_pem.empty() ? engine.server.ca_pem : parts.ca_pem;
  options.timeout = std::chrono::minutes(10);  // a whole package on a slow line
  auto client = stores::build_http_client(std::move(options));
  if (!client) return std::unexpected(stores::store_error_text(client.error()));
  return *client;
}

// Statuses of any kind come back as replies; only a transfer that failed is an error.
stores::BodyRule body_rule(std::size_t cap, std::string too_large) {
  return stores::BodyRule{[](std::uint16_t) { return true; }, cap, std::move(too_large)};
}

std::expected<stores::HttpReply, std::string> fetch(const stores::HttpClient& client,
                                                    std::string_view address,
                                                    std::string_view accept, std::size_t cap,
                                                    std::string too_large) {
  auto url = stores::Url::parse(address);
  if (!url) return std::unexpected(stores::store_error_text(url.error()));
  // Holds for the package as well as the feed: the package's address comes out of the feed's
  // answer and passes through here too.
  if (url->scheme() != "https") return std::unexpected(std::string(stores::kNotHttps));
  auto reply =
      client.get(*url, {{"Accept", std::string(accept)}}, {}, body_rule(cap, std::move(too_large)));
  if (!reply) {
    if (!reply.error().text.empty()) return std::unexpected(reply.error().text);
    return std::unexpected(stores::store_error_text(reply.error()));
  }
  return std::move(*reply);
}

std::string status_text(int status) {
  const std::string_view reason = reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// What the feed claims about a newer version. Nothing in it is proven until verify_package has run
// on the downloaded bytes.
struct Offer {
  std::string version;
  std::string url;
  std::string signature;
};

// Has three results: an error for an answer that can not be used, an empty optional when the
// offered version is not newer, and an offer. The package is named either at the top level or
// under "platforms" by target.
std::expected<std::optional<Offer>, std::string> read_offer(const std::string& body) {
  // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
  // ends in the error below.
  const json feed = json::parse(body, nullptr, false);
  if (!feed.is_object()) return std::unexpected("the update feed's answer is not a JSON object");
  const auto version = feed.find("version");
  if (version == feed.end() || !version->is_string()) {
    return std::unexpected("the update feed's answer has no version");
  }
  const std::string offered = version->get<std::string>();
  if (!parse_version(offered)) return std::unexpected("the update feed's version is not a version");
  // Comes before the url and signature are looked at, so a feed that repeats the running version
  // may leave them out.
  if (!is_newer(offered, kVersion)) return std::optional<Offer>{};
  // A top-level "url" wins over "platforms". With neither, the entry stays the feed itself and the
  // missing url is reported below.
  const json* entry = &feed;
  if (const auto platforms = feed.find("platforms");
      !feed.contains("url") && platforms != feed.end()) {
    const auto found = platforms->is_object() ? platforms->find(kUpdateTarget) : platforms->end();
    if (!platforms->is_object() || found == platforms->end() || !found->is_object()) {
      return std::unexpected(fmt::format("the update feed has no package for {}", kUpdateTarget));
    }
    entry = &*found;
  }
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string()) return std::unexpected("the update has no url");
  if (signature == entry->end() || !signature->is_string()) {
    return std::unexpected("the update has no signature");
  }
  return Offer{offered, url->get<std::string>(), signature->get<std::string>()};
}

// A key set in the update parts replaces the embedded one; both are the Base64 of a whole key
// file, as verify_package expects.
std::string public_key(Shell& shell) {
  const std::string& key = shell.parts().update.public_key;
  return key.empty() ? release_key() : key;
}

// A write of all the bytes, retried past interruptions.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure too, since trying again could loop without end.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads errno when called, so no other call that may change it can come between the failure and
// this one.
std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

}  // namespace

// The embedded key is the plain key file, so it is encoded here into the form that verify_package
// decodes again.
std::string release_key() {
  const std::string_view file = embedded::release_key_pub;
  // Sodium's length includes the closing zero byte, which the resize below cuts off.
  std::string text(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(file.data()),
                    file.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // Empty text makes status_text show the bare number.
    default:
      return "";
  }
}

// The id is kept as a JSON string in the settings. A row that is missing, does not parse or holds
// something else leads to a new id.
std::string update_id(engine::Engine& engine) {
  if (auto row = engine::get_setting(*engine.db, "update_id")) {
    const json value = json::parse(*row, nullptr, false);
    if (value.is_string()) return value.get<std::string>();
  }
  // The id is returned even when the write fails, so the update check can go on; the next call
  // then finds no row and makes another id.
  std::string id = engine::random_token().substr(0, 16);
  const std::string text = json(id).dump();
  (void)engine.db->write([&](db::Writer& w) -> db::DbResult<void> {
    QUORVIX_TRY(engine::put_setting(w, "update_id", text));
    return {};
  });
  return id;
}

// The version is copied inside the callback, so no reference to the held update gets out.
std::optional<std::string> ready_update_version(Shell& shell) {
  return shell.ready.with([](const std::optional<PendingUpdate>& ready) {
    return ready ? std::optional<std::string>(ready->version) : std::nullopt;
  });
}

// Returns the version that is ready after the check, which may come from an earlier one: with
// 1.2.0 held and a feed that has nothing new, the answer is 1.2.0. An error leaves the held update
// in place.
std::expected<std::optional<std::string>, std::string> check_for_update(Shell& shell) {
  auto engine_handle = engine_or_broken(shell);
  if (!engine_handle) return std::unexpected(api_error_text(engine_handle.error()));
  engine::Engine& engine = **engine_handle;
  const std::string id = update_id(engine);
  const std::string base = shell.parts().update.feed_base.empty() ? engine.server.base_url
                                                                  : shell.parts().update.feed_base;
  const std::string feed =
      fmt::format("{}/v1/update?target={}&version={}&id={}", base, kUpdateTarget, kVersion, id);
  QUORVIX_TRY_LET(client, client_for(shell, engine));
  QUORVIX_TRY_LET(answer, fetch(*client, feed, "application/json", 1024 * 1024,
                                "the update feed's answer is too large"));
  // 204 is the feed's answer for no update. It has no body to read, so it is handled ahead of the
  // general success range.
  if (answer.status == 204) return ready_update_version(shell);
  // fetch returns replies of any status, so the range has to be checked here.
  if (answer.status < 200 || answer.status > 299) {
    return std::unexpected("Update feed request failed with status: " + status_text(answer.status));
  }
  QUORVIX_TRY_LET(offer, read_offer(answer.body));
  // A version that is already held is not downloaded a second time. When nothing is held, the
  // empty optional equals no version and the download goes on.
  if (!offer || ready_update_version(shell) == offer->version) return ready_update_version(shell);
  // A version that could not install here would only be refused again.
  if (shell.refused.with([&](const std::optional<RefusedUpdate>& refused) {
        return refused && refused->version == offer->version;
      })) {
    return ready_update_version(shell);
  }

  QUORVIX_TRY_LET(download, fetch(*client, offer->url, "application/octet-stream", kPackageCap,
                                  "the update package is larger than 200 MiB"));
  if (download.status < 200 || download.status > 299) {
    return std::unexpected("Download request failed with status: " + status_text(download.status));
  }
  // Has to come before shell.ready is set, because holding a package there means it has passed.
  // Checking against the offered version ties the feed's number to the one in the signed comment.
  QUORVIX_TRY(verify_package(download.body, offer->signature, public_key(shell), offer->version));
  spdlog::info("update: version {} is ready", offer->version);
  // The body is moved into a shared constant string, so copies of the pending update share one
  // package in memory.
  shell.ready.set(PendingUpdate{offer->version, offer->url, offer->signature,
                                std::make_shared<const std::string>(std::move(download.body))});
  if (shell.host) shell.host->emit(json{{"type", "update"}, {"version", offer->version}});
  return ready_update_version(shell);
}

// Says whether an install may interrupt the program now: no window, an open engine and no
// unfinished run. A status that could not be read counts as busy; no run at all counts as idle.
bool install_due(bool ready, bool window, bool engine_open,
                 const std::optional<engine::RunnerStatus>& status) {
  if (!ready || window || !engine_open || !status) return false;
  const auto& run = status->progress.run;
  return !run || run->finished.has_value();
}

namespace {

// The new program written and synced in a private folder beside the old one, waiting to be
// renamed over it; removed again unless it was put in place.
class StagedProgram {
 public:
  static std::expected<StagedProgram, std::string> write(const std::filesystem::path& program,
                                                         std::string_view bytes) {
    const std::filesystem::path folder = program.parent_path();
    struct stat info {};
    // lstat does not follow a link, so a folder that is itself a symbolic link fails the directory
    // test.
    if (::lstat(folder.c_str(), &info) != 0) {
      return std::unexpected(errno_text("the program's folder"));
    }
    // In a folder that others can write to, another account could swap entries around the rename.
    // Mode 0755 passes and 0775 is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH))) {
      return std::unexpected("the program's folder is not this user's own");
    }
    // The private folder sits beside the program because rename works only within one file system.
    // mkdtemp fills in the X characters in place and makes the folder with mode 0700.
    std::string private_dir = (folder / ".quorvix-update-XXXXXX").string();
    if (!::mkdtemp(private_dir.data())) return std::unexpected(errno_text("the update folder"));
    // Made before the file is opened, so that each return below removes the folder and whatever
    // was written through the destructor.
    StagedProgram staged(program, private_dir);
    const int fd =
        ::open(staged.file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return std::unexpected(errno_text("the new program"));
    // The mode is set before the sync so that both reach the disk. The chain stops at the first
    // failure, which leaves that step's errno for the text below.
    const bool written = write_all(fd, bytes) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    // Taken before close, which may change errno; after a good write the text is simply not used.
    const std::string write_error = errno_text("the new program");
    ::close(fd);
    if (!written) return std::unexpected(write_error);
    return staged;
  }

  // Empties the paths of the moved-from object, so that its destructor does not delete the files
  // that the new owner still needs.
  StagedProgram(StagedProgram&& other) noexcept
      : program_(std::move(other.program_)),
        dir_(std::exchange(other.dir_, {})),
        file_(std::exchange(other.file_, {})) {}
  StagedProgram& operator=(StagedProgram&&) = delete;
  // The file goes first, since rmdir removes only an empty folder.
  ~StagedProgram() {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
  }

  // The rename over the program, and the folder synced so that it lasts.
  std::expected<void, std::string> put_in_place() {
    // The rename swaps the name in one step: the path leads to the old program or the whole new
    // one. A running process keeps the old file open.
    if (::rename(file_.c_str(), program_.c_str()) != 0) {
      return std::unexpected(errno_text("the program could not be replaced"));
    }
    // The staged name no longer exists, so the destructor has only the private folder left to
    // remove.
    file_.clear();
    const std::filesystem::path folder = program_.parent_path();
    // A folder that can not be opened is no error here, because the program has already been
    // replaced.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  StagedProgram(std::filesystem::path program, std::filesystem::path dir)
      : program_(std::move(program)), dir_(std::move(dir)), file_(dir_ / "quorvix") {}

  // The order counts: members are initialised as declared, and file_ is built from dir_.
  std::filesystem::path program_, dir_, file_;
};

// Logged once per version; the page hears of it and asks `update_refused`.
void refuse_update(Shell& shell, const PendingUpdate& update, const std::filesystem::path& program,
                   const std::string& reason) {
  // The record is renewed even for a known version, so that the page reads the latest reason and
  // path. One version is remembered at a time.
  const bool known = shell.refused.with([&](std::optional<RefusedUpdate>& refused) {
    const bool same = refused && refused->version == update.version;
    refused = RefusedUpdate{update.version, program, reason};
    return same;
  });
  if (known) return;
  spdlog::error("update {}: {}", update.version, reason);
  if (shell.host) shell.host->emit(json{{"type", "update"}, {"version", update.version}});
}

}  // namespace

// Checks no signature, so the bytes must have passed verify_package before they come here. The
// staged copy is removed if the rename fails.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 std::string_view bytes) {
  QUORVIX_TRY_LET(staged, StagedProgram::write(program, bytes));
  return staged.put_in_place();
}

void install_ready_update(Shell& shell) {
  // Takes the update out in one step, so a second call finds nothing to install and goes straight
  // to the restart. A refused update is not put back.
  auto ready = shell.ready.with(
      [](std::optional<PendingUpdate>& held) { return std::exchange(held, std::nullopt); });
  if (ready) {
    std::filesystem::path program = shell.parts().update.program;
    if (program.empty()) program = shell.program;
    // Everything that can refuse comes before the engine is told to stop: a refused update
    // leaves the program running as it was, with no restart.
    auto staged = [&]() -> std::expected<StagedProgram, std::string> {
      // Verified again right before the write, so what reaches the disk is what passed here,
      // however long the package was held.
      QUORVIX_TRY(
          verify_package(*ready->package, ready->signature, public_key(shell), ready->version));
      if (program.empty()) return std::unexpected("the program's own file is not known");
      return StagedProgram::write(program, *ready->package);
    }();
    if (!staged) {
      refuse_update(shell, *ready, program, staged.error());
      return;
    }
    // The flag is set before the wake, so that a waiter woken by it finds the engine stopping.
    if (auto engine = shell.engine()) {
      engine->stopping = true;
      engine->wake.raise();
    }
    if (auto placed = staged->put_in_place(); !placed) {
      // The engine has already been told to stop, so a failed rename is logged and the restart
      // still follows, with the old program in place.
      spdlog::error("update {}: {}", ready->version, placed.error());
    }
  }
  if (shell.host) shell.host->restart();
}

// Waits first, then checks and installs in turn until a stop is asked for. Failures are logged or
// skipped, and the next round tries again.
void update_loop(Shell& shell, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  auto wait = [&](std::int64_t seconds) {
    std::unique_lock lock(mutex);
    // The predicate stays false, so the wait ends by time or by a stop request, and the last test
    // tells which. True means that the time has passed.
    return !woken.wait_for(lock, stop, std::chrono::seconds(seconds), [] { return false; }) &&
           !stop.stop_requested();
  };
  if (!wait(kFirstCheckSecs)) return;
  while (true) {
    auto engine = shell.engine();
    // The setting is read anew in each round, so a change takes effect at the next one without a
    // restart.
    if (engine && engine::current_settings(*engine).auto_update) {
      if (auto checked = check_for_update(shell); !checked) {
        spdlog::info("update: {}", checked.error());
      }
    }
    // Does not depend on auto_update or on the check above: an update that was made ready in
    // another way is installed here too.
    if (engine && ready_update_version(shell)) {
      std::optional<engine::RunnerStatus> status;
      // A failed read leaves the status empty, which install_due takes as a no.
      if (auto read = engine::runner_status(*engine, engine::RunnerReadings{})) status = *read;
      const bool window = shell.host && shell.host->has_window();
      if (install_due(true, window, true, status)) {
        // The marker has to exist before the install, which may end in a restart. If it can not be
        // written, the install goes on without it.
        const std::filesystem::path marker = shell.data_dir / "open-quietly";
        if (FILE* file = std::fopen(marker.c_str(), "w")) std::fclose(file);
        install_ready_update(shell);
        // Back here only when the update was refused: the program runs on, and its next
        // start is no quiet one.
        std::error_code ignored;
        std::filesystem::remove(marker, ignored);
      }
    }
    if (!wait(kCheckEverySecs)) return;
  }
}

}  // namespace quorvix::desktop
