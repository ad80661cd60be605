#pragma once

// The daily log files in the data folder's "logs": one "quorvix.YYYY-MM-DD.log" per UTC day,
// appended to, at most seven kept. Each line is written through by the thread that logs it.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace quorvix::desktop {

inline constexpr int kLogFilesKept = 7;

// "quorvix.2026-12-19.log" for the UTC day of the time.
std::string log_file_name(std::chrono::system_clock::time_point at);

// When the folder holds at least kLogFilesKept files named "quorvix…log", deletes all but the
// kLogFilesKept - 1 most recently made. Failures go to standard error.
void prune_log_files(const std::filesystem::path& folder);

class DailyLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Prunes the folder and opens the day's file; the error text when the file cannot be opened.
  static std::expected<std::shared_ptr<DailyLogSink>, std::string> open(
      std::filesystem::path folder, std::chrono::system_clock::time_point now);
  ~DailyLogSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  explicit DailyLogSink(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Opens the file of the day; false (and the file kept) when it cannot be opened.
  bool open_day(std::chrono::system_clock::time_point at, std::string& error);

  std::filesystem::path folder_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::int64_t day_ = 0;  // days since 1970-01-01, UTC
};

// The line format: RFC 3339 UTC time with microseconds, the level in capitals padded to five,
// the source's folder (or the logger's name), ": ", the message. Never colour.
std::unique_ptr<spdlog::formatter> log_line_formatter();

// Installs a process-wide logger "quorvix" at level info writing to the sink. When one is
// already installed, it stays and false is answered.
bool install_logging(std::shared_ptr<spdlog::sinks::sink> sink);

}  // namespace quorvix::desktop
