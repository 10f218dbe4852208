# Shared build settings of every Pravix target.

set(PRAVIX_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)

add_library(pravix_options INTERFACE)
target_compile_options(pravix_options INTERFACE ${PRAVIX_WARNINGS})
target_include_directories(pravix_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(pravix_options INTERFACE PRAVIX_VERSION="${PROJECT_VERSION}")
if(PRAVIX_SANITIZE)
  target_compile_options(pravix_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pravix_options INTERFACE -fsanitize=address,undefined)
endif()
# Environment of the build's own tools (the generators of the demo content and lists).
set(PRAVIX_TOOL_ENV "")
if(PRAVIX_TSAN)
  target_compile_options(pravix_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(pravix_options INTERFACE -fsanitize=thread)
  # Every report fails its test or tool run. Qt, FFmpeg and the libraries under them are not
  # instrumented: what they do inside themselves is not checked (see tests/tsan.supp). The
  # tests carry these options in their binaries (tests/harness), the tools get them from the
  # environment of their build steps.
  set(PRAVIX_TSAN_OPTIONS "ignore_noninstrumented_modules=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1:halt_on_error=0:exitcode=66")
  set(PRAVIX_TOOL_ENV "TSAN_OPTIONS=${PRAVIX_TSAN_OPTIONS}")
endif()
# The fuzz build: every library carries the fuzzer's coverage counters and the sanitizers,
# so that a fuzz target learns from, and stops on, the code it drives wherever it lives.
set(PRAVIX_FUZZ_INSTRUMENTED OFF)
if(PRAVIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PRAVIX_FUZZ_INSTRUMENTED ON)
  target_compile_options(pravix_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(pravix_options INTERFACE -fsanitize=address,undefined)
endif()

# pravix_library(<name> SHARED|STATIC SOURCES ... [LIBS ...])
function(pravix_library name kind)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} ${kind} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC pravix_options ${A_LIBS})
  if((kind STREQUAL "SHARED" OR kind STREQUAL "MODULE") AND NOT PRAVIX_FUZZ_INSTRUMENTED)
    # Process-wide state must exist once: no undefined symbols left for the loader to guess.
    # (In the fuzz build the sanitizer runtime lives in the executable, so libraries leave
    # its symbols to the loader.)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# pravix_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [SERIAL])
# Every case runs in its own process with a fresh PRAVIX_HOME (see tests/harness).
function(pravix_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE pravix_options pravix_testing ${A_LIBS})
  # The program's start (the installer step) seeds each case's home from the installed seed
  # files: a test program built on its own needs them in place too.
  add_dependencies(${name} seed_files)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Instrumented code runs several times slower; the real-time tests need the room.
  if(PRAVIX_TSAN)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 4")
  endif()
  # One variable only: the discovered cases' properties pass through lists that split a longer
  # environment. The programs find the installed data and the libraries from their own folder
  # (<build>/bin/..), which is what PRAVIX_DATA and PRAVIX_BUILD would name.
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
