/*
 * Rewrites small pieces of text by fixed rules: a country code to a language parameter, character
 * references to characters, bytes to and from form data, and picture addresses to a set size.
 * Entity decoding and picture templates both build on replace_all, one pass per token, so the
 * order of the passes can decide the result. Picture addresses that fit no rule come back
 * unchanged. The functions share only constant tables and one regex compiled on first use.
 */
#include "stores/text.h"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/regex.h"

namespace quorvix::stores {
namespace {

// -1 marks a character that is no hex digit, since 0 is a valid value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kLangParams = {{
    {"tr", "&lang=tr_tr"}, {"de", "&lang=de_de"}, {"at", "&lang=de_de"}, {"fr", "&lang=fr_fr"},
    {"es", "&lang=es_es"}, {"mx", "&lang=es_mx"}, {"it", "&lang=it_it"}, {"nl", "&lang=nl_nl"},
    {"jp", "&lang=ja_jp"}, {"kr", "&lang=ko_kr"}, {"cn", "&lang=zh_cn"}, {"tw", "&lang=zh_tw"},
    {"br", "&lang=pt_br"}, {"pt", "&lang=pt_pt"}, {"ru", "&lang=ru_ru"}, {"se", "&lang=sv_se"},
    {"no", "&lang=nb_no"}, {"dk", "&lang=da_dk"}, {"fi", "&lang=fi_fi"}, {"pl", "&lang=pl_pl"},
    {"id", "&lang=id_id"}, {"th", "&lang=th_th"}, {"vn", "&lang=vi_vn"}, {"gr", "&lang=el_gr"},
    {"cz", "&lang=cs_cz"}, {"hu", "&lang=hu_hu"}, {"ro", "&lang=ro_ro"}, {"ua", "&lang=uk_ua"},
}};

// In the order of replacement; "&amp;" must come last.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntities = {{
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&#34;", "\""},
    {"&apos;", "'"},
    {"&nbsp;", " "},
    {"&amp;", "&"},
}};

// Walks the text once and doesn't look again at what it inserted. `from` must not be empty: find
// would match at the same place for ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  // A match leaves start at 1 or more, so 0 means nothing was found and the text can stay.
  if (start == 0) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// The size suffix of a finished picture address, such as "/100x100bb.webp".
const core::Regex& size_suffix() {
  static const core::Regex regex =
      core::Regex::compile(R"(/\d+x\d+(bb|w)?(-\d+)?\.(jpg|png|webp)$)",
                           {.unicode = true, .dollar_end_only = true})
          .value();
  return regex;
}

std::string picture_url(std::string_view picture, std::string_view width, std::string_view height) {
  std::string out(picture);
  if (out.find("{w}x{h}") != std::string::npos) {
    replace_all(out, "{w}", width);
    replace_all(out, "{h}", height);
    replace_all(out, "{c}", "bb");
    replace_all(out, "{f}", "jpg");
    return out;
  }
  auto found = size_suffix().find(out);
  // A failed search and a search without a match are treated alike: the address is returned as it
  // came.
  if (!found || !*found) return out;
  std::string suffix = fmt::format("/{}x{}bb.jpg", width, height);
  // The old letters, quality and format go too: at 256 by 256, "/392x696w-75.png" becomes
  // "/256x256bb.jpg".
  out.replace((*found)->begin, (*found)->end - (*found)->begin, suffix);
  return out;
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view lang_param(std::string_view country) {
  for (const auto& [code, param] : kLangParams) {
    if (code == country) return param;
  }
  return {};
}

std::string decode_entities(std::string_view text) {
  std::string out(text);
  for (const auto& [from, to] : kEntities) replace_all(out, from, to);
  return out;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a negative char would give a negative index into kHex. The byte 0xC3 splits
  // into 12 and 3, so it is written "%C3".
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string icon_url(std::string_view picture) { return picture_url(picture, "256", "256"); }

std::string screenshot_url(std::string_view picture) { return picture_url(picture, "600", "1300"); }

std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%4a" gives 4 * 16 + 10 = 74, which is "J". The byte goes straight to the output, so "%2B"
      // becomes "+" and not a space.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quorvix::stores
