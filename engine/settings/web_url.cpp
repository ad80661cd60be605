/*
 * Turns an absolute URL into a WebUrl and writes one back as text. parse_web_url peels the input
 * from both ends: the scheme comes off the front, then the fragment and query come off the back,
 * and what is left splits into authority and path. The scheme is looked up early because being in
 * the special table changes how slashes, hosts, queries and empty paths are read later. Host text
 * goes through parse_host, which picks between IPv6, opaque, IPv4 and domain forms. Helpers report
 * bad input with an empty optional or false, and the parser then gives up on the whole URL. Parts
 * are stored already encoded, so text() joins them without escaping anything.
 */
#include "engine/settings/web_url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <memory>

#include <fmt/format.h>

namespace quorvix::engine {

namespace {

// A scheme whose URLs get the stricter rules: a host is read as a domain or IP address, and a
// backslash counts as a slash.
struct SpecialScheme {
  std::string_view scheme;
  int port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecial = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Null means the scheme is not special. Otherwise the pointer is into the constant table, so it
// stays valid for the whole run. The comparison is exact, so the scheme must already be in lower
// case.
const SpecialScheme* special(std::string_view scheme) {
  auto it = std::ranges::find(kSpecial, scheme, &SpecialScheme::scheme);
  return it == kSpecial.end() ? nullptr : &*it;
}

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The character must have passed hex() first; anything else falls into the last branch and gives a
// meaningless number.
int hex_value(char c) {
  return digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Taken as unsigned so that the bytes of multi-byte UTF-8 characters count as above 0x7E and are
  // encoded in every set, whether or not plain char is signed.
  if (c < 0x20 || c > 0x7E) return true;
  auto among = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return among(" \"<>`");
    case EncodeSet::Query:
      return among(" \"#<>");
    case EncodeSet::SpecialQuery:
      return among(" \"#<>'");
    case EncodeSet::Path:
      return among(" \"#<>?^`{}");
    case EncodeSet::Userinfo:
      return among(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". No set holds "%", so escapes already in
// the text stay as they are and encoding a result a second time changes nothing.
std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

bool forbidden_host(char c) {
  // The length is given because the list starts with a NUL; without it the view would end at once
  // and nothing would be forbidden.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}
// Applied to the domain after percent-decoding, so a "%" found here is one that survived decoding:
// "%2541" decodes to "%41" and is refused.
bool forbidden_domain(char c) {
  auto u = static_cast<unsigned char>(c);
  return forbidden_host(c) || u < 0x20 || c == '%' || u == 0x7F;
}

// One IPv4 part: decimal, "0x" hexadecimal or "0" octal; none when it is none of them.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  int base = 10;
  // The prefix decides the base: "0x1F" is 31, "010" is 8, and a lone "0" stays decimal because it
  // has no second character.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    base = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    base = 8;
  }
  // Reached with nothing left only after a bare "0x", which counts as zero; ipv4() turns away
  // parts that were empty from the start.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = base == 16 ? (hex(c) ? hex_value(c) : -1) : (digit(c) ? c - '0' : -1);
    // Catches digits too high for the base as well, so "08" is no number at all instead of falling
    // back to decimal.
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // stays too large without wrapping
  }
  return value;
}

// There is at least one part, even for empty text, so callers may use back() unchecked. Separators
// side by side give empty parts: "a..b" is "a", "", "b". The parts are views into the text and
// must not outlive it.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Decides whether a domain must be an IPv4 address, by its last label alone. One trailing dot is
// passed over, so "1.2.3.4." counts. "09" counts too, although ipv4() then refuses it.
bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::ranges::all_of(last.substr(2), hex);
  }
  return false;
}

std::optional<std::string> ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  // One trailing dot is allowed; an empty part anywhere else fails in the loop below.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

using Ipv6Pieces = std::array<std::uint16_t, 8>;

// An IPv4 address written in the last two pieces ("::ffff:1.2.3.4"), read from `i` onwards into
// `pieces` from `index`; false when it is not one.
bool embedded_ipv4(std::string_view in, std::size_t i, int index, Ipv6Pieces& pieces) {
  auto at = [&](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
  // The address takes two pieces, so it can start at piece 6 at the latest.
  if (index > 6) return false;
  int seen = 0;
  while (i < in.size()) {
    int part = -1;
    if (seen > 0) {
      if (in[i] == '.' && seen < 4) {
        ++i;
      } else {
        return false;
      }
    }
    if (!digit(at(i))) return false;
    while (digit(at(i))) {
      int d = in[i] - '0';
      if (part == -1) {
        part = d;
      } else if (part == 0) {
        // A second digit after a zero: "01" is refused here, so no part can be mistaken for octal.
        return false;
      } else {
        part = part * 10 + d;
      }
      if (part > 255) return false;
      ++i;
    }
    // Two parts share a piece, the first ending up in the high byte: "1.2" gives 1, then 1 * 0x100
    // + 2 = 0x0102. The index moves on after the second and fourth part.
    pieces[static_cast<std::size_t>(index)] =
        static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(index)] * 0x100 + part);
    ++seen;
    if (seen == 2 || seen == 4) ++index;
  }
  return seen == 4;
}

