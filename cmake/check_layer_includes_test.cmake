# Runs the layer check over small trees of one injected file each and fails
# when it lets a wrong include through or refuses a right one: the check
# passing on the project's own tree says nothing about whether it can fail.
#
#   cmake -D SOURCE_DIR=<project folder> -D WORK_DIR=<scratch folder>
#         -P check_layer_includes_test.cmake

# <file>|<the include it holds>|<refused: offender named, or "passes">
set(cases
    # The program stands on the dataset layer, never on storage or SQL.
    "app/backup/injected.cpp|engine/storage/file/journal.h|refused"
    "app/main/injected.cpp|engine/sql/sql_startup.h|refused"
    "app/quote/injected.cpp|engine/datasets/query/query.h|passes"
    "app/data/injected.cpp|engine/core/errors/exception.h|passes"
    # Backward inside app/: the data module below the schema, the helpers
    # below the forms, the forms' logic below the main window.
    "app/data/injected.cpp|app/schema/base_schema.h|refused"
    "app/helpers/injected.cpp|app/cost/norm_rule.h|refused"
    # The quote's stored lines between the helpers and the forms' logic.
    "app/lines/injected.cpp|app/helpers/trim.h|passes"
    "app/lines/injected.cpp|app/report/quote_report.h|refused"
    "app/report/injected.cpp|app/lines/quote_line.h|passes"
    "app/cost/injected.h|app/catalogue/name_rows.h|refused"
    "app/main/injected.cpp|app/quote/quote_form_logic.h|refused"
    "app/quote/injected.cpp|app/main/main_windows.h|passes"
    # The logic never includes its views.
    "app/quote/injected.cpp|app/ui/quote/quote_window.h|refused"
    # Backward inside app/ui/, and the SQL layer only for the start.
    "app/ui/common/injected.cpp|app/ui/startup/start_program.h|refused"
    "app/ui/report/injected.cpp|app/ui/quote/quote_window.h|refused"
    "app/ui/main/injected.cpp|engine/sql/sql_startup.h|refused"
    "app/ui/main/injected.cpp|app/ui/settings/login_dialog.h|passes"
    "app/ui/startup/injected.cpp|engine/sql/sql_startup.h|passes"
    "app/ui/startup/injected.cpp|engine/storage/disk/disk_page_manager.h|refused"
    # A folder the order does not name.
    "app/unplaced/injected.cpp|app/data/data_module.h|refused"
    # Inside the platform: the OS below text, the folders on text apart.
    "platform/os/injected.cpp|platform/text/code_page.h|refused"
    "platform/db/injected.cpp|platform/text/code_page.h|passes"
    "platform/db/injected.cpp|platform/ui/grid/grid_model.h|refused"
    "platform/unplaced/injected.cpp|platform/os/file.h|refused"
    # The repair stands on the whole dataset layer.
    "engine/datasets/repair/injected.cpp|engine/datasets/table/table.h|passes"
    "engine/datasets/repair/injected.cpp|engine/sql/sql_startup.h|refused"
    "engine/datasets/unplaced/injected.cpp|engine/datasets/table/table.h|refused"
    # Inside the SQL layer: the nodes below the subqueries, both below the
    # grammar, all of them below the operators.
    "engine/sql/expressions/injected.cpp|engine/sql/subqueries/subquery_node.h|refused"
    "engine/sql/expressions/injected.cpp|engine/sql/grammar/expr_parser.h|refused"
    "engine/sql/subqueries/injected.cpp|engine/sql/grammar/expr_parser.h|refused"
    "engine/sql/subqueries/injected.cpp|engine/sql/expressions/comparison_nodes.h|passes"
    "engine/sql/grammar/injected.cpp|engine/sql/subqueries/subquery_node.h|passes"
    "engine/sql/grammar/injected.cpp|engine/sql/operators/table_operator.h|refused"
    "engine/sql/unplaced/injected.cpp|engine/sql/lexer/lexer.h|refused"
    # The operators below the planner, the planner below the statements;
    # the SQL layer reaches storage only through the dataset layer.
    "engine/sql/operators/injected.cpp|engine/sql/planner/select_plan.h|refused"
    "engine/sql/planner/injected.cpp|engine/sql/statements/sql_command.h|refused"
    "engine/sql/planner/injected.cpp|engine/sql/operators/join_operator.h|passes"
    "engine/sql/statements/injected.cpp|engine/sql/planner/select_plan.h|passes"
    "engine/sql/statements/injected.cpp|engine/storage/disk/disk_table_data.h|refused"
    "engine/sql/operators/injected.cpp|engine/storage/table/table_data.h|refused"
    "engine/sql/processor/injected.cpp|engine/storage/pages/page.h|refused"
    # Every folder of the core and of storage holds a place in the order.
    "engine/core/unplaced/injected.cpp|engine/core/errors/exception.h|refused"
    "engine/storage/unplaced/injected.cpp|engine/storage/pages/page.h|refused"
    "engine/core/values/injected.cpp|engine/core/cursor/cursor.h|refused"
    "engine/storage/pages/injected.cpp|engine/storage/btree/btree_page.h|refused"
    # The record path stands on the bridge, below the dataset component; a
    # row loop reads and writes through it, never through the component.
    "engine/datasets/records/injected.cpp|engine/datasets/local/local_cursor.h|passes"
    "engine/datasets/records/injected.cpp|engine/datasets/dataset/dataset.h|refused"
    # ... and fills buffers without the framework's components.
    "engine/datasets/records/injected.cpp|platform/db/dataset_base.h|refused"
    "engine/datasets/records/injected.cpp|platform/db/field.h|passes"
    "engine/datasets/dataset/injected.cpp|engine/datasets/records/record_reader.h|passes"
    "engine/sql/operators/injected.cpp|engine/datasets/records/record_reader.h|passes"
    "engine/sql/operators/injected.cpp|engine/datasets/table/table.h|passes"
    "engine/sql/operators/injected.cpp|engine/datasets/dataset/dataset.h|refused"
    "engine/sql/statements/dml/injected.cpp|engine/datasets/dataset/dataset.h|passes")

set(failures)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(GET parts 2 expected)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/${file} "#include \"${header}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${WORK_DIR}
                          -P ${SOURCE_DIR}/cmake/check_layer_includes.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "passes")
    if(NOT result EQUAL 0)
      list(APPEND failures "${file} including ${header} was refused:\n${output}")
    endif()
  else()
    # The refusal names the file (the unplaced folder by its name).
    get_filename_component(folder ${file} DIRECTORY)
    if(result EQUAL 0)
      list(APPEND failures "${file} including ${header} passed")
    elseif(NOT output MATCHES "${file}: ${header}" AND NOT output MATCHES "${folder}: a folder with no place")
      list(APPEND failures "${file} including ${header} failed without naming it:\n${output}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  list(JOIN failures "\n  " listing)
  message(FATAL_ERROR "The layer check answered wrongly:\n  ${listing}")
endif()
