roz_bench(sql_front_bench ${CMAKE_CURRENT_LIST_DIR}/sql_front_bench.cpp DEPS engine_sql)
