# Helpers that give every target of ours the same compile options.
#
# Each layer folder is one library whose sources sit in concept subfolders;
# they are picked up by a recursive glob so that adding a file needs no edit
# of a shared list.

function(roz_compile_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ROZ_WERROR}>:-Werror>)
  # g++ 12 at -O3 reports overlapping copies inside std::string's own inline
  # code that cannot happen (a known false positive of that release); it
  # stays a warning so that such a build still completes with -Werror.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
  target_compile_definitions(${target} PRIVATE $<$<CONFIG:Release>:NDEBUG>)
endfunction()

# roz_unity(<target> [STANDALONE <sources...>])
# In unity trees (ROZ_UNITY: the sanitizer and fuzz presets, which CI builds
# from scratch) sources compile in batches, so that the headers and template
# instances they share are compiled once per batch: that halves a clean
# build. STANDALONE lists sources whose file-local names repeat those of
# another source of the target; they compile on their own. The release tree
# compiles file by file, so a missing include still shows there.
function(roz_unity target)
  cmake_parse_arguments(ARG "" "" "STANDALONE" ${ARGN})
  if(NOT ROZ_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ROZ_UNITY_BATCH_SIZE})
  if(ARG_STANDALONE)
    set_source_files_properties(${ARG_STANDALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# roz_library(<name> [DEPS <targets...>] [STANDALONE <sources...>])
# Builds every .cpp of the current folder and its subfolders into one static
# library; STANDALONE as for roz_unity.
function(roz_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;STANDALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A layer with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  roz_compile_options(${name})
  roz_unity(${name} STANDALONE ${ARG_STANDALONE})
endfunction()

# roz_unsanitized(<target>): compiles the target's own sources without the
# sanitizers of the tree, for programs the tests never run (the benchmarks):
# they link the sanitized libraries and start as before, and their
# instrumentation only cost compile time.
function(roz_unsanitized target)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

set(ROZ_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/roz_gtest_suites.cmake)

# roz_register_suites(<target> [PREFIX <text>] [FILTER <gtest filter>] [ENV <vars...>])
# Registers a GoogleTest executable with CTest suite by suite, found after
# each link: one CTest test runs one test suite in one process. A process
# per test case spent more time starting sanitized executables than
# testing, while suites still keep both cores busy.
function(roz_register_suites target)
  cmake_parse_arguments(ARG "" "PREFIX;FILTER" "ENV" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}${ARG_PREFIX}suites)
  set(env ${ARG_ENV})
  if(ROZ_TEST_RUNTIME_DIR)
    list(PREPEND env "XDG_RUNTIME_DIR=${ROZ_TEST_RUNTIME_DIR}")
  endif()
  file(CONFIGURE OUTPUT ${base}_settings.cmake CONTENT
       "set(CTEST_FILE [==[${base}.cmake]==])
set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(PREFIX [==[${ARG_PREFIX}]==])
set(FILTER [==[${ARG_FILTER}]==])
set(ENVIRONMENT [==[${env}]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
                             -D SETTINGS=${base}_settings.cmake -P ${ROZ_SUITES_SCRIPT}
                     BYPRODUCTS ${base}.cmake
                     VERBATIM)
  file(CONFIGURE OUTPUT ${base}_include.cmake CONTENT
       "if(EXISTS [==[${base}.cmake]==])
  include([==[${base}.cmake]==])
else()
  add_test([==[${target}${ARG_PREFIX}NOT_BUILT]==] [==[${target}${ARG_PREFIX}NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# roz_test(<name> [DEPS <targets...>] [SOURCES <files...>] [ENV <vars...>])
# One test executable from every *_test.cpp of the current folder and its
# concept subfolders (or the given sources), registered suite by suite with
# CTest.
function(roz_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;ENV" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  roz_compile_options(${name})
  # Most of a test file's compile time goes to the test framework's and the
  # engine's headers; batching files shares that work. Each test file keeps
  # its helpers and tests in a namespace named after the file, so files of
  # one batch cannot collide or pick up each other's overloads.
  roz_unity(${name})
  roz_register_suites(${name} ENV ${ARG_ENV})
endfunction()
