/*
 * Turns an AppInfo record into JSON text and back. Both directions use kFields, a table of keys
 * and member pointers, and choose what to do by the type of the member. Writing checks the UTF-8
 * of each field and then appends it. Reading lets the nlohmann SAX parser call RecordReader, which
 * keeps a stack with one frame per open object or array and fills the record as the values arrive.
 * The first fault is kept with its line and column and stops the parse, and both public functions
 * return exceptions as error results.
 */
#include "core/app_info.h"

#include "core/json_text.h"
#include "core/unicode.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <variant>

namespace quorvix::core {

namespace {

using Stars = std::array<uint64_t, 5>;

// Every field as a member pointer: the writer and the reader share the one key order.
using Member = std::variant<StoreKind AppInfo::*, std::string AppInfo::*,
                            std::optional<std::string> AppInfo::*, std::optional<double> AppInfo::*,
                            std::optional<uint64_t> AppInfo::*, std::optional<Stars> AppInfo::*,
                            std::vector<Category> AppInfo::*, std::vector<std::string> AppInfo::*,
                            std::optional<bool> AppInfo::*>;

struct Field {
  std::string_view key;
  Member member;
};

// The order is part of the format: the keys are written in it, and a record given as an array is
// read by these positions. An index is also a bit in the 32-bit seen_, so the table can hold 32
// fields at most. A change in their number must also reach the 28 written out in the message in
// close().
const std::array<Field, 28> kFields = {{
    {"store", &AppInfo::store},
    {"key", &AppInfo::key},
    {"name", &AppInfo::name},
    {"subtitle", &AppInfo::subtitle},
    {"developer", &AppInfo::developer},
    {"developerId", &AppInfo::developer_id},
    {"icon", &AppInfo::icon},
    {"url", &AppInfo::url},
    {"price", &AppInfo::price},
    {"rating", &AppInfo::rating},
    {"ratings", &AppInfo::ratings},
    {"stars", &AppInfo::stars},
    {"categories", &AppInfo::categories},
    {"tags", &AppInfo::tags},
    {"version", &AppInfo::version},
    {"updated", &AppInfo::updated},
    {"released", &AppInfo::released},
    {"description", &AppInfo::description},
    {"whatsNew", &AppInfo::whats_new},
    {"screenshots", &AppInfo::screenshots},
    {"ipadScreenshots", &AppInfo::ipad_screenshots},
    {"languages", &AppInfo::languages},
    {"sizeBytes", &AppInfo::size_bytes},
    {"installs", &AppInfo::installs},
    {"bundleId", &AppInfo::bundle_id},
    {"minOs", &AppInfo::min_os},
    {"age", &AppInfo::age},
    {"iap", &AppInfo::iap},
}};

// These fields must stay first in kFields, because close() checks the first three bits for an
// object and accepts an array from three elements on.
constexpr size_t kRequired = 3;  // store, key, name
constexpr size_t kMaxDepth = 127;

// Joins several lambdas into one callable, from which std::visit picks the overload for the
// member's type; an exact type is preferred to a generic auto.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// ---- writing ----

void write_u64(std::string& out, uint64_t n) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room and ec needs no
  // check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

template <class T, class Write>
void write_list(std::string& out, const std::vector<T>& list, Write write) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    write(list[i]);
  }
  out += ']';
}

// The generic overload at the end accepts whatever is not named before it, so a new member type
// that holds text needs an overload of its own here, or invalid bytes in it would pass this check.
bool field_is_valid_utf8(const AppInfo& info, const Member& member) {
  return std::visit(Overloaded{
                        [&](std::string AppInfo::*m) { return core::is_valid_utf8(info.*m); },
                        [&](std::optional<std::string> AppInfo::*m) {
                          return !(info.*m) || core::is_valid_utf8(*(info.*m));
                        },
                        [&](std::vector<std::string> AppInfo::*m) {
                          for (const auto& s : info.*m) {
                            if (!core::is_valid_utf8(s)) return false;
                          }
                          return true;
                        },
                        [&](std::vector<Category> AppInfo::*m) {
                          for (const auto& c : info.*m) {
                            if (!core::is_valid_utf8(c.id) || !core::is_valid_utf8(c.name))
                              return false;
                          }
                          return true;
                        },
                        [](auto) { return true; },
                    },
                    member);
}

