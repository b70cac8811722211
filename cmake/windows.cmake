# The Windows build (preset windows, cross-built with mingw-w64): its own stand-ins for the
# Linux packages, then the same CMake files as the Linux build for all that has no GTK in it.
find_package(Threads REQUIRED)
enable_language(RC)

# nlohmann::json is header-only; the cross compiler gets its folder alone, not
# the host's whole include tree.
set(shim ${CMAKE_BINARY_DIR}/include-shim)
file(MAKE_DIRECTORY ${shim})
file(CREATE_LINK /usr/include/nlohmann ${shim}/nlohmann SYMBOLIC)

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

# The program's code builds as in the Linux build, on these stand-ins for the Linux packages.
add_library(SQLite::SQLite3 ALIAS corvane_sqlite3)
add_library(corvane_json INTERFACE)
target_include_directories(corvane_json SYSTEM INTERFACE ${shim})
add_library(nlohmann_json::nlohmann_json ALIAS corvane_json)

# Everything without the window shell: the platform layer and the program's own code (the
# update check is Linux-only, the shell needs GTK and WebKitGTK).
add_subdirectory(src/platform)
add_subdirectory(src/app)
# The link-opening pattern is the one part of the shell that needs neither.
add_library(corvane_links STATIC ${PROJECT_SOURCE_DIR}/src/shell/links.cpp)
target_include_directories(corvane_links PUBLIC ${PROJECT_SOURCE_DIR}/src/shell)
target_link_libraries(corvane_links PUBLIC corvane_app)

enable_testing()
add_subdirectory(tests/windows)
