add_executable(telemetry_bench ${CMAKE_CURRENT_LIST_DIR}/telemetry_bench.cpp)
target_link_libraries(telemetry_bench PRIVATE corvane_app corvane_test_support
  corvane_sim_page_writer benchmark::benchmark)
