# bench/screen_bench DIR: word recall and precision of the document task on screen captures with
# their truth; --plain reads them without the screen preprocessing; --write-fixtures DIR draws them.
add_executable(screen_bench ${CMAKE_CURRENT_LIST_DIR}/screen_bench.cpp)
target_link_libraries(screen_bench PRIVATE quillon::engine Qt6::Widgets)
