/*
 * Compares the stored and the fetched page field by field and appends an entry for each real
 * difference, in a fixed order. Most fields pass through add_if_changed, while screenshots are
 * summarised as counts.
 */
#include "core/page_diff.h"

#include "core/unicode.h"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace quorvix::core {

namespace {

std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

void add_if_changed(std::vector<PageDiff>& out, std::string_view what,
                    std::optional<std::string> before, std::optional<std::string> after) {
  if (before != after) out.push_back({std::string(what), std::move(before), std::move(after)});
}

}  // namespace

std::vector<PageDiff> diff_pages(const AppInfo& old_page, const AppInfo& new_page) {
  std::vector<PageDiff> out;
  if (!new_page.name.empty()) add_if_changed(out, "name", old_page.name, new_page.name);
  // Unlike its neighbours this has no guard, so a subtitle that disappears is reported, with no
  // after value.
  add_if_changed(out, "subtitle", old_page.subtitle, new_page.subtitle);
  if (new_page.version) add_if_changed(out, "version", old_page.version, new_page.version);

  // Only leading and trailing white space changed is no change.
  const std::string_view new_description = text_or_empty(new_page.description);
  if (!new_description.empty()) {
    // An absent old description is compared, and reported, as an empty text.
    add_if_changed(out, "description",
                   std::string(trim_white_space(text_or_empty(old_page.description))),
                   std::string(trim_white_space(new_description)));
  }

  const auto& before = old_page.screenshots;
  const auto& after = new_page.screenshots;
  if (!after.empty() && before != after) {
    // Counting goes by position: [a, b] becoming [x, a, b] gives 3, and [a, b] becoming [a] gives
    // "0 new or moved" beside a before of "2".
    size_t moved = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      if (i >= before.size() || before[i] != after[i]) ++moved;
    }
    out.push_back(
        {"screenshots", std::to_string(before.size()), fmt::format("{} new or moved", moved)});
  }
  return out;
}

}  // namespace quorvix::core