// Moves the pieces after a "::" to the end, leaving the zeros of the compressed run before them.
void expand_compressed(Ipv6Pieces& pieces, int compress, int index) {
  // The number of pieces read after the "::". For "1::2" compress is 2 and index is 3, so one swap
  // moves the 2 from piece 2 to piece 7. Going from the back keeps the order of the moved pieces.
  int swaps = index - compress;
  index = 7;
  while (index != 0 && swaps > 0) {
    std::swap(pieces[static_cast<std::size_t>(index)],
              pieces[static_cast<std::size_t>(compress + swaps - 1)]);
    --index;
    --swaps;
  }
}

// The eight pieces of an IPv6 address by the URL standard's IPv6 parser.
std::optional<Ipv6Pieces> ipv6_pieces(std::string_view in) {
  Ipv6Pieces pieces{};
  int index = 0;
  int compress = -1;
  std::size_t i = 0;
  // Reading past the end gives NUL, which is neither a hex digit nor a separator, so the checks
  // below need no bounds test of their own.
  auto at = [&](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    // The "::" stands for at least one zero piece, so the index steps over one; compress marks the
    // place after it, where the rest is to be spread from.
    compress = ++index;
  }
  while (i < in.size()) {
    if (index == 8) return std::nullopt;
    if (in[i] == ':') {
      // A second "::" would leave it open how many zeros each one stands for.
      if (compress != -1) return std::nullopt;
      ++i;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && hex(at(i))) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[i]));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal are really the first decimal part, so reading starts
      // again from where they began.
      if (!embedded_ipv4(in, i - static_cast<std::size_t>(length), index, pieces)) {
        return std::nullopt;
      }
      index += 2;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single colon at the end has no piece after it: "1:" fails here, while "1::" goes on to
      // the branch for the second colon.
      if (i >= in.size()) return std::nullopt;
    } else if (i < in.size()) {
      return std::nullopt;
    }
    pieces[static_cast<std::size_t>(index++)] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    expand_compressed(pieces, compress, index);
  } else if (index != 8) {
    return std::nullopt;
  }
  return pieces;
}

