#pragma once

// A country as the research views use it: the table's lower-case code, under which lists are
// stored and asked for, or, for a code outside the table, the key that finds nothing stored
// and may go into no job or address.

#include <string>
#include <string_view>

namespace quorvix::engine {

struct StoreCountry {
  std::string key;     // the table's code, else the text in lower case
  bool known = false;  // the table has it: jobs and addresses may use it
};

StoreCountry store_country(std::string_view country);

}  // namespace quorvix::engine
