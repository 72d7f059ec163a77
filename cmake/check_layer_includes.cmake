# Fails when a layer includes a header of a layer it does not build on.
# The layers stack platform < engine/core < engine/storage <
# engine/datasets < engine/sql; the SQL layer reaches storage only through
# the dataset layer's local engine (engine/datasets/local/), so that the
# statements stay independent of how records and locks are kept.
#
#   cmake -D SOURCE_DIR=<project folder> -P check_layer_includes.cmake

# <layer folder>|<allowed include prefixes, comma-separated>
set(layers
    "platform|platform/"
    "engine/core|platform/,engine/core/"
    "engine/storage|platform/,engine/core/,engine/storage/"
    "engine/datasets|platform/,engine/core/,engine/storage/,engine/datasets/"
    "engine/sql|platform/,engine/core/,engine/datasets/,engine/sql/")

set(offenders)
foreach(entry IN LISTS layers)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      # Only the project's own layers are ruled; "foo.h" beside the file is not.
      if(NOT header MATCHES "^(platform|engine|app|tests)/")
        continue()
      endif()
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(FIND "${header}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND offenders "${shown}: ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Includes that reach past a layer's own and lower layers:\n  ${listing}")
endif()
