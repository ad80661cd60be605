#pragma once

#include <string>
#include <string_view>

namespace quorvix::core {

// One CSV cell as written to an export: a text that a spreadsheet would read
// as a formula gets a leading apostrophe, and a text that would break the row
// or the column is quoted.
std::string csv_cell(std::string_view text);

// Whether the whole text is a decimal floating-point number (inf and nan
// included, any case, optional sign), with no white space anywhere.
bool reads_as_number(std::string_view text);

}  // namespace quorvix::core
