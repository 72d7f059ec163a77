# The spreadsheet import of 10,000 specifications x 30 norms: reading and
# tidying, the checks, the inserts; the inserts also on SQLite for the
# ratio, so this program links SQLite and has its own main.
find_package(SQLite3 REQUIRED)
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp
               ${CMAKE_CURRENT_LIST_DIR}/statement_notes.cpp)
target_link_libraries(import_bench PRIVATE app_core SQLite::SQLite3 benchmark::benchmark)
target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(import_bench)
add_dependencies(release_only import_bench)
