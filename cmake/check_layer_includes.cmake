# Fails when a layer, or a concept folder inside one, includes a header of
# a layer or folder it does not build on. The layers stack platform <
# engine/core < engine/storage < engine/datasets < engine/sql < app; the SQL
# layer reaches storage only through the dataset layer's local engine
# (engine/datasets/local/), so that the statements stay independent of how
# records and locks are kept. The program (app/) stands on the dataset
# components and the platform; only its Qt side (app/ui/) starts the SQL
# layer.
#
#   cmake -D SOURCE_DIR=<project folder> -P check_layer_includes.cmake

# The program's folders, lowest first: the data module; the schema it
# creates; the start-up data (where the database lives, the settings read
# at start); the helpers every form uses; the quote's stored lines, which
# the quote form and the printed quote both read; the forms' logic, each on
# the levels below (backup, catalogue, cost, dialogs, report, settings); the
# import, the registers and the main window, which open those; the quote
# form, which takes the main window's lines. A folder includes its own
# level's folders only where listed.
set(app_below "platform/,engine/core/,engine/datasets/")
set(app_data "${app_below},app/data/")
set(app_schema "${app_data},app/schema/")
set(app_startup "${app_schema},app/startup/")
set(app_helpers "${app_startup},app/helpers/")
set(app_lines "${app_helpers},app/lines/")
set(app_forms "${app_lines},app/backup/,app/catalogue/,app/cost/,app/dialogs/,app/report/,app/settings/")
set(app_windows "${app_forms},app/import/,app/registers/,app/main/")
set(app_all "${app_windows},app/quote/")
# Inside the Qt side, lowest first: the error box and what every view
# shares; the views of the forms; the quote window (with the report's
# preview and designer) and the registers (with the catalogue's dialogs);
# the main window, which opens them all; the start routine, which makes the
# main window and alone registers the SQL layer.
set(ui_common "${app_all},app/ui/common/")
set(ui_forms "${ui_common},app/ui/catalogue/,app/ui/dialogs/,app/ui/import/,app/ui/report/,app/ui/settings/")
set(ui_windows "${ui_forms},app/ui/quote/,app/ui/registers/")
set(ui_main "${ui_windows},app/ui/main/")

# The SQL layer's folders, lowest first (each level includes those below).
set(sql_lexer "platform/,engine/core/,engine/datasets/,engine/sql/lexer/")
set(sql_expressions "${sql_lexer},engine/sql/expressions/")
set(sql_subqueries "${sql_expressions},engine/sql/subqueries/")
set(sql_grammar "${sql_subqueries},engine/sql/grammar/")
set(sql_operators "${sql_grammar},engine/sql/operators/")
set(sql_planner "${sql_operators},engine/sql/planner/")
# The operators alone see the dataset layer only below its component.
set(sql_row_loops "platform/,engine/core/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/local/,engine/datasets/records/,engine/datasets/database/,engine/datasets/table/,engine/sql/lexer/,engine/sql/expressions/,engine/sql/subqueries/,engine/sql/grammar/,engine/sql/operators/")
set(sql_statements "${sql_planner},engine/sql/statements/")

