/*
 * Writes log lines to one file per UTC day and prunes old ones from the same folder.
 * DailyLogSink::open prunes, opens the day's file and gives the sink its line format;
 * install_logging then makes a sink the process's default output. After that, each line's own
 * time, not the clock, decides whether sink_it_ goes through open_day again before it writes. The
 * path from pruning to opening is therefore the same at start and at a change of day.
 */
#include "apps/desktop/log_files.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace quorvix::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "quorvix";
constexpr std::string_view kSuffix = "log";
constexpr std::string_view kLoggerName = "quorvix";

// Rounds down, so one second before 1970 gives day -1 and not 0.
std::int64_t utc_day(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::days>(at).time_since_epoch().count();
}

// The level in capitals, padded on the left to five characters.
class LevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const auto name = spdlog::level::to_string_view(msg.level);
    std::string upper(name.data(), name.size());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Both names are longer than five characters and would push the column out; "WARN" and "CRIT"
    // are padded to five like "INFO".
    if (upper == "WARNING") upper = "WARN";
    if (upper == "CRITICAL") upper = "CRIT";
    const std::string padded = fmt::format("{:>5}", upper);
    dest.append(padded.data(), padded.data() + padded.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

// The folder of the source file when the line carries one, else the logger's name.
class ModuleFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view module(msg.logger_name.data(), msg.logger_name.size());
    // Declared outside the branch because module is only a view and needs this text alive until
    // the append.
    std::string folder;
    if (!msg.source.empty() && msg.source.filename) {
      // "apps/desktop/setup.cpp" gives "apps/desktop"; a bare file name gives an empty folder and
      // falls through to kLoggerName.
      folder = fs::path(msg.source.filename).parent_path().generic_string();
      module = folder;
    }
    if (module.empty()) module = kLoggerName;
    dest.append(module.data(), module.data() + module.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<ModuleFlag>();
  }
};

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point at) {
  // The date from the UTC day itself: fmt's time formatting goes through the local zone.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(at)};
  // The zero padding makes names sort in date order for four-digit years, which prune_log_files
  // uses to break ties.
  return fmt::format("{}.{:04}-{:02}-{:02}.{}", kPrefix, static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), kSuffix);
}

void prune_log_files(const fs::path& folder) {
  struct Found {
    fs::file_time_type made;
    fs::path path;
  };
  std::vector<Found> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
    std::error_code time_ec;
    const auto made = it->last_write_time(time_ec);
    // A file whose time cannot be read counts as the oldest, so it is among the first to go.
    found.push_back({time_ec ? fs::file_time_type::min() : made, it->path()});
  }
  // Nothing is deleted after a failed listing, because a partial list cannot show which files are
  // the newest.
  if (ec) {
    fmt::print(stderr, "cannot list the log folder {}: {}\n", folder.string(), ec.message());
    return;
  }
  if (found.size() < static_cast<std::size_t>(kLogFilesKept)) return;
  std::ranges::sort(found, [](const Found& a, const Found& b) {
    // Newest first; for equal times the greater path, and so the later date in the name, comes
    // first.
    return a.made != b.made ? a.made > b.made : a.path > b.path;
  });
  // With nine files found, indexes 6, 7 and 8 are deleted and six stay, which leaves room for the
  // day's file as the seventh.
  for (std::size_t i = kLogFilesKept - 1; i < found.size(); ++i) {
    std::error_code remove_ec;
    fs::remove(found[i].path, remove_ec);
    if (remove_ec) {
      fmt::print(stderr, "cannot delete the log file {}: {}\n", found[i].path.string(),
                 remove_ec.message());
    }
  }
}

std::expected<std::shared_ptr<DailyLogSink>, std::string> DailyLogSink::open(
    fs::path folder, std::chrono::system_clock::time_point now) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<DailyLogSink> sink(new DailyLogSink(std::move(folder)));
  std::string error;
  if (!sink->open_day(now, error)) return std::unexpected(error);
  sink->set_formatter(log_line_formatter());
  return sink;
}

DailyLogSink::~DailyLogSink() {
  if (file_) std::fclose(file_);
}

bool DailyLogSink::open_day(std::chrono::system_clock::time_point at, std::string& error) {
  prune_log_files(folder_);
  const fs::path path = folder_ / log_file_name(at);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) {
    error = fmt::format("cannot open the log file {}: {}", path.string(),
                        std::error_code(errno, std::generic_category()).message());
    return false;
  }
  // The old file is closed only once the new one is open, so a failed change of day leaves file_
  // usable.
  if (file_) std::fclose(file_);
  file_ = file;
  path_ = path;
  day_ = utc_day(at);
  return true;
}

// base_sink calls this with its mutex held, which is what guards file_, path_ and day_. Errors go
// to standard error because a log call to this sink from here would need the same mutex again.
void DailyLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  if (utc_day(msg.time) != day_) {
    std::string error;
    if (!open_day(msg.time, error)) {
      fmt::print(stderr, "{}\n", error);
      day_ = utc_day(msg.time);  // tried once for this day; lines stay in the old file
    }
  }
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void DailyLogSink::flush_() { std::fflush(file_); }

std::unique_ptr<spdlog::formatter> log_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // Both flags must be added before set_pattern, which compiles the pattern and looks up "%*" and
  // "%&" at that moment.
  formatter->add_flag<LevelFlag>('*');
  formatter->add_flag<ModuleFlag>('&');
  formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %&: %v");
  return formatter;
}

bool install_logging(std::shared_ptr<spdlog::sinks::sink> sink) {
  // spdlog throws when a second logger is registered under a name already taken.
  if (spdlog::get(std::string(kLoggerName))) return false;
  auto logger = std::make_shared<spdlog::logger>(std::string(kLoggerName), std::move(sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  spdlog::set_default_logger(logger);
  return true;
}

}  // namespace quorvix::desktop
