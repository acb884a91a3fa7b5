# bench/import_bench PDF: makeCaptures on a PDF, against pdftoppm on the same file.
# bench/import_bench --make-pdf OUT PAGES writes a text PDF to measure with.
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
target_link_libraries(import_bench PRIVATE quillon::app)
