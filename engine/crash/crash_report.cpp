/*
 * Builds, stores, reads back and removes the crash report. Each text is decoded to code points,
 * loses quoted passages and long digit runs, is masked word by word and is then cut, so the limits
 * count characters and not bytes. A stored report goes through the same steps again before it is
 * sent, as the file may hold anything by then. Removal goes by the file's content, so the caller
 * hands back the text it read.
 */
#include "engine/crash/crash_report.h"

#include <sys/utsname.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/unicode.h"
#include "engine/server/client.h"

namespace quorvix::engine {

namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(core::next_code_point(text, pos));
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) core::append_utf8(out, cp);
  return out;
}

using core::is_white_space;

// While awaited holds a closing mark, everything up to that mark is dropped and one ellipsis
// stands for it: open "my notes" 1234567 becomes open "…" 12345. A quote that is never closed
// drops the rest of the text.
std::u32string quote_and_digit_pass(std::u32string_view text) {
  std::u32string out;
  char32_t awaited = 0;
  int digits = 0;
  for (char32_t c : text) {
    if (awaited) {
      if (c == awaited) {
        out.push_back(U'\u2026');
        out.push_back(c);
        awaited = 0;
      }
      continue;
    }
    if (c >= U'0' && c <= U'9') {
      if (++digits <= 5) out.push_back(c);
      continue;
    }
    digits = 0;
    out.push_back(c);
    if (c == U'"') awaited = U'"';
    if (c == U'\u201C') awaited = U'\u201D';
    if (c == U'`') awaited = U'`';
  }
  return out;
}

std::string cut(std::string_view text, std::size_t chars) {
  std::u32string points = decode(text);
  if (points.size() > chars) points.resize(chars);
  return encode(points);
}

// A failed uname, or a release that starts with neither a digit nor a dot, gives an empty text.
std::string read_os_version() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  // Only the dotted number at the front, such as "6.1.0" of "6.1.0-18-amd64".
  std::string out;
  for (const char* c = name.release; *c && out.size() < 40; ++c) {
    if ((*c < '0' || *c > '9') && *c != '.') break;
    out.push_back(*c);
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out;
}

// An empty file gives an empty text, not none.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A version text as this program writes it, such as "0.1.12".
bool version_like(std::string_view text) {
  // This text comes from the stored file and is sent without a scrub, so its length and characters
  // are limited here.
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// A missing member or one of another type counts as empty; get would throw on a number.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string scrub_word(std::string_view piece) {
  std::u32string points = decode(piece);
  std::u32string tail;
  // The caller splits after every white space, so a piece ends in at most one. It is set aside and
  // put back, which keeps the spacing of the text.
  if (!points.empty() && is_white_space(points.back())) {
    tail.push_back(points.back());
    points.pop_back();
  }
  std::string word = encode(points);
  std::string trailing = encode(tail);
  if (word.find("/Users/") != std::string::npos || word.find("\\Users\\") != std::string::npos ||
      word.find("/home/") != std::string::npos) {
    // Only the part after the last separator stays: "/home/u/app/log.txt" becomes "…/log.txt".
    auto last = word.find_last_of("/\\");
    return "…/" + word.substr(last + 1) + trailing;
  }
  if (word.find('@') != std::string::npos && word.find('.') != std::string::npos) {
    return "…" + trailing;
  }
  return std::string(piece);
}

std::string scrub_crash_text(std::string_view text) {
  // Runs before the split into words, because a quoted passage may span several of them.
  std::u32string first = quote_and_digit_pass(decode(text));
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (!is_white_space(first[i])) continue;
    out += scrub_word(encode(std::u32string_view(first).substr(start, i + 1 - start)));
    start = i + 1;
  }
  // The last word has no white space after it, so the loop has not added it.
  if (start < first.size()) out += scrub_word(encode(std::u32string_view(first).substr(start)));
  return out;
}

const std::string& os_version() {
  static const std::string version = read_os_version();
  return version;
}

// Scrubbed before the cut: a cut through an address could take away its dot, and scrub_word would
// no longer know it.
nlohmann::json crash_report(std::string_view message, std::string_view stack) {
  return {
      {"appVersion", kClientVersion},
      {"message", cut(scrub_crash_text(message), kCrashMessageChars)},
      {"os", "linux " + os_version()},
      {"stack", cut(scrub_crash_text(stack), kCrashStackChars)},
  };
}

void write_crash_report(const std::filesystem::path& data_dir, std::string_view message,
                        std::string_view stack) {
  std::string text =
      crash_report(message, stack).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::ofstream out(data_dir / kCrashFile, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::optional<std::string> read_crash_file(const std::filesystem::path& data_dir) {
  return read_text_file(data_dir / kCrashFile);
}

// An object without the expected members still gives a report, with empty texts.
std::optional<nlohmann::json> crash_report_to_send(const nlohmann::json& stored) {
  if (!stored.is_object()) return std::nullopt;
  nlohmann::json report =
      crash_report(text_member(stored, "message"), text_member(stored, "stack"));
  // The version that crashed, when the report names one; a report survives an update.
  if (std::string version = text_member(stored, "appVersion"); version_like(version)) {
    report["appVersion"] = std::move(version);
  }
  return report;
}

void remove_crash_file(const std::filesystem::path& data_dir, std::string_view read_text) {
  const std::filesystem::path file = data_dir / kCrashFile;
  std::filesystem::path aside = file;
  aside += ".answered";
  std::error_code ec;
  // Moved aside first, so that a report written from now on lands in a new file.
  std::filesystem::rename(file, aside, ec);
  if (ec) return;
  std::optional<std::string> held = read_text_file(aside);
  // If a newer report already has the name, the one set aside is dropped, since renaming it back
  // would replace the newer one.
  if (!held || *held == read_text || std::filesystem::exists(file, ec)) {
    std::filesystem::remove(aside, ec);
    return;
  }
  // A report written after ours was read: it stays the pending one.
  std::filesystem::rename(aside, file, ec);
}

}  // namespace quorvix::engine
