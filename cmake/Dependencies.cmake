# Every library comes from Debian's packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(nlohmann_json 3 REQUIRED)
# The App Store readers take megabyte store answers with simdjson.
find_package(simdjson REQUIRED CONFIG)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
# Howard Hinnant's date; date::date-tz reads the system's zoneinfo.
find_package(date REQUIRED CONFIG)
find_package(spdlog REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# quorvix_find_optional(<what> <package>): finds the package when QUORVIX_<what> is ON (and
# stops without it) or AUTO, and sets QUORVIX_WITH_<what> to whether it is there.
macro(quorvix_find_optional what package)
  if(QUORVIX_${what} STREQUAL "AUTO")
    find_package(${package} QUIET)
    set(QUORVIX_WITH_${what} ${${package}_FOUND})
    if(NOT ${package}_FOUND)
      string(TOLOWER "${what}" quorvix_what)
      message(STATUS "The ${quorvix_what} are left out: ${package} is not installed "
                     "(scripts/install-deps tests installs it)")
    endif()
  elseif(QUORVIX_${what})
    find_package(${package} REQUIRED)
    set(QUORVIX_WITH_${what} TRUE)
  else()
    set(QUORVIX_WITH_${what} FALSE)
  endif()
endmacro()

quorvix_find_optional(TESTS GTest)
# The benchmarks link the shared test helpers.
if(QUORVIX_WITH_TESTS)
  quorvix_find_optional(BENCH benchmark)
elseif(QUORVIX_BENCH AND NOT QUORVIX_BENCH STREQUAL "AUTO")
  message(FATAL_ERROR "QUORVIX_BENCH: the benchmarks need the tests (QUORVIX_TESTS)")
else()
  set(QUORVIX_WITH_BENCH FALSE)
endif()
# Store traffic: libcurl (OpenSSL flavour) for the client; cpp-httplib with OpenSSL, zlib and
# Brotli for the stdio bridge's client and the fake HTTPS servers of the tests.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The HTTP server of the MCP endpoint and of the page's bridge.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
