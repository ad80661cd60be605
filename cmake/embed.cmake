# Writes IN as a byte array behind a std::string_view named SYMBOL.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']+',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT_H}.tmp"
  "#pragma once\n#include <string_view>\n"
  "namespace quorvix::embedded {\nextern const std::string_view ${SYMBOL};\n}\n")
file(WRITE "${OUT_CPP}.tmp"
  "#include \"embedded/${SYMBOL}.h\"\n"
  "namespace quorvix::embedded {\nnamespace {\n"
  "constexpr char kData[] = {${bytes}'\\0'};\n}\n"
  "const std::string_view ${SYMBOL}{kData, ${size}};\n}\n")
file(COPY_FILE "${OUT_H}.tmp" "${OUT_H}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUT_CPP}.tmp" "${OUT_CPP}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_H}.tmp" "${OUT_CPP}.tmp")
