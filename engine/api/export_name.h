#pragma once

// Export names carry a product's name or the caller's texts; the caller saves under them,
// so they are reduced to one file name that any file system takes.

#include <string>
#include <string_view>

namespace quorvix::engine::api {

// Path separators, characters that Windows refuses and control characters become "_";
// leading dots and spaces go (no hidden file, no "." or ".."); at most 255 bytes, the
// extension kept. A name left empty becomes "export.csv".
std::string export_file_name(std::string_view name);

}  // namespace quorvix::engine::api
