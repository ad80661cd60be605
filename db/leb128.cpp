/*
 * Packs unsigned 64-bit numbers into bytes, seven bits at a time with the lowest first, and
 * unpacks them again; the top bit of a byte says that its number goes on.
 */
#include "db/leb128.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace quorvix::db {

Blob write_id_list(std::span<const std::uint64_t> ids) {
  Blob out;
  out.reserve(ids.size() * 5);
  for (std::uint64_t id : ids) {
    // 300 becomes 0xAC 0x02: its low seven bits, 0x2C, with the top bit set, then 300 >> 7 = 2.
    while (id >= 0x80) {
      out.push_back(static_cast<std::uint8_t>((id & 0x7f) | 0x80));
      id >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(id));
  }
  return out;
}

DbResult<std::vector<std::uint64_t>> read_id_list(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint64_t> ids;
  std::uint64_t value = 0;
  unsigned shift = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t low = bytes[i] & 0x7f;
    // At shift 63, the tenth byte, only the value 0 or 1 still fits. Testing shift > 0 first
    // avoids a shift by 64, which is undefined.
    if (shift > 63 || (shift > 0 && (low >> (64 - shift)) != 0)) {
      return std::unexpected(DbError::sql(
          SQLITE_MISMATCH, fmt::format("id list: number at byte {} exceeds 64 bits", i)));
    }
    value |= low << shift;
    if ((bytes[i] & 0x80) == 0) {
      ids.push_back(value);
      value = 0;
      shift = 0;
    } else {
      shift += 7;
    }
  }
  if (shift != 0) {
    return std::unexpected(DbError::sql(SQLITE_MISMATCH, "id list: truncated at the end"));
  }
  return ids;
}

}  // namespace quorvix::db
