/*
 * Previews a keyword file and imports it into a product. Both paths parse the text in the same
 * way, so they work from the same rows, but the preview only reads. The import groups rows by
 * their country list, then stores countries, keywords, notes and tags, and queues searches once
 * all of that has succeeded. Keywords and tags are matched by norm throughout, so spellings that
 * share a norm meet in one entry.
 */
#include "engine/research/import.h"
#include "core/try.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "db/library/tags.h"
#include "db/views/keyword_table.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::research {

namespace {

constexpr std::string_view kImportedBy = "import";

ImportPreview preview_of(ImportFile file) {
  // The values are matched to fields by position, and swapped counts could still compile, so this
  // order has to follow that of ImportPreview.
  return ImportPreview{std::move(file.header),
                       file.columns,
                       std::move(file.sample),
                       file.rows,
                       file.good,
                       file.repeated,
                       file.keywords,
                       std::move(file.countries),
                       std::move(file.bad)};
}

std::expected<ImportFile, ApiError> parse_for(std::string_view text,
                                              const std::optional<Columns>& columns,
                                              std::string_view default_country) {
  // The default country is checked before the text is read, so an unknown one fails the call
  // whatever countries the file names.
  QUORVIX_TRY_LET(country, import_country(default_country));
  return parse_import_file(text, columns, country);
}

// The tracked id of each keyword of the table, by normal form.
std::map<std::string, std::int64_t> tracked_by_norm(const db::KeywordTable& table) {
  std::map<std::string, std::int64_t> out;
  // Should two rows share a norm, emplace keeps the id of the first.
  for (const db::KeywordRow& row : table.rows) out.emplace(core::keyword_norm(row.text), row.id);
  return out;
}

// The product's tags by the normal form of their names; the first of a form wins.
db::DbResult<std::map<std::string, std::int64_t>> tags_by_norm(db::Db& db,
                                                               std::int64_t product_id) {
  auto reader = db.read_connection();
  QUORVIX_TRY_LET(tags, db::product_tags_in(*reader, product_id));
  std::map<std::string, std::int64_t> out;
  for (const db::Tag& tag : tags) out.emplace(core::keyword_norm(tag.name), tag.id);
  return out;
}

}  // namespace

std::expected<std::string, ApiError> import_country(std::string_view code) {
  const core::Country* found = core::country(code);
  if (!found) {
    return std::unexpected(
        ApiError::with_message(ApiErrorKind::ValidationFailed,
                               fmt::format("There is no store for \u201C{}\u201D.", code)));
  }
  // Answers the code as the country table writes it, not the caller's text.
  return found->code;
}

std::expected<ImportPreview, ApiError> preview_import(Engine& engine,
                                                      std::optional<std::int64_t> product_id,
                                                      std::string_view text,
                                                      const std::optional<Columns>& columns,
                                                      std::string_view default_country,
                                                      core::Platform platform) {
  QUORVIX_TRY_LET(file, parse_for(text, columns, default_country));
  // Without a product there is nothing to compare with, and the counts describe the file alone.
  if (!product_id) return preview_of(std::move(file));

  QUORVIX_TRY_LET(table, from_db(db::shared_keyword_table(*engine.db, *product_id, std::nullopt,
                                                          platform, engine.clock())));
  // Keyed by norm and country together, as a keyword can be tracked in one country and not in
  // another.
  std::set<std::pair<std::string, std::string>> tracked;
  for (const db::KeywordRow& row : table->rows) {
    tracked.emplace(core::keyword_norm(row.text), row.country);
  }
  std::int64_t known = 0;
  for (const ImportRow& entry : file.entries) {
    const std::string norm = core::keyword_norm(entry.keyword);
    // A row is known only when it is tracked in all its countries. One for us and de with only us
    // tracked still counts as good, because importing it adds something.
    known += std::ranges::all_of(entry.countries, [&](const std::string& country) {
      return tracked.contains({norm, country});
    });
  }
  // Known rows move from one count to the other and the sum stays the same: 10 good and 2 repeated
  // with 3 known become 7 and 5.
  file.good -= known;
  file.repeated += known;
  return preview_of(std::move(file));
}

