#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The database handle: one writer and three read-only connections, each behind its own lock,
// and a connection of its own thread that copies the write-ahead log back into the file.
class Db {
  struct Slot {
    explicit Slot(Connection c) : conn(std::move(c)) {}
    std::mutex mutex;
    // Set when a holder left by an exception; never cleared.
    std::atomic<bool> abandoned{false};
    Connection conn;
    // PRAGMA data_version when this connection last looked; guarded by `mutex`.
    std::optional<std::int64_t> data_version;
  };

 public:
  class HeldReader;

  // A read-only connection for the caller alone until the guard goes.
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();
    Connection& operator*() const { return slot_->conn; }
    Connection* operator->() const { return &slot_->conn; }
    int index() const { return index_; }  // 1, 2 or 3

   private:
    friend class Db;
    ReadGuard(Db& db, int index);
    // The reader of a HeldReader, lent to one read of its thread.
    explicit ReadGuard(HeldReader& held);
    Db* db_;
    Slot* slot_;
    std::unique_lock<std::mutex> lock_;
    int index_;
    int exceptions_;
    HeldReader* lent_by_ = nullptr;
  };

  // For work that must never wait for a reader, such as what a server answers on the thread
  // that reads its requests: takes a reader only if one the caller may take is free at once,
  // and while it lives the reads of its thread get that reader, one after the other. A read
  // inside another read takes a reader of its own, as any read does. When it holds none, the
  // work belongs where it may wait.
  class HeldReader {
   public:
    explicit HeldReader(Db& db);
    ~HeldReader();
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;
    explicit operator bool() const { return guard_.has_value(); }

   private:
    friend class Db;
    Db& db_;
    std::optional<ReadGuard> guard_;
    bool lent_ = false;
    // A look of kept_whole_current that vouched for the counters.
    bool looked_ = false;
    HeldReader* outer_;
  };

  // While one lives, the reads of its thread are the background's (warming, start-up looks):
  // together they never hold more than two readers, so that one is always left for what a
  // person or an AI client asks.
  class BackgroundReads {
   public:
    BackgroundReads();
    ~BackgroundReads();
    BackgroundReads(const BackgroundReads&) = delete;
    BackgroundReads& operator=(const BackgroundReads&) = delete;
  };

  // Takes connections opened by open_connection: the writer, then readers 1 to 3.
  Db(std::filesystem::path path, Connection writer, std::array<Connection, 3> readers);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Opens an existing or new file: the writer switched to the write-ahead log with
  // synchronous=normal, then the three readers.
  static DbResult<std::unique_ptr<Db>> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  // The first free reader of 1, 2, 3, passing over abandoned ones while another is free; when
  // none is free, waits in turn: the first reader to come free goes to the one that asked first.
  ReadGuard read_connection();
  // The same without waiting: nothing when no reader the caller may take is free at once.
  std::optional<ReadGuard> try_read_connection();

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

  // Asks each connection that nobody holds, the readers first and then the writer, to give
  // back its page cache; a busy one keeps its cache. Answers how many were asked.
  int release_idle_memory();

  // Waits until every commit that asked for the log to be copied back has been answered by a
  // copy made after it.
  void wait_for_checkpoints();

  // Threads waiting for a reader because none they may take was free.
  int waiting_for_reader() const;

  // Caches kept in this process beside the file compare these counters with the ones they
  // were built at. The counter of a set of tables moves with every committed write of this
  // process that changed one of them, and with every write of another process or
  // drop_caches, whatever it changed.
  std::uint64_t generation(std::span<const std::string_view> tables) const;
  // Moves with writes of other processes seen and with drop_caches only.
  std::uint64_t outside_generation() const;
  // Rows inserted into the table through the writer so far, rolled back ones included.
  // Only inside a write.
  std::uint64_t inserted(std::string_view table) const;
  // Whether the counters account for every write the reader can see. False when the file
  // changed and the writer is busy outside a write that has counted the other processes'
  // writes, so that it cannot be told now whether another process wrote: the caller then reads
  // the file and keeps nothing. The reader's snapshot (or its look at the file) comes first.
  DbResult<bool> caches_current(ReadGuard& reader);
  // caches_current for a value kept whole, with no part read from the file beside it. Under a
  // HeldReader the first look that vouches serves the later ones of its thread, so that work
  // answered at once looks at the file once (each look locks the log's read mark, a system
  // call), and what it answers is as of that look or newer. Not for a read that joins kept
  // parts to the file's (begin_counted_read): that look must follow its snapshot.
  DbResult<bool> kept_whole_current(ReadGuard& reader);
  // For what no counter can vouch for: a restored file, a clock that went back.
  void drop_caches();

  // Begins a read transaction on the reader for a cache that keeps parts of its answer and
  // reads the rest from the file, then calls take() for the counters the cache compares:
  // no write of this process commits in between, so the counters account for exactly the
  // writes the transaction sees. `current` is what caches_current answers, for that state.
  struct CountedRead;
  template <class F>
  DbResult<CountedRead> begin_counted_read(ReadGuard& reader, F&& take);

  // Keys of changed rows, for caches kept per key (a query, an app): from track_keys on,
  // each committed write of the table records the integer value of the column (index in
  // the table's declared order) in every row it changed, before and after the change.
  // Takes the writer lock; a second call for the same table keeps the first column.
  void track_keys(std::string_view table, int column);
  // Moves with every committed write of this process.
  std::uint64_t commits() const;
  // Adds to `keys` the keys of the table changed by writes committed after `commit`, a
  // value of commits().
  void changed_keys(std::string_view table, std::uint64_t commit,
                    std::unordered_set<std::int64_t>& keys) const;

  // One object of type T for this handle, made on first use: state kept beside the file,
  // such as caches. The object guards its own contents.
  template <class T>
  T& attachment();

 private:
  // Called by the writer connection before each row it changes, of any table.
  void on_row_change(int op, std::string_view table);
  // Under the writer lock: counts a write of another process when the writer's
  // data_version moved since it last looked.
  DbResult<void> note_outside_writes();
  // Set by a write from its note_outside_writes until before its transaction ends: while it
  // holds BEGIN IMMEDIATE no other process commits, so the counters account for every write
  // of another process that any reader can see, and caches_current need not take the lock.
  std::atomic<bool> outside_counted_{false};
  struct OutsideCounted {
    std::atomic<bool>& flag;
    explicit OutsideCounted(std::atomic<bool>& f) : flag(f) { flag.store(true); }
    ~OutsideCounted() { end(); }
    // Seen cleared before anything the transaction's end writes.
    void end() {
      flag.store(false);
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  };
  void commit_changes();
  // Called by the writer connection for a change of a table named with track_keys.
  void on_key_change(std::string_view table, std::int64_t key);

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
  // Which readers are given out, and who waits for one, in the order they asked.
  struct ReaderWaiter {
    bool background = false;
    int given = 0;  // the reader's index once one is handed over
    std::condition_variable cv;
  };
  std::optional<ReadGuard> take_reader(bool wait);
  // Under pool_mutex_: the free reader the caller may take, or 0.
  int free_reader(bool background) const;
  void mark_taken(int index, bool background);
  void give_back(int index);
  mutable std::mutex pool_mutex_;
  std::array<bool, 3> taken_{};
  std::array<bool, 3> taken_by_background_{};
  int background_held_ = 0;
  std::list<ReaderWaiter*> reader_waiters_;

  // Guarded by the writer lock: the tables the open write changed, and inserts per table.
  std::set<std::string, std::less<>> pending_;
  std::map<std::string, std::uint64_t, std::less<>> inserted_;
  mutable std::mutex changes_mutex_;
  std::map<std::string, std::uint64_t, std::less<>> committed_;  // per table
  std::uint64_t outside_ = 0;
  // Per tracked table, the keys of committed writes in commit order, so that a look at the
  // changes since a commit reads only those; a key's older entries are dropped once they
  // outnumber the keys.
  struct KeyLog {
    std::vector<std::pair<std::uint64_t, std::int64_t>> entries;  // (commit, key)
    std::unordered_map<std::int64_t, std::uint64_t> last;         // key -> its last commit
    void add(std::uint64_t commit, std::int64_t key);
  };
  // Changed keys: the tracked tables and columns and the open write's keys (writer lock),
  // and the logs of committed ones (changes_mutex_).
  std::map<std::string, int, std::less<>> key_columns_;
  std::map<std::string, std::vector<std::int64_t>, std::less<>> pending_keys_;
  std::map<std::string, KeyLog, std::less<>> key_logs_;
  std::uint64_t commits_ = 0;
  std::mutex attachments_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> attachments_;
  // Held by a write while it commits and moves the counters, and by readers while they take
  // the counters and begin their transaction.
  std::shared_mutex commit_gate_;
  // Last, so that it stops and closes first.
  class Checkpointer;
  std::unique_ptr<Checkpointer> checkpointer_;
};

