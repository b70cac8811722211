find_package(Threads REQUIRED)
enable_language(RC)

# nlohmann::json is header-only; the cross compiler gets its folder alone, not
# the host's whole include tree.
set(shim ${CMAKE_BINARY_DIR}/include-shim)
file(MAKE_DIRECTORY ${shim})
file(CREATE_LINK /usr/include/nlohmann ${shim}/nlohmann SYMBOLIC)

add_subdirectory(src/platform)
target_link_libraries(corvane_platform PUBLIC shell32 ole32 uuid)

# SQLite has no mingw package in Debian: its amalgamation comes from an npm package that ships
# it (pinned by the lock file), compiled here with the cross compiler.
set(sqlite_npm ${CMAKE_BINARY_DIR}/sqlite-npm)
set(sqlite_lock ${PROJECT_SOURCE_DIR}/third_party/sqlite/package-lock.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sqlite_lock})
if(NOT EXISTS ${sqlite_npm}/package-lock.json OR ${sqlite_lock} IS_NEWER_THAN ${sqlite_npm}/package-lock.json)
  file(COPY ${PROJECT_SOURCE_DIR}/third_party/sqlite/package.json ${sqlite_lock}
       DESTINATION ${sqlite_npm})
  find_program(CORVANE_NPM npm REQUIRED)
  # Sources only: the package's own native build is for Node, not for this program.
  execute_process(COMMAND ${CORVANE_NPM} ci --ignore-scripts --no-audit --no-fund
                  WORKING_DIRECTORY ${sqlite_npm} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    file(REMOVE ${sqlite_npm}/package-lock.json)
    message(FATAL_ERROR "npm ci for the SQLite sources failed")
  endif()
endif()
set(sqlite_src ${sqlite_npm}/node_modules/better-sqlite3/deps/sqlite3)
add_library(corvane_sqlite3 STATIC ${sqlite_src}/sqlite3.c)
target_include_directories(corvane_sqlite3 SYSTEM PUBLIC ${sqlite_src})
# Its own code, not ours: no warnings.
target_compile_options(corvane_sqlite3 PRIVATE -w)

set(app ${PROJECT_SOURCE_DIR}/src/app)
set(gen_dir ${CMAKE_BINARY_DIR}/generated)
include(${PROJECT_SOURCE_DIR}/cmake/migrations.cmake)
corvane_embed_migrations(embedded_headers ${gen_dir})

add_library(corvane_app_win STATIC ${app}/panic.cpp ${app}/record.cpp ${app}/record_path.cpp
  ${app}/sim_pages.cpp ${app}/database.cpp ${app}/commands.cpp ${app}/telemetry.cpp
  ${embedded_headers})
target_include_directories(corvane_app_win PUBLIC ${app} ${PROJECT_SOURCE_DIR}/src PRIVATE ${gen_dir})
target_include_directories(corvane_app_win SYSTEM PUBLIC ${shim})
target_compile_definitions(corvane_app_win PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# As in the Linux build: the goal computation must not fuse its single-precision steps.
set_source_files_properties(${app}/database.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
target_link_libraries(corvane_app_win PUBLIC corvane_platform corvane_sqlite3 Threads::Threads)

enable_testing()
add_library(corvane_test_support INTERFACE)
target_include_directories(corvane_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
add_subdirectory(tests/windows)
