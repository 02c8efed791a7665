# Everything that every target shares: language level, warnings, strictness.
option(OBNOVNIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(OBNOVNIK_FUZZ "Build the libFuzzer targets of fuzz/ (clang only) instead of the tests" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_library(obnovnik_options INTERFACE)
target_compile_features(obnovnik_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(obnovnik_options INTERFACE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor
                                                  -Wold-style-cast -Wcast-align -Woverloaded-virtual)
target_compile_definitions(obnovnik_options INTERFACE _GLIBCXX_ASSERTIONS
                           OBNOVNIK_VERSION="${PROJECT_VERSION}")

if(OBNOVNIK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "OBNOVNIK_FUZZ needs clang++ (libFuzzer); configure with CXX=clang++")
    endif()
    # Every library is instrumented for coverage; only the fuzz programs link libFuzzer's main.
    set(_san -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
             -fno-omit-frame-pointer)
    target_compile_options(obnovnik_options INTERFACE ${_san})
    target_link_options(obnovnik_options INTERFACE ${_san})
    set(OBNOVNIK_TEST_ENVIRONMENT "")
elseif(OBNOVNIK_SANITIZE)
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(obnovnik_options INTERFACE ${_san})
    target_link_options(obnovnik_options INTERFACE ${_san})
    set(OBNOVNIK_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
else()
    set(OBNOVNIK_TEST_ENVIRONMENT "")
endif()

# A unit-test program: GoogleTest cases registered with CTest one by one.
function(obnovnik_add_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE obnovnik_options GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        OBNOVNIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OBNOVNIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Parameters name their cases; their printed values would only make names unstable.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${OBNOVNIK_TEST_ENVIRONMENT}")
endfunction()