// One read transaction on a connection the caller holds, so that a view's statements see
// one state of the file and do not take and drop the file lock once each. Ends when it goes.
class ReadSnapshot {
 public:
  static DbResult<ReadSnapshot> begin(Connection& conn);
  // Also fixes the state of the file the transaction sees now, rather than at its first read.
  static DbResult<ReadSnapshot> begin_now(Connection& conn);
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
  pending_.clear();
  pending_keys_.clear();
  if (auto seen = note_outside_writes(); !seen) return R(std::unexpect, std::move(seen.error()));
  // Made after `open`, so that it ends before `open` rolls back. Ended before the COMMIT but
  // only once the gate is taken: the counted reads it waits for still find it set.
  OutsideCounted counted(outside_counted_);
  Writer writer(conn);
  R result = f(writer);
  if (result) {
    std::unique_lock gate(commit_gate_);
    counted.end();
    if (auto committed = conn.exec_script("COMMIT"); !committed) {
      return R(std::unexpect, std::move(committed.error()));
    }
    commit_changes();
  }
  return result;
}

struct Db::CountedRead {
  ReadSnapshot snapshot;
  bool current = false;
};

template <class F>
auto Db::begin_counted_read(ReadGuard& reader, F&& take) -> DbResult<CountedRead> {
  std::shared_lock gate(commit_gate_);
  QUORVIX_TRY_LET(snapshot, ReadSnapshot::begin_now(*reader));
  QUORVIX_TRY_LET(current, caches_current(reader));
  take();
  return CountedRead{std::move(snapshot), current};
}

template <class T>
T& Db::attachment() {
  std::lock_guard lock(attachments_mutex_);
  std::shared_ptr<void>& slot = attachments_[std::type_index(typeid(T))];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

}  // namespace quorvix::db
