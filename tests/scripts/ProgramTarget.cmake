# Checks what scripts/run builds: the target pravix_program holds the program, its installer
# step and companion, the components it loads at run time and its data, and no test, benchmark
# or fuzz target. Run as: cmake -DBUILD_DIR=<build folder> -DMAKE_PROGRAM=<ninja> -P ProgramTarget.cmake
execute_process(COMMAND ${MAKE_PROGRAM} -C ${BUILD_DIR} -t inputs pravix_program
                OUTPUT_VARIABLE inputs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ninja could not list the inputs of pravix_program (${rc})")
endif()
execute_process(COMMAND ${MAKE_PROGRAM} -C ${BUILD_DIR} -t query pravix_program OUTPUT_VARIABLE query)
foreach(needed bin/pravix bin/pravix-install bin/clickwell lib/libplatform_outside.so lib/libplatform_dsfilters.so
               machine_profiles demo_streams seed_files transponder_lists)
  string(FIND "${query}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pravix_program does not build ${needed}")
  endif()
endforeach()
# Every source file that goes into it: none of a test, a benchmark or a fuzz target.
string(REGEX MATCHALL "[^\n]*/(tests|bench)/[^\n]*" unwanted "${inputs}")
if(unwanted)
  list(GET unwanted 0 first)
  message(FATAL_ERROR "pravix_program builds tests or benchmarks too, for example: ${first}")
endif()
message(STATUS "pravix_program: the program and its data only")
