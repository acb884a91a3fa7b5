# bench/math_bench FILE: parse alone and parse+layout with real fonts, one formula per line.
add_executable(math_bench ${CMAKE_CURRENT_LIST_DIR}/math_bench.cpp)
target_link_libraries(math_bench PRIVATE quillon::mathqt)
