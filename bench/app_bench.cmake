# The program's start routine and grid fillers on a program database; the
# register grid's SELECT also runs on SQLite for comparison, so the program
# links SQLite here only and has its own main to print the statements and
# ratios after Google Benchmark's output.
find_package(SQLite3 REQUIRED)
# Cases of their own live in app_bench_*.cpp (app_bench_cases.h).
file(GLOB app_bench_case_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/app_bench_*.cpp)
add_executable(app_bench ${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/sqlite_bench_support.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/statement_notes.cpp ${app_bench_case_sources})
target_link_libraries(app_bench PRIVATE app_core SQLite::SQLite3 benchmark::benchmark)
target_include_directories(app_bench PRIVATE ${PROJECT_SOURCE_DIR})
roz_compile_options(app_bench)
add_dependencies(release_only app_bench)
