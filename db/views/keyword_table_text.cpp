/*
 * Turns a keyword table into compact JSON by appending straight to a single string, so no JSON
 * value tree is built. The outer function lays down the apps, then the rows, then the tags, and
 * small writers behind a thin appending wrapper fill in each object. While writing rows it notes
 * where each one begins and ends. Given an earlier table and its text, it copies the bytes of
 * unchanged rows through those offsets and formats only the others. Apps and tags are written
 * afresh on each call.
 */
#include "db/views/keyword_table_text.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_kind.h"

namespace quorvix::db {

namespace {

// Appends JSON pieces to one text. Each writer below writes its keys in byte order, as
// the JSON value's map would.
class JsonText {
 public:
  // Keeps a reference only, so the string must outlive the writer.
  explicit JsonText(std::string& out) : out_(out) {}

  void raw(std::string_view text) { out_ += text; }

  void number(std::int64_t n) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room and `ec` needs no check.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out_.append(buffer, end);
  }

  // Plain text goes as it is; a text with a byte to escape or outside ASCII goes through
  // the JSON library, so that escapes and the U+FFFD of bad UTF-8 are exactly its own.
  void text(std::string_view s) {
    bool plain = true;
    for (char c : s) {
      const auto byte = static_cast<unsigned char>(c);
      // Byte 0x7F counts as plain: the JSON library also leaves it unescaped when, as below, it is
      // not asked for ASCII-only output.
      if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      out_ += '"';
      out_ += s;
      out_ += '"';
      return;
    }
    // The library's default error handler throws on bad UTF-8; `replace` lets one broken text
    // through without losing the whole table.
    out_ += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Floating-point numbers as the JSON library writes them.
  void real(double d) { out_ += nlohmann::json(d).dump(); }

  void boolean(bool b) { out_ += b ? "true" : "false"; }

  template <std::integral T>
  void optional_number(const std::optional<T>& n) {
    if (n) {
      number(static_cast<std::int64_t>(*n));
    } else {
      raw("null");
    }
  }

  void optional_text(const std::optional<std::string>& s) {
    if (s) {
      text(*s);
    } else {
      raw("null");
    }
  }

  void numbers(const std::vector<std::int64_t>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      number(list[i]);
    }
    out_ += ']';
  }

 private:
  std::string& out_;
};

void write_popularity(JsonText& w, const Popularity& popularity) {
  w.raw(R"({"state":")");
  // Goes out unescaped, so the state texts must hold no quote, backslash or control character.
  w.raw(popularity_state_text(popularity.state));
  w.raw("\"");
  if (popularity.state == PopularityState::Known) {
    w.raw(R"(,"value":)");
    w.number(popularity.value);
  }
  w.raw("}");
}

void write_rank(JsonText& w, const RankState& rank) {
  using Kind = RankState::Kind;
  switch (rank.kind) {
    case Kind::Ranked:
      w.raw(R"({"rank":)");
      w.number(rank.rank);
      w.raw(R"(,"state":"ranked","total":)");
      w.number(rank.total);
      w.raw("}");
      return;
    case Kind::NotInResults:
      w.raw(R"({"state":"not_in_results","total":)");
      w.number(rank.total);
      w.raw("}");
      return;
    case Kind::Failed:
      w.raw(R"({"last":)");
      if (rank.last) {
        w.number(*rank.last);
      } else {
        w.raw("null");
      }
      w.raw(R"(,"state":"failed"})");
      return;
    // Leaves the switch for the shared ending below, so a kind outside the listed ones is also
    // written as never checked.
    case Kind::NeverChecked:
      break;
  }
  w.raw(R"({"state":"never_checked"})");
}

// Each literal carries the comma before its key, so only the first key has none. A new key must go
// in at its byte-order place, as "top" stands before "total" because p sorts before t, or the text
// stops matching the library's dump.
void write_row(JsonText& w, const KeywordRow& row) {
  w.raw(R"({"addedBy":)");
  w.text(row.added_by);
  w.raw(R"(,"change":)");
  w.optional_number(row.change);
  w.raw(R"(,"checkedAt":)");
  w.optional_number(row.checked_at);
  w.raw(R"(,"checking":)");
  w.boolean(row.checking);
  w.raw(R"(,"country":)");
  w.text(row.country);
  w.raw(R"(,"difficulty":)");
  if (row.difficulty) {
    w.raw(R"({"fromNames":)");
    w.real(row.difficulty->from_names);
    w.raw(R"(,"fromRatings":)");
    w.real(row.difficulty->from_ratings);
    w.raw(R"(,"value":)");
    w.number(row.difficulty->value);
    w.raw("}");
  } else {
    w.raw("null");
  }
  w.raw(R"(,"failure":)");
  w.optional_text(row.failure);
  w.raw(R"(,"id":)");
  w.number(row.id);
  w.raw(R"(,"keywordId":)");
  w.number(row.keyword_id);
  w.raw(R"(,"note":)");
  w.text(row.note);
  w.raw(R"(,"platform":)");
  w.text(core::platform_text(row.platform));
  w.raw(R"(,"popularity":)");
  write_popularity(w, row.popularity);
  w.raw(R"(,"queryId":)");
  w.number(row.query_id);
  w.raw(R"(,"rank":)");
  write_rank(w, row.rank);
  w.raw(R"(,"source":)");
  w.optional_text(row.source);
  w.raw(R"(,"suggested":)");
  if (row.suggested) {
    w.raw(R"({"before":)");
    w.optional_number(row.suggested->before);
    w.raw(R"(,"day":)");
    w.number(row.suggested->day);
    w.raw(R"(,"letters":)");
    w.optional_number(row.suggested->letters);
    w.raw(R"(,"place":)");
    w.optional_number(row.suggested->place);
    w.raw("}");
  } else {
    w.raw("null");
  }
  w.raw(R"(,"tags":)");
  w.numbers(row.tags);
  w.raw(R"(,"text":)");
  w.text(row.text);
  w.raw(R"(,"top":)");
  w.numbers(row.top);
  w.raw(R"(,"total":)");
  w.optional_number(row.total);
  w.raw(R"(,"translation":)");
  w.optional_text(row.translation);
  w.raw(R"(,"trend":[)");
  for (std::size_t i = 0; i < row.trend.size(); ++i) {
    if (i > 0) w.raw(",");
    w.optional_number(row.trend[i]);
  }
  w.raw("]}");
}

void write_app(JsonText& w, const App& app) {
  w.raw(R"({"category":)");
  w.optional_text(app.category);
  w.raw(R"(,"developer":)");
  w.text(app.developer);
  w.raw(R"(,"icon":)");
  w.optional_text(app.icon);
  w.raw(R"(,"id":)");
  w.number(app.id);
  w.raw(R"(,"key":)");
  w.text(app.key);
  w.raw(R"(,"name":)");
  w.text(app.name);
  w.raw(R"(,"store":)");
  w.text(core::store_kind_text(app.store));
  w.raw("}");
}

}  // namespace

