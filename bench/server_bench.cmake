# bench/server_bench.py (target server_bench): quillon recognize over 40 pages against a stand-in
# model server that answers after 500 ms, at concurrency 1, 2, 4 and 8; pages/s and CPU per page.
add_custom_target(server_bench
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/server_bench.py --quillon $<TARGET_FILE:quillon>
  DEPENDS quillon
  USES_TERMINAL
  COMMENT "server_bench")
