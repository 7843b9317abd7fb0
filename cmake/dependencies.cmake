# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(date REQUIRED)
find_package(mimalloc REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(URING REQUIRED IMPORTED_TARGET liburing)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
if(MURV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MURV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Boost.Asio is used header-only; keep the separate-compilation switch in one place.
add_library(murv_asio INTERFACE)
target_link_libraries(murv_asio INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(murv_asio INTERFACE BOOST_ASIO_NO_DEPRECATED)

# BLAKE3 reference C implementation with its x86-64 assembly, compiled from the packaged sources.
set(BLAKE3_SOURCE_DIR /usr/share/cargo/registry/blake3-1.3.1/c CACHE PATH "BLAKE3 C sources")
add_library(blake3 STATIC
  ${BLAKE3_SOURCE_DIR}/blake3.c
  ${BLAKE3_SOURCE_DIR}/blake3_dispatch.c
  ${BLAKE3_SOURCE_DIR}/blake3_portable.c
  ${BLAKE3_SOURCE_DIR}/blake3_sse2_x86-64_unix.S
  ${BLAKE3_SOURCE_DIR}/blake3_sse41_x86-64_unix.S
  ${BLAKE3_SOURCE_DIR}/blake3_avx2_x86-64_unix.S
  ${BLAKE3_SOURCE_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_SOURCE_DIR})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(blake3 PRIVATE -w)

# TOML configuration files; only the configuration records' sources include it.
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