// The address in brackets, with the first longest run of two or more zero pieces as "::".
std::string ipv6_text(const Ipv6Pieces& pieces) {
  // Starting at length 1 keeps a lone zero piece written out, and the strict comparison below
  // keeps the first of two equally long runs.
  int best = -1, best_length = 1;
  for (int k = 0; k < 8;) {
    int run = 0;
    while (k + run < 8 && pieces[static_cast<std::size_t>(k + run)] == 0) ++run;
    if (run > best_length) {
      best = k;
      best_length = run;
    }
    k += std::max(run, 1);
  }
  std::string out = "[";
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      // A run further in needs one colon only, because the piece before it has already written its
      // own: "1:" and ":" make "1::".
      out += k == 0 ? "::" : ":";
      k += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[static_cast<std::size_t>(k)]);
    if (k != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> ipv6(std::string_view in) {
  auto pieces = ipv6_pieces(in);
  if (!pieces) return std::nullopt;
  return ipv6_text(*pieces);
}

// A domain to ASCII by UTS 46 (the standard's "domain to ASCII", not strict).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Lowered before the look for "xn--", so that "XN--" labels are checked as well.
  std::string lowered = domain;
  std::ranges::transform(lowered, lowered.begin(), lower);
  // Plain ASCII with no "xn--" label needs only the lowering, so ICU is not opened for it.
  if (std::ranges::all_of(lowered, [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
      lowered.find("xn--") == std::string::npos) {
    return lowered;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                      &status),
      uidna_close);
  if (U_FAILURE(status)) return std::nullopt;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  // If the result does not fit, ICU sets a failing status and the domain is refused, not cut
  // short.
  std::string out(domain.size() * 4 + 64, '\0');
  int32_t length =
      uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                             out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // Length and hyphen rules are not the standard's; every other error is.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Faults in the domain itself come back in info.errors while the status still reads as success,
  // so both have to be looked at.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool is_special) {
  if (input.starts_with('[')) {
    // Brackets mean IPv6 for every scheme, and the text between them is never tried as a domain.
    if (!input.ends_with(']')) return std::nullopt;
    return ipv6(input.substr(1, input.size() - 2));
  }
  if (!is_special) {
    if (std::ranges::any_of(input, forbidden_host)) return std::nullopt;
    // An opaque host is neither decoded nor lowered; its case and its escapes are kept.
    return encode(input, EncodeSet::C0Control);
  }
  // Decoding comes before the check for forbidden characters, so "a%2Fb" is seen as "a/b" and
  // refused.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  if (std::ranges::any_of(*ascii, forbidden_domain)) return std::nullopt;
  if (ends_in_number(*ascii)) return ipv4(*ascii);
  return ascii;
}

// Dots may be written as escapes. This works on encoded segments because encode() leaves "%2e"
// alone.
bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  if (s.size() < 2) return false;
  std::string l(s);
  std::ranges::transform(l, l.begin(), lower);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path after the authority; its leading slash, when it has one, starts it.
std::vector<std::string> parse_path(std::string_view input, bool is_special) {
  std::vector<std::string> segments;
  if (input.empty()) {
    // A special URL has at least the path "/", written as one empty segment; for other schemes an
    // empty path stays empty.
    if (is_special) segments.emplace_back();
    return segments;
  }
  if (input[0] == '/' || (is_special && input[0] == '\\')) input.remove_prefix(1);
  std::string text(input);
  if (is_special) std::ranges::replace(text, '\\', '/');
  auto parts = split(text, '/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string segment = encode(parts[i], EncodeSet::Path);
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves a trailing slash: "/a/b/.." drops "b", adds an empty
      // segment and is written "/a/". At the root there is nothing to drop, and ".." is ignored.
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(std::move(segment));
    }
  }
  return segments;
}

}  // namespace

bool WebUrl::cannot_have_credentials() const { return !host || host->empty() || scheme == "file"; }

std::string WebUrl::text() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  }
  if (opaque_path) {
    out += opaque;
  } else {
    // Without a host, a path starting with an empty segment would be written "//" and read back as
    // an authority. "foo:/a/..//b" has the segments "" and "b", so it is written "foo:/.//b",
    // which parses to the same segments.
    if (!host && segments.size() > 1 && segments[0].empty()) out += "/.";
    for (const auto& segment : segments) out += "/" + segment;
  }
  // Tests for presence, not for text, so a URL that ended in a bare "?" keeps it; the fragment
  // does the same.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