# <layer or concept folder>|<allowed include prefixes, comma-separated>;
# a file answers to every entry whose folder holds it. A prefix written
# "!prefix" refuses what it leads, whatever else the entry allows.
set(layers
    "platform|platform/"
    # Inside the platform, lowest first: the OS; text on it; then the
    # dataset framework, the spreadsheet files, the report and the UI
    # widgets, each on those two alone.
    "platform/os|platform/os/"
    "platform/text|platform/os/,platform/text/"
    "platform/db|platform/os/,platform/text/,platform/db/"
    "platform/xls|platform/os/,platform/text/,platform/xls/"
    "platform/report|platform/os/,platform/text/,platform/report/"
    "platform/ui|platform/os/,platform/text/,platform/ui/"
    "engine/core|platform/,engine/core/"
    "engine/storage|platform/,engine/core/,engine/storage/"
    "engine/datasets|platform/,engine/core/,engine/storage/,engine/datasets/"
    "engine/sql|platform/,engine/core/,engine/datasets/,engine/sql/"
    # Inside the core, lowest first: errors, memory, streams, values; the
    # containers, compression and crypto over them; the services the layers
    # above register, the schema definitions (whose defaults are
    # expressions of those services), then the cursor bases.
    "engine/core/errors|platform/,engine/core/errors/"
    "engine/core/memory|platform/,engine/core/errors/,engine/core/memory/"
    "engine/core/streams|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/"
    "engine/core/values|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/"
    "engine/core/containers|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/"
    "engine/core/compression|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/,engine/core/compression/"
    "engine/core/crypto|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/,engine/core/compression/,engine/core/crypto/"
    "engine/core/services|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/,engine/core/compression/,engine/core/crypto/,engine/core/services/"
    "engine/core/schema|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/,engine/core/compression/,engine/core/crypto/,engine/core/services/,engine/core/schema/"
    "engine/core/cursor|platform/,engine/core/errors/,engine/core/memory/,engine/core/streams/,engine/core/values/,engine/core/containers/,engine/core/compression/,engine/core/crypto/,engine/core/services/,engine/core/schema/,engine/core/cursor/"
    # Inside the storage engine, lowest first: pages; the database file
    # (its layout and the page manager its internal files, free space and
    # lock files use, which the disk engine's builds on); the lock files on
    # it; the table data bases with the index interface, its key paths and
    # the table search; the B-trees, whose record index implements that
    # interface; the memory and temporary engines; the disk engine on top.
    "engine/storage/pages|platform/,engine/core/,engine/storage/pages/"
    "engine/storage/file|platform/,engine/core/,engine/storage/pages/,engine/storage/file/"
    "engine/storage/locks|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/"
    "engine/storage/table|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/,engine/storage/table/"
    "engine/storage/btree|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/,engine/storage/table/,engine/storage/btree/"
    "engine/storage/memory|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/,engine/storage/table/,engine/storage/btree/,engine/storage/memory/"
    "engine/storage/temporary|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/,engine/storage/table/,engine/storage/btree/,engine/storage/memory/,engine/storage/temporary/"
    "engine/storage/disk|platform/,engine/core/,engine/storage/pages/,engine/storage/file/,engine/storage/locks/,engine/storage/table/,engine/storage/btree/,engine/storage/memory/,engine/storage/temporary/,engine/storage/disk/"
    # Inside the dataset layer: the bridge, prompts, errors, definitions and
    # the sessions (which see their databases through an interface of their
    # own) at the bottom; the record path (records read, appended, changed
    # straight through a cursor) on the bridge and the errors; the database
    # components on the sessions; the runtime, which makes the sessions;
    # datasets, then tables and queries; the repair on top.
    "engine/datasets/local|platform/,engine/core/,engine/storage/,engine/datasets/local/"
    "engine/datasets/prompts|platform/,engine/core/,engine/datasets/prompts/"
    "engine/datasets/errors|platform/,engine/core/,engine/datasets/errors/"
    "engine/datasets/definitions|platform/,engine/core/,engine/storage/,engine/datasets/definitions/"
    "engine/datasets/session|platform/,engine/core/,engine/datasets/session/"
    # The record path fills buffers without a dataset: no component of the
    # framework, though its fields, names and errors serve.
    "engine/datasets/records|!platform/db/component.h,!platform/db/data_source.h,!platform/db/dataset_base.h,platform/,engine/core/,engine/datasets/local/,engine/datasets/errors/,engine/datasets/records/"
    "engine/datasets/database|platform/,engine/core/,engine/storage/,engine/datasets/local/,engine/datasets/prompts/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/session/,engine/datasets/database/"
    "engine/datasets/runtime|platform/,engine/core/,engine/storage/,engine/datasets/local/,engine/datasets/prompts/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/session/,engine/datasets/database/,engine/datasets/runtime/"
    "engine/datasets/dataset|platform/,engine/core/,engine/storage/,engine/datasets/local/,engine/datasets/prompts/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/runtime/,engine/datasets/session/,engine/datasets/database/,engine/datasets/records/,engine/datasets/dataset/"
    "engine/datasets/table|platform/,engine/core/,engine/storage/,engine/datasets/local/,engine/datasets/prompts/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/runtime/,engine/datasets/session/,engine/datasets/database/,engine/datasets/records/,engine/datasets/dataset/,engine/datasets/table/"
    "engine/datasets/query|platform/,engine/core/,engine/storage/,engine/datasets/local/,engine/datasets/prompts/,engine/datasets/errors/,engine/datasets/definitions/,engine/datasets/runtime/,engine/datasets/session/,engine/datasets/database/,engine/datasets/records/,engine/datasets/dataset/,engine/datasets/query/"
    "engine/datasets/repair|platform/,engine/core/,engine/storage/,engine/datasets/"
    # Inside the SQL layer, from the lexer up to the processor: the nodes
    # of an expression tree on the lexer; the subqueries, nodes that run a
    # query (the comparisons see them through ISubqueryOperand); the grammar
    # that makes both from tokens; the operators; the planner, which builds
    # operator trees from what the statements parse, so it stands on the
    # operators and below the statements.
    "engine/sql/lexer|${sql_lexer}"
    "engine/sql/expressions|${sql_expressions}"
    "engine/sql/subqueries|${sql_subqueries}"
    "engine/sql/grammar|${sql_grammar}"
    # The operators' row loops read and write through the record path and
    # the bridge; they see tables as objects (definitions, locks, indexes),
    # never the dataset component's navigation and buffers, which only the
    # statements that run a query for its dataset reach.
    "engine/sql/operators|${sql_row_loops}"
    "engine/sql/planner|${sql_planner}"
    "engine/sql/statements|${sql_statements}"
    "engine/sql/processor|${sql_statements},engine/sql/processor/"
    "app/data|${app_data}"
    "app/schema|${app_schema}"
    "app/startup|${app_startup}"
    "app/helpers|${app_helpers}"
    "app/lines|${app_lines}"
    "app/backup|${app_lines},app/backup/"
    "app/catalogue|${app_lines},app/catalogue/"
    "app/cost|${app_lines},app/cost/"
    "app/dialogs|${app_lines},app/dialogs/"
    "app/report|${app_lines},app/report/"
    "app/settings|${app_lines},app/settings/"
    "app/import|${app_forms},app/import/"
    "app/registers|${app_forms},app/registers/"
    "app/main|${app_forms},app/main/"
    "app/quote|${app_all}"
    "app/ui|${ui_main},app/ui/startup/,engine/sql/sql_startup.h"
    "app/ui/common|${ui_common}"
    "app/ui/catalogue|${ui_common},app/ui/catalogue/"
    "app/ui/dialogs|${ui_common},app/ui/dialogs/"
    "app/ui/import|${ui_common},app/ui/import/"
    "app/ui/report|${ui_common},app/ui/report/"
    "app/ui/settings|${ui_common},app/ui/settings/"
    "app/ui/quote|${ui_forms},app/ui/quote/"
    "app/ui/registers|${ui_forms},app/ui/registers/"
    "app/ui/main|${ui_main}"
    "app/ui/startup|${ui_main},app/ui/startup/,engine/sql/sql_startup.h")
# Every folder of these holds a place in the order: one without its own
# entry above would answer to no rule of its layer's.
set(ordered_layers platform engine/core engine/storage engine/datasets engine/sql app app/ui)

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
      set(refused FALSE)
      foreach(prefix IN LISTS allowed)
        if(prefix MATCHES "^!")
          string(SUBSTRING "${prefix}" 1 -1 prefix)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(refused TRUE)
          endif()
        else()
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endif()
      endforeach()
      if(refused)
        set(ok FALSE)
      endif()
      if(NOT ok)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
        list(APPEND offenders "${shown}: ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
set(entered_folders)
foreach(entry IN LISTS layers)
  string(REGEX REPLACE "\\|.*" "" folder "${entry}")
  list(APPEND entered_folders ${folder})
endforeach()
foreach(layer IN LISTS ordered_layers)
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    list(FIND entered_folders ${folder} entered)
    if(sources AND entered EQUAL -1)
      list(APPEND offenders "${folder}: a folder with no place in the order")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Includes that reach past a layer's or folder's own and lower ones:\n  ${listing}")
endif()
