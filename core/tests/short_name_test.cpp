#include "core/short_name.h"

#include <gtest/gtest.h>

namespace quorvix::core {
namespace {

TEST(ShortName, CutsAtTheFirstSeparatorThatQualifies) {
  struct Case {
    std::string_view in, name, rest;
  } cases[] = {
      {"Acme: Photo Editor", "Acme", "Photo Editor"},
      {"Tide Clock: Harbour Times", "Tide Clock", "Harbour Times"},
      {"Acme - Photo Editor", "Acme", "Photo Editor"},
      {"Acme \u2013 Photo Editor", "Acme", "Photo Editor"},
      {"Acme \u2014 Photo Editor", "Acme", "Photo Editor"},
      {"Acme | Photo Editor", "Acme", "Photo Editor"},
      {"Acme\uFF1APhoto Editor", "Acme", "Photo Editor"},
      {"Acme\uFF5CPhoto Editor", "Acme", "Photo Editor"},
      // The list order decides, not the place in the name.
      {"Notes: Daily - Planner", "Notes", "Daily - Planner"},
      {"Daily - Planner: Notes", "Notes", "Daily - Planner"},
      // A head of one character does not qualify; the next separator may.
      {"A: Photo Editor", "A: Photo Editor", ""},
      {"A: Photo - Editor", "Editor", "A: Photo"},
      {" \u00A0X : Photo", "X : Photo", ""},
      // Only the first occurrence of a separator is tried.
      {"A: B: Photo", "A: B: Photo", ""},
      // Separators need their spaces.
      {"Acme-Photo", "Acme-Photo", ""},
      {"Acme:Photo", "Acme:Photo", ""},
      {"  Plain Name\u3000", "Plain Name", ""},
      {"", "", ""},
      // Two characters of any script are enough.
      {"\u00E9\u00E9: Photo", "\u00E9\u00E9", "Photo"},
      {"Acme:  ", "Acme", ""},
  };
  for (auto [in, name, rest] : cases) {
    ShortName got = short_name(in);
    EXPECT_EQ(got.name, name) << in;
    EXPECT_EQ(got.rest, rest) << in;
  }
}

TEST(ShortName, TakesAOneWordTailAsTheBrand) {
  struct Case {
    std::string_view in, name, rest;
  } cases[] = {
      {"Photo Editor Pro - Acme", "Acme", "Photo Editor Pro"},
      {"Photo Editor - 2024", "2024", "Photo Editor"},
      {"Photo Editor: Acme\u00A0Pro", "Acme\u00A0Pro", "Photo Editor"},  // only ASCII spaces count
      {"Photo Editor - Pro Tools", "Photo Editor", "Pro Tools"},
      {"Photo Editor - \u00E9clair", "Photo Editor", "\u00E9clair"},
      {"Photo Editor - _x", "Photo Editor", "_x"},
      {"Photo Editor -  ", "Photo Editor", ""},
      {"Acme - Editor", "Acme", "Editor"},  // no space in the head
  };
  for (auto [in, name, rest] : cases) {
    ShortName got = short_name(in);
    EXPECT_EQ(got.name, name) << in;
    EXPECT_EQ(got.rest, rest) << in;
  }
}

}  // namespace
}  // namespace quorvix::core
