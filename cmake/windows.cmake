find_package(Threads REQUIRED)

# nlohmann::json is header-only; the cross compiler gets its folder alone, not
# the host's whole include tree.
set(shim ${CMAKE_BINARY_DIR}/include-shim)
file(MAKE_DIRECTORY ${shim})
file(CREATE_LINK /usr/include/nlohmann ${shim}/nlohmann SYMBOLIC)

add_subdirectory(src/platform)
target_link_libraries(corvane_platform PUBLIC shell32 ole32 uuid)

set(app ${PROJECT_SOURCE_DIR}/src/app)
add_library(corvane_app_win STATIC ${app}/panic.cpp ${app}/record.cpp ${app}/record_path.cpp)
target_include_directories(corvane_app_win PUBLIC ${app} ${PROJECT_SOURCE_DIR}/src)
target_include_directories(corvane_app_win SYSTEM PUBLIC ${shim})
target_compile_definitions(corvane_app_win PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(corvane_app_win PUBLIC corvane_platform Threads::Threads)

enable_testing()
add_library(corvane_test_support INTERFACE)
target_include_directories(corvane_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
add_subdirectory(tests/windows)
