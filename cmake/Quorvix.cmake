# Helpers shared by every folder: one static library per folder, one test
# program per folder, and data documents compiled in as text constants.

set(QUORVIX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# quorvix_embed(<target> <file>...): each file becomes
# quorvix::embedded::<stem_ext> (a std::string_view) declared in
# "embedded/<stem_ext>.h"; "countries.json" gives countries_json.
function(quorvix_embed target)
  foreach(file IN LISTS ARGN)
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    set(out_h "${QUORVIX_GENERATED_DIR}/embedded/${symbol}.h")
    set(out_cpp "${QUORVIX_GENERATED_DIR}/embedded/${symbol}.cpp")
    add_custom_command(
      OUTPUT "${out_h}" "${out_cpp}"
      COMMAND "${CMAKE_COMMAND}" -DIN=${abs} -DSYMBOL=${symbol} -DOUT_H=${out_h}
              -DOUT_CPP=${out_cpp} -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
      DEPENDS "${abs}" "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
      COMMENT "Embedding ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
  endforeach()
  target_include_directories(${target} PUBLIC "${QUORVIX_GENERATED_DIR}")
endfunction()

# quorvix_library(<name> [DEPS <targets>...]): library quorvix_<name> from
# every .cpp below the current folder outside tests/ folders.
function(quorvix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(quorvix_${name} STATIC ${sources})
  target_include_directories(quorvix_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(quorvix_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorvix_tests(<name> [DEPS <targets>...]): test program <name>_tests from
# every tests/*_test.cpp below the current folder, discovered by ctest; none without the tests.
function(quorvix_tests name)
  if(NOT QUORVIX_WITH_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  list(FILTER tests INCLUDE REGEX "/tests/")
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests
                             PRIVATE QUORVIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()
