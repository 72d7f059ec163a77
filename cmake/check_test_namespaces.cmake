# Fails when a test file keeps its helpers in an anonymous namespace. The
# sanitizer tree compiles test files in unity batches, where one file's
# anonymous helpers would meet the next file's; each file names its
# namespace after itself instead.
#
#   cmake -D TESTS_DIR=<tests folder> -P check_test_namespaces.cmake

file(GLOB_RECURSE test_sources ${TESTS_DIR}/*_test.cpp)
set(offenders)
foreach(source IN LISTS test_sources)
  file(STRINGS ${source} anonymous REGEX "^namespace {")
  if(anonymous)
    list(APPEND offenders ${source})
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Test files with an anonymous namespace (name it after the file):\n  ${listing}")
endif()
