#pragma once

// Database files made for tests with the raw SQLite API, outside the program's own paths.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "db/schema.h"

namespace quorvix::testing {

class RawFile {
 public:
  explicit RawFile(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~RawFile() { sqlite3_close(db_); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // Runs the SQL; answers SQLite's message, empty on success.
  std::string exec(std::string_view sql) {
    if (db_ == nullptr) return "not open";
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string out = message != nullptr ? message : "error";
    sqlite3_free(message);
    return out;
  }

  // The first column of the first row as text, none without a row.
  std::optional<std::string> text(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> out;
    if (db_ != nullptr &&
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out = p != nullptr ? p : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  }

  sqlite3* raw() const { return db_; }

  std::int64_t number(std::string_view sql) {
    auto t = text(sql);
    return t ? std::stoll(*t) : -1;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A database file with scripts 1..min(version, 6) run and user_version set to `version`
// (so version 7 is a file from a newer program). Answers the first error, empty on success.
inline std::string make_db_file(const std::filesystem::path& path, int version,
                                std::string_view extra_sql = {}) {
  RawFile file(path);
  if (auto e = file.exec("BEGIN"); !e.empty()) return e;
  for (const auto& script : db::schema_scripts()) {
    if (script.version > version) break;
    if (auto e = file.exec(script.sql); !e.empty()) return e;
  }
  if (auto e = file.exec("PRAGMA user_version=" + std::to_string(version)); !e.empty()) return e;
  if (!extra_sql.empty()) {
    if (auto e = file.exec(extra_sql); !e.empty()) return e;
  }
  return file.exec("COMMIT");
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Through the stream's buffer: byte by byte, a program's file of 200 MB takes a debug build
// half a minute.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace quorvix::testing