// An absent optional is written as null instead of being left out, and field_value() reads null
// back as absent. Lists have no absent state and are written as [] when empty.
void write_field(std::string& out, const AppInfo& info, const Member& member) {
  auto text = [&](const std::string& s) { append_json_string(out, s); };
  std::visit(Overloaded{
                 [&](StoreKind AppInfo::*m) { append_json_string(out, store_kind_text(info.*m)); },
                 [&](std::string AppInfo::*m) { text(info.*m); },
                 [&](std::optional<std::string> AppInfo::*m) {
                   if (info.*m) {
                     text(*(info.*m));
                   } else {
                     out += "null";
                   }
                 },
                 [&](std::optional<double> AppInfo::*m) {
                   if (info.*m) {
                     core::append_json_double(out, *(info.*m));
                   } else {
                     out += "null";
                   }
                 },
                 [&](std::optional<uint64_t> AppInfo::*m) {
                   if (info.*m) {
                     write_u64(out, *(info.*m));
                   } else {
                     out += "null";
                   }
                 },
                 [&](std::optional<Stars> AppInfo::*m) {
                   if (!(info.*m)) {
                     out += "null";
                     return;
                   }
                   out += '[';
                   for (size_t i = 0; i < 5; ++i) {
                     if (i > 0) out += ',';
                     write_u64(out, (*(info.*m))[i]);
                   }
                   out += ']';
                 },
                 [&](std::vector<Category> AppInfo::*m) {
                   write_list(out, info.*m, [&](const Category& c) {
                     out += "{\"id\":";
                     text(c.id);
                     out += ",\"name\":";
                     text(c.name);
                     out += '}';
                   });
                 },
                 [&](std::vector<std::string> AppInfo::*m) { write_list(out, info.*m, text); },
                 [&](std::optional<bool> AppInfo::*m) {
                   out += !(info.*m) ? "null" : *(info.*m) ? "true" : "false";
                 },
             },
             member);
}

// ---- reading ----

enum class Type { Null, Bool, Int, Uint, Float, String, Object, Array };

// Only the member that belongs to type is meaningful. For a value from the parser, text is a view
// of the parser's string and is good just for the one callback, so code that keeps it must copy
// it.
struct Value {
  Type type = Type::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double number = 0;
  std::string_view text = {};  // the string, or a float as written
};

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return fmt::format("boolean `{}`", v.boolean);
    case Type::Int:
      return fmt::format("integer `{}`", v.integer);
    case Type::Uint:
      return fmt::format("integer `{}`", v.unsigned_integer);
    case Type::Float:
      return fmt::format("floating point `{}`", v.text);
    case Type::String:
      return fmt::format("string \"{}\"", v.text);
    case Type::Object:
      return "map";
    case Type::Array:
      return "sequence";
  }
  return "value";
}

// A record may come as an object or as an array in the order of kFields, and a category as an
// object or as [id, name], hence two kinds for each. Skip stands for an ignored object or array.
enum class FrameKind {
  Record,
  RecordArray,
  Skip,
  TextList,
  Stars,
  Categories,
  CategoryObject,
  CategoryArray
};

constexpr int kNoSlot = -1;
constexpr int kUnknownSlot = -2;

// One open object or array. Stars and categories are gathered in the frame and reach the record in
// close(), while list points at the record's own vector, which takes its strings one by one.
struct Frame {
  FrameKind kind;
  int slot = kNoSlot;  // Record and CategoryObject: where the next value goes
  size_t count = 0;    // arrays: elements seen
  unsigned seen = 0;   // CategoryObject: keys seen
  std::vector<std::string>* list = nullptr;
  Stars stars{};
  std::optional<Stars> AppInfo::*stars_member = nullptr;
  Category category = {};
};

