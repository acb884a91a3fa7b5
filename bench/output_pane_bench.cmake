# bench/output_pane_bench: switching the output pane between two captures with typeset results,
# and building the formatted page of a large table.
add_executable(output_pane_bench ${CMAKE_CURRENT_LIST_DIR}/output_pane_bench.cpp)
target_link_libraries(output_pane_bench PRIVATE quillon::ui)
