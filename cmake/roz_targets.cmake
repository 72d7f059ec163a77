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

# roz_library(<name> [DEPS <targets...>])
# Builds every .cpp of the current folder and its subfolders into one static
# library.
function(roz_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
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
endfunction()

# roz_test(<name> [DEPS <targets...>] [SOURCES <files...>])
# One test executable from every *_test.cpp of the current folder and its
# concept subfolders (or the given sources), registered test by test with CTest.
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()
