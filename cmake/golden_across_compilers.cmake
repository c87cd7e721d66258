# Rebuilds the rules (core/, no Qt) with other compilers and optimisation levels and runs their
# golden vectors there: the daily board of a date must come out the same from every build.
# Run by CTest as `cmake -DSOURCE_DIR=... -DWORK_DIR=... -P golden_across_compilers.cmake`.
set(configs "clang++|-O0" "clang++|-O2" "g++|-O0" "g++|-O3")
find_program(NINJA ninja)
if(NINJA)
  set(generator -G Ninja)
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

foreach(cfg IN LISTS configs)
  string(REPLACE "|" ";" parts "${cfg}")
  list(GET parts 0 compiler)
  list(GET parts 1 flags)
  find_program(compiler_path ${compiler} NO_CACHE)
  if(NOT compiler_path)
    message(FATAL_ERROR "${compiler} not found: scripts/install-deps.sh installs it")
  endif()
  string(MAKE_C_IDENTIFIER "${compiler}${flags}" name)
  set(dir "${WORK_DIR}/${name}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} ${generator} -DTILVANA_CORE_ONLY=ON
            -DTILVANA_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER=${compiler_path}
            -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=${flags}
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring core with ${compiler} ${flags} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target core_tests -j ${cores}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building core with ${compiler} ${flags} failed")
  endif()
  execute_process(COMMAND ${dir}/tests/core_tests --gtest_filter=*Golden* --gtest_brief=1
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "golden vectors differ with ${compiler} ${flags}:\n${out}")
  endif()
  message(STATUS "golden vectors hold with ${compiler} ${flags}")
endforeach()