// A SAX handler that reads the record in one pass, so that the first fault in
// text order is the one reported, with its position.
class RecordReader {
 public:
  explicit RecordReader(JsonInput& input) : input_(input) {}

  AppInfo& info() { return info_; }
  std::optional<AppInfoError>& error() { return error_; }

  bool null() {
    // A number out of range reaches the reader as null, and the input is what tells it from a real
    // null. It is refused where the record would use it and passes as null where the value is
    // ignored.
    if (input_.out_of_range())
      return skipping() ? value({Type::Null}) : fail("number out of range");
    return value({Type::Null});
  }
  bool boolean(bool b) { return value({.type = Type::Bool, .boolean = b}); }
  bool number_integer(int64_t n) { return value({.type = Type::Int, .integer = n}); }
  bool number_unsigned(uint64_t n) { return value({.type = Type::Uint, .unsigned_integer = n}); }
  bool number_float(double d, const std::string& written) {
    return value({.type = Type::Float, .number = d, .text = written});
  }
  bool string(std::string& s) { return value({.type = Type::String, .text = s}); }
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(size_t) { return open(Type::Object); }
  bool start_array(size_t) { return open(Type::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k);
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e);

 private:
  bool skipping() const;
  bool fail(std::string message);
  bool fail_at(std::string message, size_t line, size_t column);
  bool open(Type type);
  bool close();
  bool value(const Value& v);
  bool field_value(size_t field, const Value& v);
  bool element(Frame& f, const Value& v);
  std::optional<uint64_t> count(const Value& v);

  static bool is_container(const Value& v) {
    return v.type == Type::Object || v.type == Type::Array;
  }

  JsonInput& input_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  bool done_ = false;  // the top value has ended
  uint32_t seen_ = 0;  // fields given, by index
  AppInfo info_;
  std::optional<AppInfoError> error_;
};

// Keeps the first error and drops later ones. The false it returns is passed on by the callbacks
// and makes sax_parse stop.
bool RecordReader::fail_at(std::string message, size_t line, size_t column) {
  if (!error_) {
    error_ =
        AppInfoError{fmt::format("{} at line {} column {}", message, line, column), line, column};
  }
  return false;
}

bool RecordReader::fail(std::string message) {
  const TextPlace place = text_place(input_.text(), input_.read());
  return fail_at(std::move(message), place.line, place.column);
}

// Whether the value that comes next is one the record ignores.
bool RecordReader::skipping() const {
  if (stack_.empty()) return false;
  const Frame& f = stack_.back();
  // This answers, before the value is taken, what element() decides on taking it, so the
  // conditions here must match the ones there. Slot and count still stand as they were before the
  // value.
  switch (f.kind) {
    case FrameKind::Skip:
      return true;
    case FrameKind::Record:
    case FrameKind::CategoryObject:
      return f.slot < 0;
    case FrameKind::RecordArray:
      return f.count >= kFields.size();
    case FrameKind::CategoryArray:
      return f.count >= 2;
    case FrameKind::TextList:
    case FrameKind::Stars:
    case FrameKind::Categories:
      return false;
  }
  return false;
}

