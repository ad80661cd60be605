/*
 * Tests diff_pages, which compares a stored app page with a newly fetched one and lists what
 * changed as a name with a before and an after text. Each case starts from two equal pages and
 * alters one or both, so the expected list comes from that change alone. The cases also fix which
 * missing values count as a change and the order of the results.
 */
#include "core/page_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvix::core {

// GoogleTest finds this by the namespace of PageDiff when a comparison fails. Inside the unnamed
// namespace below, that lookup would not see it and the output would be raw bytes.
void PrintTo(const PageDiff& d, std::ostream* os) {
  *os << "{" << d.what << ", " << d.before.value_or("<none>") << ", " << d.after.value_or("<none>")
      << "}";
}

namespace {

// Fills the five parts that are compared, so that a case can change or remove any of them.
AppInfo stored_page() {
  AppInfo a;
  a.key = "1";
  a.name = "Snap";
  a.subtitle = "Edit photos";
  a.version = "1.0";
  a.description = "Best app.";
  a.screenshots = {"a", "b", "c"};
  return a;
}

using None = std::nullopt_t;
constexpr None kNone = std::nullopt;

TEST(DiffPages, EveryField) {
  struct Case {
    std::string name;
    std::function<void(AppInfo& old_page, AppInfo& new_page)> change;
    std::vector<PageDiff> diffs;
  } cases[] = {
      {"equal pages", [](AppInfo&, AppInfo&) {}, {}},
      {"fetched page lacks everything but the same subtitle",
       [](AppInfo&, AppInfo& n) {
         // An empty name, a missing version or description, or an empty screenshot list on the new
         // page is not reported as a change. The subtitle is the exception: its loss is reported,
         // as a later case shows.
         n.name = "";
         n.version.reset();
         n.description.reset();
         n.screenshots.clear();
       },
       {}},
      {"name", [](AppInfo&, AppInfo& n) { n.name = "Snap Pro"; }, {{"name", "Snap", "Snap Pro"}}},
      {"subtitle changed",
       [](AppInfo&, AppInfo& n) { n.subtitle = "Edit videos"; },
       {{"subtitle", "Edit photos", "Edit videos"}}},
      {"subtitle gone",
       [](AppInfo&, AppInfo& n) { n.subtitle.reset(); },
       {{"subtitle", "Edit photos", kNone}}},
      {"subtitle new",
       [](AppInfo& o, AppInfo&) { o.subtitle.reset(); },
       {{"subtitle", kNone, "Edit photos"}}},
      {"subtitle absent against empty",
       [](AppInfo& o, AppInfo& n) {
         // No subtitle and an empty one are different values, so this is a change.
         o.subtitle.reset();
         n.subtitle = "";
       },
       {{"subtitle", kNone, ""}}},
      {"version", [](AppInfo&, AppInfo& n) { n.version = "1.1"; }, {{"version", "1.0", "1.1"}}},
      {"first version",
       [](AppInfo& o, AppInfo&) { o.version.reset(); },
       {{"version", kNone, "1.0"}}},
      {"empty version is a version",
       [](AppInfo&, AppInfo& n) { n.version = ""; },
       {{"version", "1.0", ""}}},
      {"description",
       [](AppInfo&, AppInfo& n) { n.description = "Better app."; },
       {{"description", "Best app.", "Better app."}}},
      {"description white space at the ends only",
       [](AppInfo& o, AppInfo& n) {
         // Both descriptions are trimmed before they are compared, and the ideographic and
         // no-break spaces count as white space too.
         o.description = "Best app. ";
         n.description = "\u3000\n Best app.\u00A0";
       },
       {}},
      {"first description",
       [](AppInfo& o, AppInfo& n) {
         // Unlike a first version, whose before is absent, a first description has an empty text
         // as its before. The after text is the trimmed one.
         o.description.reset();
         n.description = " New. ";
       },
       {{"description", "", "New."}}},
      {"screenshots added",
       [](AppInfo& o, AppInfo& n) {
         o.screenshots.clear();
         n.screenshots = {"a", "b"};
       },
       {{"screenshots", "0", "2 new or moved"}}},
      {"screenshot removed and one new",
       [](AppInfo& o, AppInfo& n) {
         // Screenshots are compared place by place. Taking out b moves c, d and e forward and f is
         // new, so four places differ, although only one picture was added. The before text is the
         // old count, 5.
         o.screenshots = {"a", "b", "c", "d", "e"};
         n.screenshots = {"a", "c", "d", "e", "f"};
       },
       {{"screenshots", "5", "4 new or moved"}}},
      {"screenshots removed from the end",
       [](AppInfo&, AppInfo& n) {
         // No remaining place differs, yet the shorter list is still reported, with 0 new or
         // moved.
         n.screenshots = {"a", "b"};
       },
       {{"screenshots", "3", "0 new or moved"}}},
      {"screenshots swapped",
       [](AppInfo& o, AppInfo& n) {
         o.screenshots = {"a", "b"};
         n.screenshots = {"b", "a"};
       },
       {{"screenshots", "2", "2 new or moved"}}},
      {"name and description, name first",
       [](AppInfo&, AppInfo& n) {
         n.description = "Other.";
         n.name = "Snip";
       },
       {{"name", "Snap", "Snip"}, {"description", "Best app.", "Other."}}},
      {"all five in order",
       [](AppInfo&, AppInfo& n) {
         // Set in the reverse of the expected order, which shows that the order of the results is
         // fixed by diff_pages.
         n.screenshots = {"z"};
         n.description = "Other.";
         n.version = "2.0";
         n.subtitle = "Edit";
         n.name = "Snip";
       },
       {{"name", "Snap", "Snip"},
        {"subtitle", "Edit photos", "Edit"},
        {"version", "1.0", "2.0"},
        {"description", "Best app.", "Other."},
        {"screenshots", "3", "1 new or moved"}}},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because a change may alter either page and must not reach the next
    // case.
    AppInfo old_page = stored_page();
    AppInfo new_page = stored_page();
    c.change(old_page, new_page);
    EXPECT_EQ(diff_pages(old_page, new_page), c.diffs) << c.name;
  }
}

}  // namespace
}  // namespace quorvix::core
