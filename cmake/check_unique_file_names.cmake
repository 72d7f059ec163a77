# Fails when two source files of the tree share a file name. An include,
# a stack trace or a search that names "error_text.h" should lead to one
# file, not to one of two in different layers; a file that holds the same
# topic as another layer's says how it differs in its name.
#
#   cmake -D SOURCE_DIR=<project folder> -P check_unique_file_names.cmake

set(patterns)
foreach(folder app bench engine platform tests tools)
  foreach(extension h hpp cpp cc c ui qrc)
    list(APPEND patterns ${SOURCE_DIR}/${folder}/*.${extension})
  endforeach()
endforeach()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${patterns})

set(offenders)
set(seen_names)
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME)
  string(MAKE_C_IDENTIFIER "first_of_${name}" key)
  if(DEFINED ${key})
    list(APPEND offenders "${name}: ${${key}} and ${source}")
  else()
    set(${key} ${source})
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Source files sharing a name (rename one to say what it holds):\n  ${listing}")
endif()