bool RecordReader::parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
  size_t line = 1;
  size_t column = 0;
  std::string_view what = json_error_text(e.what());
  constexpr std::string_view kPrefix = "parse error at line ";
  if (what.starts_with(kPrefix)) {
    std::string_view rest = what.substr(kPrefix.size());
    auto [p1, e1] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
    rest.remove_prefix(static_cast<size_t>(p1 - rest.data()));
    if (auto c = rest.find("column "); c != std::string_view::npos) {
      rest.remove_prefix(c + 7);
      auto [p2, e2] = std::from_chars(rest.data(), rest.data() + rest.size(), column);
      rest.remove_prefix(static_cast<size_t>(p2 - rest.data()));
    }
    if (auto colon = rest.find(": "); colon != std::string_view::npos)
      rest.remove_prefix(colon + 2);
    what = rest;
    // Once the top value has ended, whatever the parser still objects to comes after the record,
    // so its own message is replaced.
    if (done_) return fail_at("trailing characters", line, column);
    return fail_at(std::string(what), line, column);
  }
  if (done_) return fail("trailing characters");
  return fail(std::string(what));
}

// A key comes only inside an object, and start_object() has pushed a frame for it, so the stack is
// not empty here. In a Skip frame the key is passed over.
bool RecordReader::key(std::string& k) {
  Frame& f = stack_.back();
  if (f.kind == FrameKind::Record) {
    // A key that matches no field keeps this slot and has its value skipped. Such a key may occur
    // more than once, a known one may not.
    f.slot = kUnknownSlot;
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i].key != k) continue;
      if (seen_ & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
      seen_ |= 1u << i;
      f.slot = static_cast<int>(i);
      break;
    }
  } else if (f.kind == FrameKind::CategoryObject) {
    // The slots 0 and 1 are the same as the positions in the array form, so element() can store
    // both forms alike.
    f.slot = k == "id" ? 0 : k == "name" ? 1 : kUnknownSlot;
    if (f.slot >= 0) {
      if (f.seen & (1u << f.slot)) return fail(fmt::format("duplicate field `{}`", k));
      f.seen |= 1u << f.slot;
    }
  }
  return true;
}

bool RecordReader::open(Type type) {
  // The 127th nested container is accepted and the 128th refused. Skipped containers count as
  // well, which bounds the stack for ignored content too.
  if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
  // Each container that is accepted pushes exactly one frame on its way through value(), which is
  // what lets close() pop one without looking.
  return value({type});
}

bool RecordReader::close() {
  --depth_;
  Frame f = std::move(stack_.back());
  stack_.pop_back();
  switch (f.kind) {
    case FrameKind::Record:
      for (size_t i = 0; i < kRequired; ++i) {
        if (!(seen_ & (1u << i))) return fail(fmt::format("missing field `{}`", kFields[i].key));
      }
      done_ = true;
      return true;
    case FrameKind::RecordArray:
      // From 3 to 28 elements are accepted, and fields after the last element stay unset. A longer
      // array was read to its end, so the message gives its true length.
      if (f.count < kRequired || f.count > kFields.size()) {
        return fail(
            fmt::format("invalid length {}, expected struct AppInfo with 28 elements", f.count));
      }
      done_ = true;
      return true;
    case FrameKind::Stars:
      if (f.count != 5) {
        return fail(fmt::format("invalid length {}, expected an array of length 5", f.count));
      }
      info_.*(f.stars_member) = f.stars;
      return true;
    case FrameKind::CategoryArray:
      // Fewer than two elements are accepted: ["6008"] sets the id and leaves the name as it was
      // constructed. The object form does not ask for both keys either.
      if (f.count > 2) {
        return fail(
            fmt::format("invalid length {}, expected struct Category with 2 elements", f.count));
      }
      info_.categories.push_back(std::move(f.category));
      return true;
    case FrameKind::CategoryObject:
      info_.categories.push_back(std::move(f.category));
      return true;
    case FrameKind::Skip:
    case FrameKind::TextList:
    case FrameKind::Categories:
      return true;
  }
  return true;
}

// Reads a whole number that is not negative. For other values it has recorded the error itself, so
// callers only return false. 4.0 is refused as a floating point and -3 as an invalid value.
std::optional<uint64_t> RecordReader::count(const Value& v) {
  switch (v.type) {
    case Type::Uint:
      return v.unsigned_integer;
    case Type::Int:
      if (v.integer >= 0) return static_cast<uint64_t>(v.integer);  // "-0"
      fail(fmt::format("invalid value: {}, expected u64", describe(v)));
      return std::nullopt;
    default:
      fail(fmt::format("invalid type: {}, expected u64", describe(v)));
      return std::nullopt;
  }
}

