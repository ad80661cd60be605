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
find_package(GTest REQUIRED)
if(QUORVIX_BENCH)
  find_package(benchmark REQUIRED)
endif()
# Store traffic: libcurl (OpenSSL flavour) for the client; cpp-httplib with
# OpenSSL, zlib and Brotli for the fake HTTPS servers of the tests.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The HTTP server of the MCP endpoint and of the page's bridge.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
