#pragma once

#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// The writer connection inside an open immediate transaction; only Db::write makes one.
class Writer {
 public:
  Connection& operator*() const { return conn_; }
  Connection* operator->() const { return &conn_; }

 private:
  friend class Db;
  explicit Writer(Connection& conn) : conn_(conn) {}
  Connection& conn_;
};

// The database handle: one writer and three read-only connections, each behind its own lock.
class Db {
  struct Slot {
    explicit Slot(Connection c) : conn(std::move(c)) {}
    std::mutex mutex;
    // Set when a holder left by an exception; never cleared.
    std::atomic<bool> abandoned{false};
    Connection conn;
  };

 public:
  // A read-only connection for the caller alone until the guard goes.
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept = default;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();
    Connection& operator*() const { return slot_->conn; }
    Connection* operator->() const { return &slot_->conn; }
    int index() const { return index_; }  // 1, 2 or 3

   private:
    friend class Db;
    ReadGuard(Slot& slot, std::unique_lock<std::mutex> lock, int index);
    Slot* slot_;
    std::unique_lock<std::mutex> lock_;
    int index_;
    int exceptions_;
  };

  // Takes connections opened by open_connection: the writer, then readers 1 to 3.
  Db(std::filesystem::path path, Connection writer, std::array<Connection, 3> readers);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens an existing or new file: the writer switched to the write-ahead log with
  // synchronous=normal, then the three readers.
  static DbResult<std::unique_ptr<Db>> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  // Readers 1, 2, 3 in turn without waiting, passing over abandoned ones; when none is
  // free, waits for reader 1 whatever its state.
  ReadGuard read_connection();

  // Runs f(Connection&) on a reader and answers what it answers.
  template <class F>
  auto read(F&& f) -> std::invoke_result_t<F&, Connection&> {
    ReadGuard guard = read_connection();
    return f(*guard);
  }

  // Runs f(Writer&) -> DbResult<T> in one BEGIN IMMEDIATE transaction under the writer
  // lock; commits on success. After an error (also of COMMIT), or an exception, nothing
  // stays open: a transaction left open is rolled back.
  template <class F>
  auto write(F&& f) -> std::invoke_result_t<F&, Writer&>;

  // Runs each script in a write of its own, stopping at the first that fails.
  DbResult<void> run_scripts(std::span<const std::string_view> scripts);

  // Threads waiting for reader 1 because every reader was busy.
  int waiting_for_reader() const { return waiting_.load(); }

 private:
  struct WriterLock {
    explicit WriterLock(Slot& slot)
        : slot(slot), lock(slot.mutex), exceptions(std::uncaught_exceptions()) {}
    ~WriterLock() {
      if (std::uncaught_exceptions() > exceptions) slot.abandoned = true;
    }
    Slot& slot;
    std::unique_lock<std::mutex> lock;
    int exceptions;
  };
  // Rolls back whatever transaction is still open when it goes out of scope.
  struct OpenTransaction {
    Connection& conn;
    ~OpenTransaction();
  };

  std::filesystem::path path_;
  Slot writer_;
  std::array<Slot, 3> readers_;
  std::atomic<int> waiting_{0};
};

// One read transaction on a connection the caller holds, so that a view's statements see
// one state of the file and do not take and drop the file lock once each. Ends when it goes.
class ReadSnapshot {
 public:
  static DbResult<ReadSnapshot> begin(Connection& conn);
  ReadSnapshot(ReadSnapshot&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ~ReadSnapshot();

 private:
  explicit ReadSnapshot(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

template <class F>
auto Db::write(F&& f) -> std::invoke_result_t<F&, Writer&> {
  using R = std::invoke_result_t<F&, Writer&>;
  WriterLock lock(writer_);
  Connection& conn = writer_.conn;
  if (auto begun = conn.exec_script("BEGIN IMMEDIATE"); !begun) {
    return R(std::unexpect, std::move(begun.error()));
  }
  OpenTransaction open{conn};
  Writer writer(conn);
  R result = f(writer);
  if (result) {
    if (auto committed = conn.exec_script("COMMIT"); !committed) {
      return R(std::unexpect, std::move(committed.error()));
    }
  }
  return result;
}

}  // namespace quorvix::db