bool RecordReader::value(const Value& v) {
  if (stack_.empty()) {
    if (v.type == Type::Object) {
      stack_.push_back({FrameKind::Record});
    } else if (v.type == Type::Array) {
      stack_.push_back({FrameKind::RecordArray});
    } else {
      return fail(fmt::format("invalid type: {}, expected struct AppInfo", describe(v)));
    }
    return true;
  }
  return element(stack_.back(), v);
}

bool RecordReader::element(Frame& f, const Value& v) {
  auto skip = [&] {
    // Nested content gets a Skip frame of its own, so that its end pops that frame and not the one
    // around it.
    if (is_container(v)) stack_.push_back({FrameKind::Skip});
    return true;
  };
  switch (f.kind) {
    case FrameKind::Skip:
      return skip();
    case FrameKind::Record: {
      const int slot = f.slot;
      // The slot is taken and cleared first, because field_value() or skip() may push a frame and
      // so move the stack's elements, after which f must not be used.
      f.slot = kNoSlot;
      if (slot < 0) return skip();
      return field_value(static_cast<size_t>(slot), v);
    }
    case FrameKind::RecordArray: {
      const size_t index = f.count++;
      if (index >= kFields.size()) return skip();  // refused when the array ends
      seen_ |= 1u << index;
      return field_value(index, v);
    }
    case FrameKind::TextList:
      if (v.type != Type::String) {
        return fail(fmt::format("invalid type: {}, expected a string", describe(v)));
      }
      f.list->emplace_back(v.text);
      return true;
    case FrameKind::Stars: {
      const size_t index = f.count++;
      auto n = count(v);
      if (!n) return false;
      // Elements after the fifth are still checked and counted but not stored, which keeps the
      // write within the array and lets close() report the true length, such as 6.
      if (index < 5) f.stars[index] = *n;
      return true;
    }
    case FrameKind::Categories:
      if (v.type == Type::Object) {
        stack_.push_back({FrameKind::CategoryObject});
      } else if (v.type == Type::Array) {
        stack_.push_back({FrameKind::CategoryArray});
      } else {
        return fail(fmt::format("invalid type: {}, expected struct Category", describe(v)));
      }
      return true;
    case FrameKind::CategoryObject:
    case FrameKind::CategoryArray: {
      int slot;
      if (f.kind == FrameKind::CategoryObject) {
        slot = f.slot;
        f.slot = kNoSlot;
      } else {
        slot = f.count < 2 ? static_cast<int>(f.count) : kUnknownSlot;
        ++f.count;
      }
      if (slot < 0) return skip();
      if (v.type != Type::String) {
        return fail(fmt::format("invalid type: {}, expected a string", describe(v)));
      }
      (slot == 0 ? f.category.id : f.category.name) = v.text;
      return true;
    }
  }
  return true;
}

