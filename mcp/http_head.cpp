#include "mcp/http_head.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ascii.h"

namespace quorvix::mcp {

namespace {

// A field name's bytes (RFC 9110, 5.6.2).
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The library's record of one field, cookie or argument (three pointers, two sizes and the
// kind), rounded up to the alignment of its memory pool (two pointers).
constexpr std::size_t kRecordBytes = 64;

// What the answer's own head takes at most (status line, our fields and the library's date,
// length and connection fields), with room to spare for the library's own bookkeeping.
constexpr std::size_t kAnswerRoom = 2u << 10;

}  // namespace

MHD_Result collect_field(void* fields, MHD_ValueKind, const char* key, size_t key_size,
                         const char* value, size_t value_size) {
  static_cast<std::vector<HeadField>*>(fields)->push_back(
      {key, key_size, value, value ? value_size : 0});
  return MHD_YES;
}

const char* head_end(MHD_Connection* c, const char* method) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  return info ? method + info->header_size : nullptr;
}

// Between one field's end and the next field's start lie exactly two bytes where the line
// ended in CRLF, one for a bare LF, and more where a NUL cut the line (the library ends a
// field at a NUL sent inside it); the head's size as received closes the sum. A lone CR stays
// inside the value, and a blank before the colon inside the name.
bool head_is_clean(MHD_Connection* c, const char* method, const char* url, std::size_t raw_target,
                   const char* version, const std::vector<HeadField>& fields) {
  const char* start = method;
  const char* end = head_end(c, method);
  if (!end) return false;
  const auto inside = [&](const char* p) { return p >= start && p <= end; };
  if (!inside(url) || !inside(version) || url != method + std::strlen(method) + 1 ||
      version != url + raw_target + 1) {
    return false;
  }
  const char* at = version + std::strlen(version);
  for (const HeadField& f : fields) {
    if (!inside(f.key) || !inside(f.value) || f.key != at + 2 || f.key_size == 0) return false;
    for (std::size_t i = 0; i < f.key_size; ++i) {
      if (!is_token_char(f.key[i])) return false;
    }
    const char* colon = f.key + f.key_size;
    if (colon >= f.value) return false;
    for (const char* p = colon + 1; p < f.value; ++p) {
      if (*p != ' ' && *p != '\t') return false;
    }
    if (std::memchr(f.value, '\r', f.value_size)) return false;
    at = f.value + f.value_size;
  }
  return at + 4 == end;
}

bool head_fits(std::size_t memory, std::size_t head_size, std::size_t records,
               std::size_t cookie_bytes) {
  const std::size_t taken = head_size + cookie_bytes + records * kRecordBytes + kAnswerRoom;
  return head_size <= kMostHead && taken <= memory;
}

std::size_t query_arguments(std::string_view target) {
  const std::size_t query = target.find('?');
  if (query == std::string_view::npos) return 0;
  return 1 + static_cast<std::size_t>(std::ranges::count(target.substr(query), '&'));
}

std::size_t any_head_memory() { return 2 * (kMostHead / 2 * kRecordBytes + kAnswerRoom); }

bool query_fits(std::size_t memory, std::size_t arguments) {
  return arguments * kRecordBytes + kAnswerRoom <= memory / 2;
}

HeadFit head_fit(std::string_view seen, std::size_t memory) {
  // The head ends at its first empty line, whether its lines end in CRLF or LF alone; one
  // that ends in LF alone is refused once read.
  std::size_t end = std::string_view::npos;
  for (std::size_t at = seen.find('\n'); at != std::string_view::npos;
       at = seen.find('\n', at + 1)) {
    const std::size_t next = at + 1;
    if (next < seen.size() && seen[next] == '\n') {
      end = next + 1;
      break;
    }
    if (next + 1 < seen.size() && seen[next] == '\r' && seen[next + 1] == '\n') {
      end = next + 2;
      break;
    }
  }
  if (end == std::string_view::npos)
    return seen.size() > kMostHead ? HeadFit::TooLarge : HeadFit::Wait;
  if (end > kMostHead) return HeadFit::TooLarge;
  const std::string_view head = seen.substr(0, end);
  const std::size_t first_line = head.find('\n');
  const std::string_view request_line = head.substr(0, first_line);
  const std::size_t arguments = query_arguments(request_line);
  if (!query_fits(memory, arguments)) return HeadFit::Large;
  std::size_t records = static_cast<std::size_t>(std::ranges::count(head, '\n')) - 2 + arguments;
  std::size_t cookie_bytes = 0;
  for (std::size_t at = first_line + 1; at < head.size();) {
    const std::size_t line_end = std::min(head.find('\n', at), head.size());
    const std::string_view line = head.substr(at, line_end - at);
    if (line.size() > 7 && core::ascii_iequal(line.substr(0, 7), "cookie:")) {
      records += 1 + static_cast<std::size_t>(std::ranges::count(line, ';'));
      cookie_bytes += line.size() + 1;
    }
    at = line_end + 1;
  }
  return head_fits(memory, end, records, cookie_bytes) ? HeadFit::Small : HeadFit::Large;
}

// The library takes the chunk-size line, the CRLF that ended the chunk before it included,
// from the start of its buffer after the head and hands over the bytes that follow the line;
// the bytes of a chunk that come later it hands over from that start.
std::optional<std::uint64_t> declared_chunk(const char* from, const char* data) {
  if (!from || data <= from || data[-1] != '\n') return std::nullopt;
  const char* line_end = data - 1;
  if (line_end > from && line_end[-1] == '\r') --line_end;
  const char* line = line_end;
  while (line > from && line[-1] != '\n') --line;
  std::uint64_t size = 0;
  int digits = 0;
  for (const char* p = line; p < line_end; ++p, ++digits) {
    const char c = *p;
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      break;
    }
    if (size > (UINT64_MAX >> 4)) return UINT64_MAX;
    size = (size << 4) | static_cast<std::uint64_t>(value);
  }
  if (digits == 0) return std::nullopt;
  return size;
}

}  // namespace quorvix::mcp
