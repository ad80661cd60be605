# quorvix_check_release_key(<file>): stops the configuration unless the file is a minisign
# public-key file (an untrusted comment, then the Ed25519 key line), so that a wrong file is
# caught when the program is built rather than when its first update is refused.
function(quorvix_check_release_key file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "QUORVIX_UPDATE_KEY: no such file: ${file}")
  endif()
  file(STRINGS "${file}" lines)
  list(LENGTH lines count)
  set(comment "")
  set(key "")
  if(count EQUAL 2)
    list(GET lines 0 comment)
    list(GET lines 1 key)
  endif()
  if(NOT comment MATCHES "^untrusted comment: " OR NOT key MATCHES "^RW[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "QUORVIX_UPDATE_KEY: ${file} is not a minisign public-key file "
                        "(as `minisign -G` writes it: an untrusted comment, then the key)")
  endif()
  string(LENGTH "${key}" key_length)
  if(NOT key_length EQUAL 56)
    message(FATAL_ERROR "QUORVIX_UPDATE_KEY: the key line of ${file} is not an Ed25519 key")
  endif()
endfunction()

# As a script (cmake -DKEY=<file> -P release_key.cmake): the same check alone, for the tests.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KEY)
  quorvix_check_release_key("${KEY}")
endif()