// Stores a value, or opens the frame that will collect it, by the type of the field's member. Null
// leaves an optional field unset but is refused for the store, plain strings and lists:
// "categories": null fails with "invalid type: null, expected a sequence".
bool RecordReader::field_value(size_t field, const Value& v) {
  auto wrong = [&](std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
  };
  return std::visit(
      Overloaded{
          [&](StoreKind AppInfo::*m) {
            if (v.type != Type::String) return wrong("`ios` or `play`");
            auto store = store_kind_from(v.text);
            if (!store) {
              return fail(fmt::format("unknown variant `{}`, expected `ios` or `play`", v.text));
            }
            info_.*m = *store;
            return true;
          },
          [&](std::string AppInfo::*m) {
            if (v.type != Type::String) return wrong("a string");
            info_.*m = v.text;
            return true;
          },
          [&](std::optional<std::string> AppInfo::*m) {
            if (v.type == Type::Null) return true;
            if (v.type != Type::String) return wrong("a string");
            info_.*m = std::string(v.text);
            return true;
          },
          [&](std::optional<double> AppInfo::*m) {
            switch (v.type) {
              case Type::Null:
                return true;
              case Type::Int:
                info_.*m = static_cast<double>(v.integer);
                return true;
              case Type::Uint:
                info_.*m = static_cast<double>(v.unsigned_integer);
                return true;
              case Type::Float:
                info_.*m = v.number;
                return true;
              default:
                return wrong("f64");
            }
          },
          [&](std::optional<uint64_t> AppInfo::*m) {
            if (v.type == Type::Null) return true;
            auto n = count(v);
            if (!n) return false;
            info_.*m = *n;
            return true;
          },
          [&](std::optional<Stars> AppInfo::*m) {
            if (v.type == Type::Null) return true;
            if (v.type != Type::Array) return wrong("an array of length 5");
            Frame f{FrameKind::Stars};
            // The member pointer tells close() where to put the five counts, so an array of
            // another length never reaches the record.
            f.stars_member = m;
            stack_.push_back(std::move(f));
            return true;
          },
          [&](std::vector<Category> AppInfo::*) {
            if (v.type != Type::Array) return wrong("a sequence");
            stack_.push_back({FrameKind::Categories});
            return true;
          },
          [&](std::vector<std::string> AppInfo::*m) {
            if (v.type != Type::Array) return wrong("a sequence");
            Frame f{FrameKind::TextList};
            // The reader's record stays where it is until the parse has ended, so this pointer
            // holds for as long as the frame exists.
            f.list = &(info_.*m);
            stack_.push_back(std::move(f));
            return true;
          },
          [&](std::optional<bool> AppInfo::*m) {
            if (v.type == Type::Null) return true;
            if (v.type != Type::Bool) return wrong("a boolean");
            info_.*m = v.boolean;
            return true;
          },
      },
      kFields[field].member);
}

}  // namespace

AppInfoResult<AppInfo> parse_app_info(std::string_view text) {
  try {
    // The JSON parser would skip a byte-order mark; a stored record never has one.
    if (text.starts_with("\xEF\xBB\xBF")) {
      return std::unexpected(AppInfoError{"expected value at line 1 column 1", 1, 1});
    }
    JsonInput input(text);
    RecordReader reader(input);
    const bool ok = nlohmann::json::sax_parse(input.begin(), input.end(), &reader);
    if (reader.error()) return std::unexpected(std::move(*reader.error()));
    if (!ok) return std::unexpected(AppInfoError{"the record could not be read"});
    // The parser takes a NUL byte as the end of the input, so what follows one would be dropped
    // unnoticed. After a good parse the text is therefore searched for it.
    if (auto nul = nul_place(text)) {
      return std::unexpected(AppInfoError{trailing_characters(*nul), nul->line, nul->column});
    }
    return std::move(reader.info());
  } catch (const std::exception& e) {
    return std::unexpected(AppInfoError{e.what()});
  }
}

// Writes all 28 keys in table order, null or empty ones included. The first field with invalid
// UTF-8 ends the work with an error that names it, and the text begun is discarded.
AppInfoResult<std::string> app_info_to_json(const AppInfo& info) {
  try {
    std::string out = "{";
    for (size_t i = 0; i < kFields.size(); ++i) {
      const Field& field = kFields[i];
      if (!field_is_valid_utf8(info, field.member)) {
        return std::unexpected(AppInfoError{fmt::format("`{}` is not valid UTF-8", field.key)});
      }
      if (i > 0) out += ',';
      out += '"';
      out += field.key;
      out += "\":";
      write_field(out, info, field.member);
    }
    out += '}';
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(AppInfoError{e.what()});
  }
}

}  // namespace quorvix::core
