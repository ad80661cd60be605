# Every library comes from Debian's packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
# Howard Hinnant's date; date::date-tz reads the system's zoneinfo.
find_package(date REQUIRED CONFIG)
find_package(GTest REQUIRED)
if(QUORVIX_BENCH)
  find_package(benchmark REQUIRED)
endif()
