/*
 * Merges a freshly fetched store record into the stored row for the same app and country, logs
 * what differs, and writes the result back inside one db.write call. Data runs from
 * read_stored_row through merge_pages and page_diffs into page_changes, then into pages and, when
 * the fetch brought a ratings count, ratings. The similar column holds JSON text of exactly two id
 * lists, written by save_page and parsed by read_similar, so those two must change together.
 * Reading goes the other way: stored_page turns the ids back into app rows. picture_key supplies
 * the picture identity that keeps a resized or re-hosted image from being logged as a change.
 */
#include "db/library/pages.h"
#include "core/try.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <utility>

#include "db/day.h"
#include "db/json.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

using core::AppInfo;
using core::PageDiff;

// The row of a stored page that save_page compares against.
struct StoredRow {
  AppInfo info;
  // Empty as long as the row was built from App Store records without a product page, in which
  // case a missing subtitle means unknown, not none.
  std::optional<std::int64_t> page_at;
  // The raw JSON text, unparsed, so that a save without a product page can write it back as it
  // was.
  std::optional<std::string> similar;
};

DbError json_error(const core::AppInfoError& e) { return DbError::json(e.text); }

// Reads the stored row. A row whose record does not read is no stored page: keeping it would
// make every later save of the app in that country fail, and the fetched record replaces it.
DbResult<std::optional<StoredRow>> read_stored_row(Connection& conn, std::int64_t app_id,
                                                   std::string_view country) {
  QUORVIX_TRY_LET(
      st, conn.prepare("SELECT info,page_at,similar FROM pages WHERE app_id=?1 AND country=?2"));
  // Failures to prepare, bind or step are returned as errors; just a row that was fetched but
  // cannot be converted or parsed is downgraded to "no stored page" below.
  if (auto b = st.bind_all(app_id, country); !b) return std::unexpected(std::move(b.error()));
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::optional<StoredRow>{};

  auto cells = st.row<std::string, std::optional<std::int64_t>, std::optional<std::string>>();
  std::string why;
  if (cells) {
    auto& [text, at, similar] = *cells;
    auto info = core::parse_app_info(text);
    if (info) return StoredRow{std::move(*info), at, std::move(similar)};
    why = info.error().text;
  } else {
    why = cells.error().text;
  }
  spdlog::warn("save_page: the stored page of app {} in {} does not read and is replaced: {}",
               app_id, country, why);
  return std::optional<StoredRow>{};
}

// Only nullopt counts as unknown. A fetched ratings count of 0 is a value and stays 0 over a
// stored 120.
template <class T>
void keep_if_absent(std::optional<T>& merged, const std::optional<T>& stored) {
  if (!merged) merged = stored;
}

// For plain strings and lists, which have no separate unknown state: an empty fetched value cannot
// be told from a missing one, so the stored value stays.
template <class T>
void keep_if_empty(T& merged, const T& stored) {
  if (merged.empty()) merged = stored;
}

// The fetched record, with what it does not know taken from the stored one.
AppInfo merge_pages(const AppInfo& stored, const AppInfo& fetched, bool full_page) {
  // Starting from the fetched record means a field not named below takes the fetched value as is;
  // a new field that short records may lack needs its own line here.
  AppInfo m = fetched;
  keep_if_empty(m.name, stored.name);
  // Only a product page or a Google Play record shows the subtitle; another App Store
  // record lacking one says nothing about it.
  if (!full_page && fetched.store != core::StoreKind::Play) m.subtitle = stored.subtitle;
  keep_if_empty(m.developer, stored.developer);
  keep_if_absent(m.developer_id, stored.developer_id);
  keep_if_absent(m.icon, stored.icon);
  keep_if_absent(m.url, stored.url);
  keep_if_absent(m.price, stored.price);
  keep_if_absent(m.rating, stored.rating);
  keep_if_absent(m.ratings, stored.ratings);
  keep_if_absent(m.stars, stored.stars);
  keep_if_absent(m.version, stored.version);
  keep_if_absent(m.updated, stored.updated);
  keep_if_absent(m.released, stored.released);
  keep_if_absent(m.description, stored.description);
  keep_if_absent(m.whats_new, stored.whats_new);
  keep_if_absent(m.size_bytes, stored.size_bytes);
  keep_if_absent(m.installs, stored.installs);
  keep_if_absent(m.bundle_id, stored.bundle_id);
  keep_if_absent(m.min_os, stored.min_os);
  keep_if_absent(m.age, stored.age);
  keep_if_absent(m.iap, stored.iap);
  keep_if_empty(m.categories, stored.categories);
  keep_if_empty(m.tags, stored.tags);
  keep_if_empty(m.screenshots, stored.screenshots);
  keep_if_empty(m.ipad_screenshots, stored.ipad_screenshots);
  keep_if_empty(m.languages, stored.languages);
  return m;
}

