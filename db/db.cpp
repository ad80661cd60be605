#include "db/db.h"
#include "core/try.h"

#include <algorithm>
#include <condition_variable>
#include <stop_token>
#include <thread>
#include <utility>

// The pre-update hook sees every row change, also of tables without a row id, which the
// plain update hook misses; Debian's SQLite is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

namespace quorvix::db {

namespace {
// How many readers the background may hold together: one is always left for the foreground.
constexpr int kBackgroundReaders = 2;
thread_local int background_reads = 0;
// The innermost HeldReader of this thread, if any.
thread_local Db::HeldReader* held_reader = nullptr;
}  // namespace

Db::BackgroundReads::BackgroundReads() { ++background_reads; }
Db::BackgroundReads::~BackgroundReads() { --background_reads; }

// The pool has given reader `index` to this caller; its own lock is free then but for a
// moment of release_idle_memory.
Db::ReadGuard::ReadGuard(Db& db, int index)
    : db_(&db),
      slot_(&db.readers_[static_cast<std::size_t>(index - 1)]),
      lock_(slot_->mutex),
      index_(index),
      exceptions_(std::uncaught_exceptions()) {}

// Its lock stays with the HeldReader's own guard.
Db::ReadGuard::ReadGuard(HeldReader& held)
    : db_(&held.db_),
      slot_(held.guard_->slot_),
      index_(held.guard_->index_),
      exceptions_(std::uncaught_exceptions()),
      lent_by_(&held) {
  held.lent_ = true;
}

Db::ReadGuard::ReadGuard(ReadGuard&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      slot_(other.slot_),
      lock_(std::move(other.lock_)),
      index_(other.index_),
      exceptions_(other.exceptions_),
      lent_by_(other.lent_by_) {}

Db::ReadGuard::~ReadGuard() {
  if (db_ == nullptr) return;
  if (std::uncaught_exceptions() > exceptions_) slot_->abandoned = true;
  if (lent_by_ != nullptr) {
    lent_by_->lent_ = false;
    return;
  }
  lock_.unlock();
  db_->give_back(index_);
}

Db::HeldReader::HeldReader(Db& db)
    : db_(db), guard_(db.try_read_connection()), outer_(held_reader) {
  held_reader = this;
}

Db::HeldReader::~HeldReader() { held_reader = outer_; }

Db::OpenTransaction::~OpenTransaction() {
  if (conn.in_transaction()) (void)conn.exec_script("ROLLBACK");
}

// SQLite's own copy of the log back into the file runs inside the COMMIT that takes the log
// past its threshold, so a write of a million rows holds the writer, and the counted reads
// that wait on its commit, about a quarter longer. Here the same passive copy runs on a
// connection and thread of its own, and writes and reads go on beside it.
class Db::Checkpointer {
 public:
  // The log's size in pages from which a commit asks for a copy, as SQLite's own default.
  static constexpr int kPages = 1000;

  explicit Checkpointer(Connection conn)
      : conn_(std::move(conn)), thread_([this](std::stop_token stop) { run(stop); }) {}

  void ask() {
    {
      std::lock_guard lock(mutex_);
      ++asked_;
    }
    asked_cv_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    done_cv_.wait(lock, [&] { return done_ == asked_ || stopped_; });
  }

 private:
  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // What is left at the stop is copied by the writer's close, the last connection to go.
    while (asked_cv_.wait(lock, stop, [&] { return done_ != asked_; }) && !stop.stop_requested()) {
      const std::uint64_t asked = asked_;
      lock.unlock();
      // Busy only while another copy runs; the next commit over the threshold asks again.
      (void)sqlite3_wal_checkpoint_v2(conn_.raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr);
      lock.lock();
      done_ = asked;
      done_cv_.notify_all();
    }
    stopped_ = true;
    done_cv_.notify_all();
  }

  Connection conn_;
  std::mutex mutex_;
  std::condition_variable_any asked_cv_;
  std::condition_variable done_cv_;
  std::uint64_t asked_ = 0;
  std::uint64_t done_ = 0;
  bool stopped_ = false;
  std::jthread thread_;  // last: it starts once the rest is made, and stops first
};

Db::Db(std::filesystem::path path, Connection writer, std::array<Connection, 3> readers)
    : path_(std::move(path)),
      writer_(std::move(writer)),
      readers_{Slot(std::move(readers[0])), Slot(std::move(readers[1])),
               Slot(std::move(readers[2]))} {
  // Without a connection of its own, the writer keeps copying the log back as it commits.
  if (auto conn = Connection::open(path_, false)) {
    checkpointer_ = std::make_unique<Checkpointer>(std::move(*conn));
    sqlite3_wal_hook(
        writer_.conn.raw(),
        [](void* checkpointer, sqlite3*, const char*, int pages) {
          if (pages >= Checkpointer::kPages) static_cast<Checkpointer*>(checkpointer)->ask();
          return SQLITE_OK;
        },
        checkpointer_.get());
  }
  sqlite3_preupdate_hook(
      writer_.conn.raw(),
      [](void* self, sqlite3* conn, int op, const char*, const char* table, sqlite3_int64,
         sqlite3_int64) {
        Db& db = *static_cast<Db*>(self);
        db.on_row_change(op, table);
        // The keys of the tables caches keep per key, from the row before and after.
        if (db.key_columns_.empty()) return;
        auto column = db.key_columns_.find(std::string_view(table));
        if (column == db.key_columns_.end()) return;
        for (bool old_row : {true, false}) {
          if (old_row ? op == SQLITE_INSERT : op == SQLITE_DELETE) continue;
          sqlite3_value* value = nullptr;
          const int rc = old_row ? sqlite3_preupdate_old(conn, column->second, &value)
                                 : sqlite3_preupdate_new(conn, column->second, &value);
          if (rc == SQLITE_OK && value != nullptr && sqlite3_value_type(value) == SQLITE_INTEGER) {
            db.on_key_change(column->first, sqlite3_value_int64(value));
          }
        }
      },
      this);
}

Db::~Db() {
  sqlite3_wal_hook(writer_.conn.raw(), nullptr, nullptr);
  checkpointer_.reset();
}

void Db::wait_for_checkpoints() {
  if (checkpointer_) checkpointer_->wait();
}

void Db::track_keys(std::string_view table, int column) {
  WriterLock lock(writer_);
  if (!key_columns_.contains(table)) key_columns_.emplace(std::string(table), column);
}

void Db::on_key_change(std::string_view table, std::int64_t key) {
  auto it = pending_keys_.find(table);
  if (it == pending_keys_.end())
    it = pending_keys_.emplace(std::string(table), std::vector<std::int64_t>{}).first;
  it->second.push_back(key);
}

std::uint64_t Db::commits() const {
  std::lock_guard lock(changes_mutex_);
  return commits_;
}

void Db::changed_keys(std::string_view table, std::uint64_t commit,
                      std::unordered_set<std::int64_t>& keys) const {
  std::lock_guard lock(changes_mutex_);
  auto it = key_logs_.find(table);
  if (it == key_logs_.end()) return;
  const auto& entries = it->second.entries;
  auto after = std::ranges::upper_bound(entries, commit, {}, [](const auto& e) { return e.first; });
  for (; after != entries.end(); ++after) keys.insert(after->second);
}

void Db::KeyLog::add(std::uint64_t commit, std::int64_t key) {
  auto [at, added] = last.try_emplace(key, commit);
  if (!added) {
    if (at->second == commit) return;  // this commit has it already
    at->second = commit;
  }
  entries.emplace_back(commit, key);
  if (entries.size() <= 2 * last.size() + 1024) return;
  std::erase_if(entries, [&](const auto& e) { return last.at(e.second) != e.first; });
}

void Db::on_row_change(int op, std::string_view table) {
  if (!pending_.contains(table)) pending_.emplace(table);
  if (op != SQLITE_INSERT) return;
  auto it = inserted_.find(table);
  if (it == inserted_.end()) it = inserted_.emplace(std::string(table), 0).first;
  ++it->second;
}

void Db::commit_changes() {
  std::lock_guard lock(changes_mutex_);
  for (const std::string& table : pending_) ++committed_[table];
  pending_.clear();
  ++commits_;
  for (auto& [table, keys] : pending_keys_) {
    KeyLog& log = key_logs_[table];
    for (std::int64_t key : keys) log.add(commits_, key);
  }
  pending_keys_.clear();
}

DbResult<void> Db::note_outside_writes() {
  QUORVIX_TRY_LET(version, writer_.conn.query_one<std::int64_t>("PRAGMA data_version"));
  const std::int64_t now = version;
  if (writer_.data_version && *writer_.data_version != now) {
    std::lock_guard lock(changes_mutex_);
    ++outside_;
  }
  writer_.data_version = now;
  return {};
}

std::uint64_t Db::generation(std::span<const std::string_view> tables) const {
  std::lock_guard lock(changes_mutex_);
  std::uint64_t sum = outside_;
  for (std::string_view table : tables) {
    if (auto it = committed_.find(table); it != committed_.end()) sum += it->second;
  }
  return sum;
}

std::uint64_t Db::outside_generation() const {
  std::lock_guard lock(changes_mutex_);
  return outside_;
}

std::uint64_t Db::inserted(std::string_view table) const {
  auto it = inserted_.find(table);
  return it == inserted_.end() ? 0 : it->second;
}

DbResult<bool> Db::caches_current(ReadGuard& reader) {
  QUORVIX_TRY_LET(version, reader->query_one<std::int64_t>("PRAGMA data_version"));
  const std::int64_t now = version;
  Slot& slot = *reader.slot_;
  if (slot.data_version == now) return true;
  // A write open now has counted every other process's commit before it began, and none can
  // commit until it ends; the reader looked before this check, so it sees none it missed.
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the look above comes first
  if (outside_counted_.load() && !writer_.abandoned) {
    slot.data_version = now;
    return true;
  }
  // The file changed since this reader looked: the writer's own counter tells whether
  // the change came from this process.
  std::unique_lock lock(writer_.mutex, std::try_to_lock);
  if (!lock.owns_lock() || writer_.abandoned) return false;
  QUORVIX_TRY(note_outside_writes());
  slot.data_version = now;
  return true;
}

DbResult<bool> Db::kept_whole_current(ReadGuard& reader) {
  HeldReader* held = reader.lent_by_;
  if (held != nullptr && held->looked_) return true;
  QUORVIX_TRY_LET(current, caches_current(reader));
  if (current && held != nullptr) held->looked_ = true;
  return current;
}

void Db::drop_caches() {
  std::lock_guard lock(changes_mutex_);
  ++outside_;
}

DbResult<std::unique_ptr<Db>> Db::open(const std::filesystem::path& path) {
  QUORVIX_TRY_LET(writer, Connection::open(path, false));
  for (auto setting : {PragmaSetting::JournalModeWal, PragmaSetting::SynchronousNormal}) {
    if (auto r = writer.set_pragma(setting); !r) return std::unexpected(std::move(r.error()));
  }
  std::array<std::optional<Connection>, 3> readers;
  for (auto& reader : readers) {
    QUORVIX_TRY_LET(r, Connection::open(path, true));
    reader.emplace(std::move(r));
  }
  return std::make_unique<Db>(
      path, std::move(writer),
      std::array<Connection, 3>{std::move(*readers[0]), std::move(*readers[1]),
                                std::move(*readers[2])});
}

Db::ReadGuard Db::read_connection() { return std::move(*take_reader(true)); }

std::optional<Db::ReadGuard> Db::try_read_connection() { return take_reader(false); }

int Db::waiting_for_reader() const {
  std::lock_guard lock(pool_mutex_);
  return static_cast<int>(reader_waiters_.size());
}

int Db::free_reader(bool background) const {
  if (background && background_held_ >= kBackgroundReaders) return 0;
  int abandoned = 0;
  for (int i = 0; i < 3; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (taken_[at]) continue;
    if (!readers_[at].abandoned) return i + 1;
    if (abandoned == 0) abandoned = i + 1;
  }
  return abandoned;
}

void Db::mark_taken(int index, bool background) {
  const auto at = static_cast<std::size_t>(index - 1);
  taken_[at] = true;
  taken_by_background_[at] = background;
  if (background) ++background_held_;
}

std::optional<Db::ReadGuard> Db::take_reader(bool wait) {
  if (HeldReader* held = held_reader;
      held != nullptr && &held->db_ == this && held->guard_ && !held->lent_) {
    return ReadGuard(*held);
  }
  const bool background = background_reads > 0;
  std::unique_lock lock(pool_mutex_);
  // A reader free while others wait is one that none of them may take (the background's
  // share is full), so a caller that may take it passes nobody by.
  if (int index = free_reader(background); index != 0) {
    mark_taken(index, background);
    lock.unlock();
    return ReadGuard(*this, index);
  }
  if (!wait) return std::nullopt;
  ReaderWaiter waiter;
  waiter.background = background;
  reader_waiters_.push_back(&waiter);
  waiter.cv.wait(lock, [&] { return waiter.given != 0; });
  lock.unlock();
  return ReadGuard(*this, waiter.given);
}

void Db::give_back(int index) {
  std::lock_guard lock(pool_mutex_);
  const auto at = static_cast<std::size_t>(index - 1);
  taken_[at] = false;
  if (taken_by_background_[at]) --background_held_;
  // The first in line that may take a reader gets the one free now.
  for (auto it = reader_waiters_.begin(); it != reader_waiters_.end(); ++it) {
    ReaderWaiter& waiter = **it;
    const int free = free_reader(waiter.background);
    if (free == 0) continue;
    mark_taken(free, waiter.background);
    waiter.given = free;
    reader_waiters_.erase(it);
    waiter.cv.notify_one();
    return;
  }
}

int Db::release_idle_memory() {
  int released = 0;
  auto release = [&](Slot& slot) {
    std::unique_lock lock(slot.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    sqlite3_db_release_memory(slot.conn.raw());
    ++released;
  };
  for (Slot& slot : readers_) release(slot);
  release(writer_);
  return released;
}

DbResult<void> Db::run_scripts(std::span<const std::string_view> scripts) {
  for (std::string_view script : scripts) {
    auto r = write([&](Writer& w) { return w->exec_script(script); });
    if (!r) return r;
  }
  return {};
}

DbResult<ReadSnapshot> ReadSnapshot::begin(Connection& conn) {
  QUORVIX_TRY(conn.exec_script("BEGIN"));
  return ReadSnapshot(&conn);
}

DbResult<ReadSnapshot> ReadSnapshot::begin_now(Connection& conn) {
  QUORVIX_TRY_LET(snapshot, begin(conn));
  // A read of the file's header starts the read transaction.
  QUORVIX_TRY(conn.query_one<std::int64_t>("PRAGMA schema_version"));
  return std::move(snapshot);
}

ReadSnapshot::~ReadSnapshot() {
  if (conn_ == nullptr || !conn_->in_transaction()) return;
  if (!conn_->exec_script("COMMIT")) (void)conn_->exec_script("ROLLBACK");
}

}  // namespace quorvix::db
