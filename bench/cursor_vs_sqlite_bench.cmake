# The local cursor against SQLite; SQLite is linked into this program only,
# and the program has its own main to print the comparison lines.
find_package(SQLite3 REQUIRED)
add_executable(cursor_vs_sqlite_bench ${CMAKE_CURRENT_LIST_DIR}/cursor_vs_sqlite_bench.cpp)
target_link_libraries(cursor_vs_sqlite_bench PRIVATE engine_datasets SQLite::SQLite3 benchmark::benchmark)
target_include_directories(cursor_vs_sqlite_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(cursor_vs_sqlite_bench)
