# The window shell's asset serving: one request of the largest script.
add_executable(asset_bench ${CMAKE_CURRENT_LIST_DIR}/asset_bench.cpp)
target_link_libraries(asset_bench PRIVATE corvane_shell corvane_assets benchmark::benchmark)