// Failures are reported inside the result instead of replacing it, so the caller also learns how
// many keywords were added before the error.
ImportApplied apply_import(Engine& engine, std::int64_t product_id, std::string_view text,
                           const std::optional<Columns>& columns, std::string_view default_country,
                           core::Platform platform) {
  ImportApplied applied;
  auto file = parse_for(text, columns, default_country);
  if (!file) {
    applied.error = std::move(file.error());
    return applied;
  }
  db::Db& db = *engine.db;
  const std::int64_t now = engine.clock();

  // The key is the whole country list, compared element by element, so the same countries in
  // another order form another group. The pointers lead into file->entries, which must not change
  // until the writing is done.
  std::map<std::vector<std::string>, std::vector<const ImportRow*>> groups;
  for (const ImportRow& entry : file->entries) groups[entry.countries].push_back(&entry);

  std::vector<std::int64_t> query_ids;
  // Each step commits on its own.
  auto write = [&]() -> db::DbResult<void> {
    // A file without usable rows writes nothing and still counts as a success.
    if (groups.empty()) return {};
    std::vector<std::string> countries;
    for (const auto& group : groups) {
      // A country can occur more than once here: the groups us and us, de give us, us, de.
      countries.insert(countries.end(), group.first.begin(), group.first.end());
    }
    if (auto added = db::add_product_countries(db, product_id, countries); !added) {
      return std::unexpected(std::move(added.error()));
    }

    // Collected over all groups before a tag is written, so each tag text is handled once with all
    // its keywords.
    std::map<std::string, std::vector<std::int64_t>> tagged;  // tag text as written: tracked ids
    for (const auto& [codes, entries] : groups) {
      for (std::size_t start = 0; start < entries.size(); start += kImportChunk) {
        // The last chunk may be shorter: with a chunk size of 100, 250 entries would go as 100,
        // 100 and 50.
        const std::size_t end = std::min(entries.size(), start + kImportChunk);
        std::vector<std::string> texts;
        texts.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) texts.push_back(entries[i]->keyword);
        QUORVIX_TRY_LET(added, db::add_tracked_keywords(db, product_id, texts, codes, platform,
                                                        kImportedBy, now));
        // Counted after each chunk, so a failure in the third still reports the keywords of the
        // first two.
        applied.added += static_cast<std::int64_t>(added.tracked.size());
        query_ids.insert(query_ids.end(), added.queries.begin(), added.queries.end());
      }

      // The group's keywords were all added with the same codes, so the table of the first code is
      // enough to find their ids. This needs a list with at least one code. Reading the table
      // instead of the ids just added also reaches keywords that were tracked before, which then
      // get the file's tags and notes.
      QUORVIX_TRY_LET(table, db::keyword_table(db, product_id, codes.front(), platform, now));
      const auto ids = tracked_by_norm(table);
      for (const ImportRow* entry : entries) {
        auto found = ids.find(core::keyword_norm(entry->keyword));
        if (found == ids.end()) continue;
        for (const std::string& tag : entry->tags) tagged[tag].push_back(found->second);
        // An empty note in the file leaves a note already stored as it is.
        if (entry->note.empty()) continue;
        QUORVIX_TRY(db::set_keyword_note(db, found->second, entry->note, kImportedBy, now));
      }
    }

    if (tagged.empty()) return {};
    // Read once: the list counts every tag's keywords, which is slow on a large product.
    QUORVIX_TRY_LET(known, tags_by_norm(db, product_id));
    for (const auto& [text, ids] : tagged) {
      const std::string norm = core::keyword_norm(text);
      auto tag = known.find(norm);
      if (tag == known.end()) {
        QUORVIX_TRY_LET(made, db::add_tag(db, product_id, text));
        // The new tag joins the map at once, so a later text with the same norm uses it instead of
        // adding a second tag.
        tag = known.emplace(norm, made).first;
      }
      if (auto set = db::set_keyword_tag(db, tag->second, ids, true); !set) {
        return std::unexpected(std::move(set.error()));
      }
    }
    return {};
  }();
  // The first failure ends the import: what it wrote stays, but it queues nothing.
  if (!write) {
    applied.error = user_error_text(std::move(write.error()));
    return applied;
  }
  const auto jobs = import_search_jobs(query_ids);
  // If queueing fails, the error is set but the stored keywords and their count remain.
  if (auto queued = queue_jobs(engine, jobs, RunKind::Manual); !queued) {
    applied.error = std::move(queued.error());
  }
  return applied;
}

// Makes one job per id in the order given; repeated ids are not merged here.
std::vector<db::NewJob> import_search_jobs(std::span<const std::int64_t> query_ids) {
  std::vector<db::NewJob> jobs;
  jobs.reserve(query_ids.size());
  for (std::int64_t id : query_ids) jobs.push_back(search_job(id, 1));
  return jobs;
}

}  // namespace quorvix::engine::research