namespace {

// Leading and trailing C0 controls and spaces go, and every tab and line break.
std::string strip_controls(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

// The scheme in lower case, and the text after its colon; nothing when there is no scheme.
std::optional<std::string_view> read_scheme(std::string_view in, WebUrl& url) {
  if (in.empty() || !alpha(in[0])) return std::nullopt;
  std::size_t colon = 0;
  while (colon < in.size() && (alpha(in[colon]) || digit(in[colon]) || in[colon] == '+' ||
                               in[colon] == '-' || in[colon] == '.')) {
    ++colon;
  }
  if (colon == in.size() || in[colon] != ':') return std::nullopt;
  // The scheme is stored only once its colon is found. The returned view points into the caller's
  // text, which must stay alive while it is used.
  url.scheme = std::string(in.substr(0, colon));
  std::ranges::transform(url.scheme, url.scheme.begin(), lower);
  return in.substr(colon + 1);
}

// The fragment and the query come off the end first.
void take_fragment_and_query(std::string_view& rest, bool is_special, WebUrl& url) {
  // The fragment goes first because a "?" after the "#" belongs to it: "x#a?b" has the fragment
  // "a?b" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query =
        encode(rest.substr(question + 1), is_special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, question);
  }
}

// The port, left out when it is the scheme's default; false when it is not a port.
bool read_port(std::string_view port_text, const SpecialScheme* sp, WebUrl& url) {
  // "host:" with nothing after the colon is accepted and means no port.
  if (port_text.empty()) return true;
  if (!std::ranges::all_of(port_text, digit)) return false;
  std::string_view digits = port_text;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  unsigned value = 0;
  // Leading zeros are gone by now, so "00080" is still 80, and more than five digits must be over
  // 65535.
  if (digits.size() > 5 ||
      std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{} ||
      value > 65535) {
    return false;
  }
  if (!sp || sp->port != static_cast<int>(value)) url.port = static_cast<std::uint16_t>(value);
  return true;
}

// User name, password, host and port of a URL that is not a file URL.
bool read_authority(std::string_view authority, const SpecialScheme* sp, WebUrl& url) {
  const bool is_special = sp != nullptr;
  // The last "@" ends the user information; earlier ones are part of it and get encoded, so
  // "a@b@host" has the user name "a%40b".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    if (authority.empty()) return false;
    // The first colon parts name and password; later ones belong to the password. With no colon
    // the whole text is the name.
    auto split_at = userinfo.find(':');
    url.username = encode(userinfo.substr(0, split_at), EncodeSet::Userinfo);
    if (split_at != std::string_view::npos) {
      url.password = encode(userinfo.substr(split_at + 1), EncodeSet::Userinfo);
    }
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  std::size_t host_end = 0;
  bool in_brackets = false;
  for (; host_end < authority.size(); ++host_end) {
    char c = authority[host_end];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    // Colons inside brackets belong to an IPv6 address, so "[::1]:80" is cut at the colon after
    // the bracket.
    if (c == ':' && !in_brackets) break;
  }
  if (host_end < authority.size()) {
    host_text = authority.substr(0, host_end);
    port_text = authority.substr(host_end + 1);
    if (host_text.empty()) return false;
  }
  if (host_text.empty()) {
    if (is_special) return false;
    url.host = "";
  } else {
    auto host = parse_host(host_text, is_special);
    if (!host) return false;
    url.host = std::move(*host);
  }
  return read_port(port_text, sp, url);
}

// A file URL's host: empty for none and for "localhost".
bool read_file_host(std::string_view authority, WebUrl& url) {
  // The whole authority is taken as the host, so a port or user name makes it fail on the
  // forbidden ":" or "@".
  auto host = authority.empty() ? std::optional<std::string>("") : parse_host(authority, true);
  if (!host) return false;
  url.host = *host == "localhost" ? "" : *host;
  return true;
}

}  // namespace

std::optional<WebUrl> parse_web_url(std::string_view raw) {
  // The views used from here on point into this string, so it has to live until the parse ends.
  const std::string text = strip_controls(raw);
  WebUrl url;
  auto after_scheme = read_scheme(text, url);
  if (!after_scheme) return std::nullopt;
  std::string_view rest = *after_scheme;
  const SpecialScheme* sp = special(url.scheme);
  const bool is_special = sp != nullptr;
  take_fragment_and_query(rest, is_special, url);
  auto slash = [&](char c) { return c == '/' || (is_special && c == '\\'); };

  bool has_authority = false;
  if (url.scheme == "file") {
    if (rest.size() >= 2 && slash(rest[0]) && slash(rest[1])) {
      rest.remove_prefix(2);
      has_authority = true;
    } else {
      url.host = "";
    }
  } else if (is_special) {
    while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    has_authority = true;
  } else if (!rest.starts_with('/')) {
    // With no slash after the scheme the rest is one piece of text, as in "mailto:x"; it is not
    // split and dots in it mean nothing.
    url.opaque_path = true;
    url.opaque = encode(rest, EncodeSet::C0Control);
    return url;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // Both readers want the authority without its slashes; the slash that ended it stays in rest
    // and starts the path.
    bool read =
        url.scheme == "file" ? read_file_host(authority, url) : read_authority(authority, sp, url);
    if (!read) return std::nullopt;
  }
  url.segments = parse_path(rest, is_special);
  return url;
}

std::string userinfo_encode(std::string_view text) {
  // "%" too: the text is taken as it is, and a reader decodes "%41" to "A".
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else {
      // Going one byte at a time is enough, as encode() treats bytes independently of their
      // neighbours.
      out += encode(std::string_view(&c, 1), EncodeSet::Userinfo);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it is. Decoding is
    // done once: "%2541" gives "%41", because the new "%" is not looked at again.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quorvix::engine
