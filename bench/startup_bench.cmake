# bench/startup_bench QUILLON [RUNS] [CAPTURES]: milliseconds until the main window is mapped on a
# virtual X server, Quillon against gImageReader (when installed), median of RUNS starts each.
pkg_check_modules(STARTUP_XCB IMPORTED_TARGET xcb)
if(STARTUP_XCB_FOUND)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE quillon::app Qt6::Core PkgConfig::STARTUP_XCB)
endif()