std::string keyword_table_text(const KeywordTable& table) {
  return keyword_table_text_reusing(table).text;
}

KeywordTableText keyword_table_text_reusing(const KeywordTable& table, const KeywordTable* before,
                                            const KeywordTableText* before_text,
                                            KeywordTableText into) {
  // Offsets are looked up by row index in the former table, so both lists must be equally long.
  // Otherwise reuse is given up by clearing `before`, the one pointer tested from here on.
  if (before_text == nullptr || before == nullptr ||
      before_text->rows.size() != before->rows.size()) {
    before = nullptr;
  }
  // Clearing keeps the capacity the moved-in buffers already had. `before_text` must be another
  // object than the one moved into `into`, because its bytes are still read while this text grows.
  KeywordTableText written = std::move(into);
  written.text.clear();
  written.rows.clear();
  std::string& out = written.text;
  // About a kilobyte a row: one allocation for most tables.
  out.reserve(before != nullptr ? before_text->text.size() + 4096
                                : 256 + table.rows.size() * 1024 + table.apps.size() * 256);
  JsonText w(out);
  // The apps are named by their ids in decimal, and the JSON value orders those names as
  // texts ("10" before "9"), not as numbers.
  std::vector<std::pair<std::string, const App*>> apps;
  apps.reserve(table.apps.size());
  for (const auto& [id, app] : table.apps) apps.emplace_back(std::to_string(id), &app);
  std::ranges::sort(apps, {}, &std::pair<std::string, const App*>::first);
  w.raw(R"({"apps":{)");
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i > 0) w.raw(",");
    w.text(apps[i].first);
    w.raw(":");
    write_app(w, *apps[i].second);
  }
  w.raw(R"(},"rows":[)");
  written.rows.reserve(table.rows.size());
  // Both tables hold their rows by tracked id, so one walk finds each row's former self.
  std::size_t old = 0;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (i > 0) w.raw(",");
    const KeywordRow& row = table.rows[i];
    // Taken after the comma, so a row's span covers its object alone and can be copied to any
    // position in a later table.
    const std::size_t first = out.size();
    bool copied = false;
    if (before != nullptr) {
      while (old < before->rows.size() && before->rows[old].id < row.id) ++old;
      // With former ids 3, 5, 9 and present ids 3, 7, 9, row 7 skips 5 and stops at 9, which
      // differs, so it is written; row 9 then finds its match still waiting. The comparison covers
      // every field, the id included, so a copied span cannot belong to another row.
      if (old < before->rows.size() && before->rows[old] == row) {
        const auto [from, to] = before_text->rows[old];
        out.append(before_text->text, from, to - from);
        copied = true;
      }
    }
    if (!copied) write_row(w, row);
    // Recorded for copied rows as well, at their new offsets, so this result can serve as
    // `before_text` for the next one.
    written.rows.emplace_back(first, out.size());
  }
  w.raw(R"(],"tags":[)");
  for (std::size_t i = 0; i < table.tags.size(); ++i) {
    if (i > 0) w.raw(",");
    const Tag& tag = table.tags[i];
    w.raw(R"({"count":)");
    w.number(tag.count);
    w.raw(R"(,"id":)");
    w.number(tag.id);
    w.raw(R"(,"name":)");
    w.text(tag.name);
    w.raw("}");
  }
  w.raw("]}");
  return written;
}

}  // namespace quorvix::db
