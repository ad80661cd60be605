# Writes every file below DIST as a Brotli array into OUT_CPP: a table sorted by path
# ("/index.html", "/assets/…"), each entry with its content's SHA-256 in Base64 for the
# page's script hashes. Deterministic: the same files give the same bytes.
# Inputs: DIST, OUT_CPP, BROTLI (the brotli command), WORK (a scratch folder).

# Base64 of a hex text (an even number of digits).
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" len)
  set(result "")
  set(i 0)
  while(i LESS len)
    math(EXPR rest "${len} - ${i}")
    if(rest GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${rest})
    endif()
    string(SUBSTRING "${hex}" ${i} ${take} group)
    math(EXPR pad "6 - ${take}")
    string(REPEAT "0" ${pad} zeros)
    math(EXPR value "0x${group}${zeros}")
    math(EXPR chars "(${take} / 2) + 1")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      if(chars GREATER 0)
        string(APPEND result "${c}")
      else()
        string(APPEND result "=")
      endif()
      math(EXPR chars "${chars} - 1")
    endforeach()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# A program without its page would open a blank window: refuse to build one.
if(NOT EXISTS "${DIST}/index.html")
  message(FATAL_ERROR "The page is not built: ${DIST}/index.html is missing. Build it first "
                      "with `make page` (`make run` and `make test` do that themselves).")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
file(MAKE_DIRECTORY "${WORK}")

set(arrays "")
set(entries "")
set(n 0)
foreach(rel IN LISTS files)
  set(in "${DIST}/${rel}")
  file(SIZE "${in}" plain_size)
  file(SHA256 "${in}" digest)
  hex_to_base64("${digest}" digest64)
  set(packed "${WORK}/${n}.br")
  execute_process(COMMAND "${BROTLI}" --quality=11 --force --no-copy-stat --output=${packed} ${in}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${in}")
  endif()
  file(READ "${packed}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR packed_size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char k${n}[] = {${bytes}};\n")
  string(APPEND entries
         "    {\"/${rel}\", {reinterpret_cast<const char*>(k${n}), ${packed_size}}, ${plain_size}, \"${digest64}\"},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(WRITE "${OUT_CPP}.tmp"
  "#include <array>\n#include \"apps/desktop/page_assets.h\"\n"
  "namespace quorvix::desktop {\nnamespace {\n${arrays}"
  "const std::array<PageAsset, ${n}> kTable = {{\n${entries}}};\n}\n"
  "std::span<const PageAsset> page_assets() { return kTable; }\n}\n")
file(COPY_FILE "${OUT_CPP}.tmp" "${OUT_CPP}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_CPP}.tmp")
