/*
 * Turns the top list column into entries and back: a JSON array of [app id, ratings or null,
 * rating or null]. Reading is done by a small cursor over the text, where each helper skips white
 * space, takes one token and moves the position on, so the calls must follow the order of the
 * text. The first mismatch ends the read with an error giving the position reached.
 */
#include "db/observations/top_list.h"

#include <charconv>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/json_text.h"

namespace quorvix::db {

namespace {

// A strict reader of the one shape the top column holds.
class TopListReader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit TopListReader(std::string_view text) : s_(text) {}

  DbResult<std::vector<TopEntry>> read(std::size_t keep) {
    std::vector<TopEntry> entries;
    if (!eat('[')) return fail();
    // The empty list is handled here because the loop below requires an entry. For the same reason
    // a comma with no entry after it is refused.
    if (eat(']')) return finish(std::move(entries));
    do {
      // Entries past `keep` are only checked, not converted.
      const bool kept = entries.size() < keep;
      TopEntry entry;
      if (!eat('[')) return fail();
      auto id = integer(kept);
      if (!id) return fail();
      entry.app_id = *id;
      if (!eat(',')) return fail();
      // When there is no null, the position stays at the token, so the number reader can try it
      // next.
      if (!null()) {
        auto ratings = integer(kept);
        if (!ratings) return fail();
        entry.ratings = *ratings;
      }
      if (!eat(',')) return fail();
      if (!null()) {
        auto rating = real(kept);
        if (!rating) return fail();
        entry.rating = *rating;
      }
      if (!eat(']')) return fail();
      if (kept) entries.push_back(entry);
    } while (eat(','));
    if (!eat(']')) return fail();
    return finish(std::move(entries));
  }

 private:
  void space() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // On a mismatch only white space has been consumed, so the caller can test for another token at
  // the same place.
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool null() {
    space();
    // The position does not pass the end of the text, so substr cannot throw; at the end it gives
    // an empty view.
    if (s_.substr(i_, 4) != "null") return false;
    i_ += 4;
    return true;
  }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  // The text of one JSON number at the reading point, and whether it has no fraction or
  // exponent.
  std::optional<std::pair<std::string_view, bool>> number() {
    space();
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (!digit()) return std::nullopt;
    // A leading zero ends the whole part. In 012 the number is 0, and the caller then fails on the
    // 1 where it wants a comma or bracket.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return std::nullopt;
      while (digit()) ++i_;
      integral = false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return std::nullopt;
      while (digit()) ++i_;
      integral = false;
    }
    return std::pair{s_.substr(start, i_ - start), integral};
  }
  std::optional<std::int64_t> integer(bool convert) {
    auto n = number();
    // 1.0 and 1e3 are refused too, since the form decides and not the value.
    if (!n || !n->second) return std::nullopt;
    // Digits beyond 64 bits are refused whether or not the entry is kept.
    if (!convert && n->first.size() < 19) return 0;
    std::int64_t value = 0;
    const char* end = n->first.data() + n->first.size();
    auto [stop, ec] = std::from_chars(n->first.data(), end, value);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return value;
  }
  std::optional<double> real(bool convert) {
    auto n = number();
    if (!n) return std::nullopt;
    // The grammar is already checked and a range overflow is no error for a real, so nothing is
    // left to test.
    if (!convert) return 0.0;
    double value = 0;
    const char* end = n->first.data() + n->first.size();
    auto [stop, ec] = std::from_chars(n->first.data(), end, value);
    // from_chars reports where the number ends even when its value is out of range, so this check
    // can come first.
    if (stop != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Still a JSON number: too small reads as 0, too large as infinity.
      const bool tiny = n->first.find("e-") != std::string_view::npos ||
                        n->first.find("E-") != std::string_view::npos;
      // 1e-400 gives 0.0 and -1e400 gives minus infinity.
      const double size = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      return n->first.starts_with('-') ? -size : size;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
  }
  DbResult<std::vector<TopEntry>> finish(std::vector<TopEntry> entries) {
    space();
    // White space may follow the list but nothing else: "[] x" fails at byte 3.
    if (i_ != s_.size()) return fail();
    return entries;
  }
  DbError fail_error() const {
    // The position is where reading stopped, which can be past the offending token: "[[1.5,"
    // reports byte 5, just after the 1.5.
    return DbError::json(fmt::format("top list: unexpected text at byte {}", i_));
  }
  std::unexpected<DbError> fail() const { return std::unexpected(fail_error()); }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// `keep` limits what is returned, not what is checked. With a keep of 0 the whole text must still
// be well formed, and the result is empty.
DbResult<std::vector<TopEntry>> read_top_list(std::string_view text, std::size_t keep) {
  return TopListReader(text).read(keep);
}

// Writes without spaces, for example [[7,120,4.7],[8,null,4.5]].
std::string write_top_list(const std::vector<TopEntry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TopEntry& entry = entries[i];
    if (i > 0) out += ',';
    fmt::format_to(std::back_inserter(out), "[{},", entry.app_id);
    // A missing value is written as null and not left out, because the reader tells the fields
    // apart by position.
    if (entry.ratings) {
      fmt::format_to(std::back_inserter(out), "{},", *entry.ratings);
    } else {
      out += "null,";
    }
    if (entry.rating) {
      core::append_json_double(out, *entry.rating);
    } else {
      out += "null";
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace quorvix::db
