#pragma once

// The server's checks of a request's head and body framing, on what libmicrohttpd left of them
// in the connection's buffer. The library reads a head in place in that buffer: it ends a line
// at its LF, whether a CR comes before it or not, and writes NULs over the line end, the colon
// and the blanks of the request line; the values it hands over point into the buffer, and so
// do the body's bytes, after their chunk's size line. microhttpd.h states none of this: it is
// how 0.9.75 reads (connection.c, get_next_header_line and process_request_body), and the
// server's tests hold the library to it.

#include <microhttpd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvix::mcp {

// One field of the head, as the library hands it over.
struct HeadField {
  const char* key;
  std::size_t key_size;
  const char* value;
  std::size_t value_size;
};

// Collects the connection's values of one kind (MHD_get_connection_values_n).
MHD_Result collect_field(void* fields, MHD_ValueKind kind, const char* key, size_t key_size,
                         const char* value, size_t value_size);

// Where the head ends in the buffer: its first byte after the blank line.
const char* head_end(MHD_Connection* c, const char* method);

// Head lines end only at CRLF, a head holds no NUL and no lone CR, and each field name is a
// token (no blank before its colon). `raw_target` is the request target's length as sent.
bool head_is_clean(MHD_Connection* c, const char* method, const char* url, std::size_t raw_target,
                   const char* version, const std::vector<HeadField>& fields);

// The most of a head that is served, in bytes; past it, 431.
inline constexpr std::size_t kMostHead = 16u << 10;

// Whether the library's records of the head leave room in `memory` (the connection's) for the
// answer's own head. Each field, cookie and query argument takes a record of its own, and the
// cookies a copy of their field besides the head's own bytes.
bool head_fits(std::size_t memory, std::size_t head_size, std::size_t records,
               std::size_t cookie_bytes);

// The connection memory in which every head up to kMostHead fits, whatever its shape: a
// record takes at least two of its bytes ("a&" of a query, "a;" of a cookie).
std::size_t any_head_memory();

// Whether the records of a query's arguments fit into `memory`. The library makes them as it
// reads the request line, beside a read buffer of half the memory that may be full, and it
// leaves a connection where they do not fit without an answer: 0.9.75's
// parse_initial_message_line queues its 431 and goes on as if the arguments were read.
bool query_fits(std::size_t memory, std::size_t arguments);
// The arguments of the target's query (of a request line), or a few more.
std::size_t query_arguments(std::string_view target);

// Where a new connection's first request goes, from the bytes it has sent so far.
enum class HeadFit {
  Wait,      // its head has not come whole
  Small,     // its records leave room in the given memory
  Large,     // only a memory of any_head_memory() holds it
  TooLarge,  // past kMostHead
};
// Counts the head's records as the library makes them, or a few more: each line after the
// request line, each argument of the target's query, each cookie of a Cookie field.
HeadFit head_fit(std::string_view seen, std::size_t memory);

// The size of the chunk whose first bytes are at `data`, read from the chunk-size line just
// before them; none where `data` continues a chunk (nothing of its framing lies between `from`,
// the body's start in the buffer, and `data`).
std::optional<std::uint64_t> declared_chunk(const char* from, const char* data);

}  // namespace quorvix::mcp