// What diff_pages compares: pictures by what they show, not by size or server.
AppInfo comparison_copy(const AppInfo& info, bool with_subtitle) {
  AppInfo copy = info;
  // Two addresses of one picture become the same key, so the lists differ only when a picture is
  // added, removed, replaced or moved.
  for (std::string& shot : copy.screenshots) shot = picture_key(shot);
  // A missing description compares equal to an empty one.
  if (!copy.description) copy.description.emplace();
  // Dropped from both sides of the comparison, since the caller passes the same flag for both, so
  // the subtitle cannot show up as a difference.
  if (!with_subtitle) copy.subtitle.reset();
  return copy;
}

DbResult<std::string> json_list(const std::vector<std::string>& items) {
  return write_json(nlohmann::json(items));
}

// The flag tells whether the stored row had a page time. Without one its subtitle was never really
// known, and the first full page would otherwise log a subtitle change that did not happen.
DbResult<std::vector<PageDiff>> page_diffs(const AppInfo& stored, const AppInfo& merged,
                                           bool stored_was_full_page) {
  std::vector<PageDiff> changes = core::diff_pages(comparison_copy(stored, stored_was_full_page),
                                                   comparison_copy(merged, stored_was_full_page));
  // The diff ran on copies whose screenshots are keys, so its before and after are replaced with
  // JSON arrays of the real addresses.
  for (PageDiff& change : changes) {
    if (change.what != "screenshots") continue;
    QUORVIX_TRY_LET(before, json_list(stored.screenshots));
    QUORVIX_TRY_LET(after, json_list(merged.screenshots));
    change.before = std::move(before);
    change.after = std::move(after);
  }
  // Icons are compared by key too, and only when both sides have one: a first icon is not logged.
  // The change goes after those diff_pages found, and that is also the order in which save_page
  // writes them.
  if (stored.icon && merged.icon && picture_key(*stored.icon) != picture_key(*merged.icon)) {
    changes.push_back({"icon", stored.icon, merged.icon});
  }
  return changes;
}

// The ids come back in the order of the records, which is the order the similar column keeps. The
// first failing record ends the whole call.
DbResult<std::vector<std::int64_t>> upsert_all(Writer& w, const std::vector<AppInfo>& infos,
                                               std::int64_t seen_at) {
  std::vector<std::int64_t> ids;
  ids.reserve(infos.size());
  for (const AppInfo& info : infos) {
    QUORVIX_TRY_LET(id, upsert_app(w, info, seen_at));
    ids.push_back(id);
  }
  return ids;
}

// Turns "[[5,9],[12]]" into {5,9} and {12}. A successful result has exactly two lists, which
// stored_page relies on when it indexes 0 and 1.
DbResult<std::vector<std::vector<std::int64_t>>> read_similar(const std::string& text) {
  auto bad = [&](std::string_view why) {
    return std::unexpected(DbError::json(fmt::format("similar apps: {}", why)));
  };
  QUORVIX_TRY_LET(read, read_json(text));
  const nlohmann::json& value = read;
  if (!value.is_array() || value.size() != 2) return bad("expected an array of two lists");
  std::vector<std::vector<std::int64_t>> lists;
  for (const nlohmann::json& list : value) {
    if (!list.is_array()) return bad("expected a list of app ids");
    auto& ids = lists.emplace_back();
    for (const nlohmann::json& id : list) {
      // is_number_integer also accepts unsigned values, and converting one above the signed
      // maximum would change it: 9223372036854775808 is refused here instead of turning negative.
      if (!id.is_number_integer() ||
          (id.is_number_unsigned() &&
           id.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
        return bad("expected an app id");
      }
      ids.push_back(id.get<std::int64_t>());
    }
  }
  return lists;
}

// Makes one lookup per id and keeps their order, duplicates included; an error for one id fails
// the whole list.
DbResult<std::vector<App>> resolve_apps(Connection& conn, const std::vector<std::int64_t>& ids) {
  std::vector<App> apps;
  apps.reserve(ids.size());
  for (std::int64_t id : ids) {
    QUORVIX_TRY_LET(app, app_by_id_in(conn, id));
    apps.push_back(std::move(app));
  }
  return apps;
}

// A failed read, a missing row and a NULL column all come out as nullopt, so callers cannot tell
// them apart. The outer optional is the row and the inner one the column.
std::optional<std::int64_t> read_time(Db& db, std::string_view sql, std::int64_t app_id,
                                      std::string_view country) {
  auto value = db.read([&](Connection& conn) {
    return conn.query_optional<std::optional<std::int64_t>>(sql, app_id, country);
  });
  if (!value || !*value) return std::nullopt;
  return **value;
}

}  // namespace

