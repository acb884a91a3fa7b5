# bench/table_bench DIR: the table task without a model on NAME.png files with NAME.csv truth;
# --make-fixtures DIR draws such tables; --document PDF compares words against pdftotext.
add_executable(table_bench ${CMAKE_CURRENT_LIST_DIR}/table_bench.cpp)
target_link_libraries(table_bench PRIVATE quillon::app Qt6::Gui)
