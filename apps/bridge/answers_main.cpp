// quorvix-answers: records the engine's answers to the page's requests for its shape check.
//   quorvix-answers --out FOLDER
// Writes one JSON file per recorded request into FOLDER (ui/recorded in the source tree).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "apps/bridge/answer_recorder.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--out") {
    std::fputs("usage: quorvix-answers --out FOLDER\n", stderr);
    return 2;
  }
  // The engine's notes on what it did would only hide the one line that matters here.
  spdlog::set_level(spdlog::level::warn);
  const std::string failed = quorvix::bridge::record_answers(argv[2]);
  if (!failed.empty()) {
    fmt::print(stderr, "quorvix-answers: {}\n", failed);
    return 1;
  }
  return 0;
}
