# The fuzz build (fuzz/run.sh, clang only) adds coverage instrumentation to every library, so that
# the fuzzers see the code they drive and not only their own files.
option(TOVIK_FUZZ "Instrument everything for the libFuzzer targets (clang)" OFF)
if(TOVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOVIK_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Our own code builds with warnings as errors; library headers come in as system headers
# (imported targets already are), so their warnings never stop the build.
function(tovik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# tovik_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per subsystem; headers are included as "<subsystem>/<file>.h" from src/.
function(tovik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  tovik_warnings(${name})
endfunction()

# Full stacks on allocation, so leak suppressions can match frames inside Qt's own libraries.
set(TOVIK_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")

# tovik_test(name SOURCES ... LIBS ... [GUI])
# A GoogleTest program run by CTest; GUI tests get a QApplication on the offscreen platform.
function(tovik_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tovik_test_main GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  tovik_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${TOVIK_SANITIZER_ENV}"
    TIMEOUT 300)
endfunction()
