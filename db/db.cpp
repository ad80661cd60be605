#include "db/db.h"

#include <utility>

namespace quorvix::db {

Db::ReadGuard::ReadGuard(Slot& slot, std::unique_lock<std::mutex> lock, int index)
    : slot_(&slot),
      lock_(std::move(lock)),
      index_(index),
      exceptions_(std::uncaught_exceptions()) {}

Db::ReadGuard::~ReadGuard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) slot_->abandoned = true;
}

Db::OpenTransaction::~OpenTransaction() {
  if (conn.in_transaction()) (void)conn.exec_script("ROLLBACK");
}

Db::Db(std::filesystem::path path, Connection writer, std::array<Connection, 3> readers)
    : path_(std::move(path)),
      writer_(std::move(writer)),
      readers_{Slot(std::move(readers[0])), Slot(std::move(readers[1])),
               Slot(std::move(readers[2]))} {}

DbResult<std::unique_ptr<Db>> Db::open(const std::filesystem::path& path) {
  auto writer = Connection::open(path, false);
  if (!writer) return std::unexpected(std::move(writer.error()));
  for (auto setting : {PragmaSetting::JournalModeWal, PragmaSetting::SynchronousNormal}) {
    if (auto r = writer->set_pragma(setting); !r) return std::unexpected(std::move(r.error()));
  }
  std::array<std::optional<Connection>, 3> readers;
  for (auto& reader : readers) {
    auto r = Connection::open(path, true);
    if (!r) return std::unexpected(std::move(r.error()));
    reader.emplace(std::move(*r));
  }
  return std::make_unique<Db>(
      path, std::move(*writer),
      std::array<Connection, 3>{std::move(*readers[0]), std::move(*readers[1]),
                                std::move(*readers[2])});
}

Db::ReadGuard Db::read_connection() {
  for (int i = 0; i < 3; ++i) {
    Slot& slot = readers_[static_cast<std::size_t>(i)];
    std::unique_lock lock(slot.mutex, std::try_to_lock);
    if (lock.owns_lock() && !slot.abandoned) return ReadGuard(slot, std::move(lock), i + 1);
  }
  ++waiting_;
  std::unique_lock lock(readers_[0].mutex);
  --waiting_;
  return ReadGuard(readers_[0], std::move(lock), 1);
}

DbResult<void> Db::run_scripts(std::span<const std::string_view> scripts) {
  for (std::string_view script : scripts) {
    auto r = write([&](Writer& w) { return w->exec_script(script); });
    if (!r) return r;
  }
  return {};
}

DbResult<ReadSnapshot> ReadSnapshot::begin(Connection& conn) {
  QUORVIX_DB_TRY(conn.exec_script("BEGIN"));
  return ReadSnapshot(&conn);
}

ReadSnapshot::~ReadSnapshot() {
  if (conn_ == nullptr || !conn_->in_transaction()) return;
  if (!conn_->exec_script("COMMIT")) (void)conn_->exec_script("ROLLBACK");
}

}  // namespace quorvix::db
