# bench/ocr_bench IMAGE...: the platform recognizer (document task) with a warm engine, per image;
# --compare also times the tesseract command on the same images, --write-page OUT renders a
# 144-dpi letter page to measure with.
add_executable(ocr_bench ${CMAKE_CURRENT_LIST_DIR}/ocr_bench.cpp)
target_link_libraries(ocr_bench PRIVATE quillon::engine Qt6::Gui)
