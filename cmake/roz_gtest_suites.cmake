# Writes the CTest file of one test executable: one CTest test per GoogleTest
# test suite, run in one process. Called after each link by
# roz_register_suites (roz_targets.cmake):
#
#   cmake -D TEST_EXECUTABLE=<file> -D SETTINGS=<file> -P roz_gtest_suites.cmake
#
# SETTINGS sets CTEST_FILE, WORKING_DIRECTORY, PREFIX, FILTER and
# ENVIRONMENT. With a FILTER a suite's test runs only its matching tests,
# named one by one.

include(${SETTINGS})

set(list_args --gtest_list_tests)
if(FILTER)
  list(APPEND list_args "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND ${TEST_EXECUTABLE} ${list_args}
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                TIMEOUT 60
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${output}\n${errors}")
endif()

# The listing: "Suite." (or "Instance/Suite.  # TypeParam = ...") at the start
# of a line, then its tests indented by two blanks, each perhaps followed by
# "  # GetParam() = ...".
# Brackets and semicolons in printed parameters would upset CMake's lists;
# test and suite names have neither.
string(REPLACE ";" "" output "${output}")
string(REPLACE "[" "" output "${output}")
string(REPLACE "]" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite})
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "# Written by roz_gtest_suites.cmake from ${TEST_EXECUTABLE}.\n")
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  if(FILTER)
    list(JOIN tests_${suite} ":" names)
    set(filter "${names}")
  else()
    set(filter "${suite}.*")
  endif()
  set(name "${PREFIX}${suite}")
  string(APPEND script
         "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
         " COST ${count}")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE ${CTEST_FILE} "${script}")