// The order of steps matters: the app row must exist before its id can find the stored page, and
// that page must be read and compared before the upsert into pages overwrites it.
DbResult<SavedPage> save_page(Db& db, std::string_view country, const AppInfo& info,
                              const core::AppPage* page, std::int64_t fetched_at) {
  return db.write([&](Writer& w) -> DbResult<SavedPage> {
    SavedPage saved;
    auto app_id = upsert_app(w, info, fetched_at);
    if (!app_id) return std::unexpected(std::move(app_id.error()));
    saved.app_id = *app_id;
    const std::int64_t day = day_of(fetched_at);

    QUORVIX_TRY_LET(stored, read_stored_row(*w, saved.app_id, country));

    // A null page means a record from some other source than a product page, which may lack fields
    // and has no app lists.
    const bool full_page = page != nullptr;
    AppInfo merged = stored ? merge_pages((stored)->info, info, full_page) : info;

    // A first save has nothing to compare with, so it logs no changes.
    if (stored) {
      // Compares with the merged record, not the fetched one, so that a field the fetch merely
      // lacked does not look removed.
      QUORVIX_TRY_LET(changes, page_diffs((stored)->info, merged, (stored)->page_at.has_value()));
      for (const PageDiff& change : changes) {
        if (auto r = w->execute(
                "INSERT INTO page_changes (app_id,country,at,day,what,before,after) "
                "VALUES (?1,?2,?3,?4,?5,?6,?7)",
                saved.app_id, country, fetched_at, day, change.what, change.before, change.after);
            !r) {
          return std::unexpected(std::move(r.error()));
        }
      }
      saved.changes = std::move(changes);
    }

    // There are three cases. A product page sets both values anew; a Play record sets the time but
    // keeps the stored lists; another App Store record carries both over from the stored row.
    std::optional<std::int64_t> page_at;
    std::optional<std::string> similar;
    if (full_page) {
      page_at = fetched_at;
      QUORVIX_TRY_LET(similar_ids, upsert_all(w, page->similar, fetched_at));
      QUORVIX_TRY_LET(developer_ids, upsert_all(w, page->by_developer, fetched_at));
      // Ids 5 and 9 with developer id 12 give "[[5,9],[12]]", and two empty lists give "[[],[]]",
      // which still has the shape read_similar accepts.
      similar =
          fmt::format("[[{}],[{}]]", fmt::join(similar_ids, ","), fmt::join(developer_ids, ","));
    } else {
      if (stored) similar = (stored)->similar;
      // A Play record counts as a full page although no page object comes with it.
      if (info.store == core::StoreKind::Play) {
        page_at = fetched_at;
      } else if (stored) {
        page_at = (stored)->page_at;
      }
    }

    auto merged_text = core::app_info_to_json(merged);
    if (!merged_text) return std::unexpected(json_error(merged_text.error()));
    // The values go in by column position, so they must follow the column order of pages. The at
    // column moves with each save, while page_at may stay older or NULL.
    if (auto r = w->execute(
            "INSERT INTO pages VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT (app_id,country) DO UPDATE "
            "SET at=excluded.at,page_at=excluded.page_at,info=excluded.info,"
            "similar=excluded.similar",
            saved.app_id, country, fetched_at, page_at, *merged_text, similar);
        !r) {
      return std::unexpected(std::move(r.error()));
    }

    // The day's figures are what this fetch saw, not what earlier fetches knew.
    if (info.ratings) {
      std::optional<std::string> stars;
      // Left NULL when the fetch had no star breakdown, which lets the coalesce below keep one
      // already saved for that day.
      if (info.stars) stars = fmt::format("[{}]", fmt::join(*info.stars, ","));
      // A later fetch on the same day overwrites the average and count, but clears no stars: a row
      // with "[1,2,3,4,5]" keeps that text when the new fetch has none.
      if (auto r = w->execute(
              "INSERT INTO ratings VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT DO UPDATE SET "
              "average=excluded.average,count=excluded.count,stars=coalesce(excluded.stars,stars)",
              saved.app_id, country, day, info.rating, static_cast<std::int64_t>(*info.ratings),
              stars);
          !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    return saved;
  });
}

// The record, the app row and both lists must all be readable; an error in one of them fails the
// whole page instead of returning part of it.
DbResult<std::optional<StorePage>> stored_page(Db& db, std::int64_t app_id,
                                               std::string_view country) {
  return db.read([&](Connection& conn) -> DbResult<std::optional<StorePage>> {
    QUORVIX_TRY_LET(
        row,
        conn.query_optional<std::int64_t, std::string, std::optional<std::string>>(
            "SELECT coalesce(page_at,at),info,similar FROM pages WHERE app_id=?1 AND country=?2",
            app_id, country));
    if (!row) return std::optional<StorePage>{};
    auto& [at, info_text, similar_text] = *row;

    // Two empty lists stand in for a NULL similar column, so indexes 0 and 1 below are valid
    // either way.
    std::vector<std::vector<std::int64_t>> lists(2);
    if (similar_text) {
      QUORVIX_TRY_LET(read, read_similar(*similar_text));
      lists = std::move(read);
    }
    QUORVIX_TRY_LET(app, app_by_id_in(conn, app_id));
    auto info = core::parse_app_info(info_text);
    if (!info) return std::unexpected(json_error(info.error()));
    QUORVIX_TRY_LET(similar, resolve_apps(conn, lists[0]));
    QUORVIX_TRY_LET(by_developer, resolve_apps(conn, lists[1]));

    return StorePage{std::move(*info),   std::move(app),         std::string(country), at,
                     std::move(similar), std::move(by_developer)};
  });
}

// The map has at most one entry. A record that does not parse is an error here, whereas save_page
// would replace it.
DbResult<std::map<std::int64_t, AppInfo>> page_info(Db& db, std::int64_t app_id,
                                                    std::string_view country) {
  return db.read([&](Connection& conn) -> DbResult<std::map<std::int64_t, AppInfo>> {
    QUORVIX_TRY_LET(text,
                    conn.query_optional<std::string>(
                        "SELECT info FROM pages WHERE app_id=?1 AND country=?2", app_id, country));
    std::map<std::int64_t, AppInfo> out;
    if (!text) return out;
    auto info = core::parse_app_info(*text);
    if (!info) return std::unexpected(json_error(info.error()));
    out.emplace(app_id, std::move(*info));
    return out;
  });
}

// Gives none for a row saved only from short App Store records, for which page_fetched_at still
// gives a time.
std::optional<std::int64_t> page_at(Db& db, std::int64_t app_id, std::string_view country) {
  return read_time(db, "SELECT page_at FROM pages WHERE app_id=?1 AND country=?2", app_id, country);
}

std::optional<std::int64_t> page_fetched_at(Db& db, std::int64_t app_id, std::string_view country) {
  return read_time(db, "SELECT at FROM pages WHERE app_id=?1 AND country=?2", app_id, country);
}

// The changes of one save share the same time, so the id decides among them and the one written
// last comes first. LIMIT applies before unreadable rows are dropped, so the result can be shorter
// than the limit although older rows exist.
DbResult<std::vector<PageChange>> page_changes(Db& db, std::int64_t app_id, std::int64_t limit) {
  return db.read([&](Connection& conn) -> DbResult<std::vector<PageChange>> {
    QUORVIX_TRY_LET(
        st,
        conn.prepare("SELECT id,day,country,what,before,after FROM page_changes WHERE app_id=?1 "
                     "ORDER BY at DESC,id DESC LIMIT ?2"));
    if (auto b = st.bind_all(app_id, limit); !b) return std::unexpected(std::move(b.error()));
    // A row with an unreadable day costs only that row.
    return read_rows_lenient(
        st, std::numeric_limits<std::size_t>::max(), "page change",
        [](const Statement& row) -> DbResult<PageChange> {
          QUORVIX_TRY_LET(values,
                          (row.row<std::int64_t, std::int64_t, std::string, std::string,
                                   std::optional<std::string>, std::optional<std::string>>()));
          auto& [id, day, row_country, what, before, after] = values;
          QUORVIX_TRY_LET(day_text, stored_day_text(day));
          return PageChange{id,
                            std::move(day_text),
                            std::move(row_country),
                            std::move(what),
                            std::move(before),
                            std::move(after)};
        });
  });
}

// The result is for comparing with other keys and must not be passed in again: the App Store
// branch would cut another segment, turning "a/b.png" into "a".
std::string picture_key(std::string_view address) {
  // The Google Play image host names pictures by their last segment, sizes after "=".
  if (address.find("googleusercontent") != std::string_view::npos) {
    // An address ending in "/AbC=w240" gives "AbC". Without a slash, rfind plus one wraps to 0 and
    // the whole address is used; without "=" the whole segment is kept.
    std::string_view last = address.substr(address.rfind('/') + 1);
    return std::string(last.substr(0, last.find('=')));
  }
  // App Store pictures: the folder after "/thumb/" names the picture; the server before it
  // and the size segment after it vary.
  const std::string_view base = address.substr(0, address.find('?'));
  // The query was cut off first so that a slash inside it is not taken for the last one. An
  // address with no slash at all yields an empty key.
  const std::size_t slash = base.rfind('/');
  std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  // From "host/thumb/a/b.png/200x200.jpg" the folder is "host/thumb/a/b.png" and the key
  // "a/b.png". Without "/thumb/" the key is the whole folder, server included.
  const std::size_t thumb = dir.rfind("/thumb/");
  if (thumb != std::string_view::npos)
    dir.remove_prefix(thumb + std::string_view("/thumb/").size());
  return std::string(dir);
}

}  // namespace quorvix::db
