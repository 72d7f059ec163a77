# Expression parsing, evaluation and filtered scans, against SQLite for the
# scans; SQLite is linked into this program only, and the program has its
# own main to print the comparison lines.
find_package(SQLite3 REQUIRED)
add_executable(expr_bench ${CMAKE_CURRENT_LIST_DIR}/expr_bench.cpp)
target_link_libraries(expr_bench PRIVATE engine_sql SQLite::SQLite3 benchmark::benchmark)
target_include_directories(expr_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(expr_bench)
add_dependencies(release_only expr_bench)
