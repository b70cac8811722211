# Builds the pages with vite and copies the result to SNAPSHOT, under a lock
# shared by every build tree, so that two builds never read a half-written dist.
# (GUARD PROCESS: GUARD FILE crashes CMake 3.25 in script mode.)
foreach(var PAGES_DIR NPM LOCK_FILE SNAPSHOT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_pages.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(lock_dir "${LOCK_FILE}" DIRECTORY)
file(MAKE_DIRECTORY "${lock_dir}")
file(LOCK "${LOCK_FILE}" GUARD PROCESS TIMEOUT 1200 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "Could not lock ${LOCK_FILE}: ${lock_result}")
endif()

if(NOT EXISTS "${PAGES_DIR}/node_modules")
  message(STATUS "Installing the pages' npm packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${PAGES_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${PAGES_DIR} (${rc})")
  endif()
endif()

execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${PAGES_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${PAGES_DIR} (${rc})")
endif()
if(NOT EXISTS "${PAGES_DIR}/dist/index.html")
  message(FATAL_ERROR "npm run build left no ${PAGES_DIR}/dist/index.html")
endif()

file(REMOVE_RECURSE "${SNAPSHOT}")
file(COPY "${PAGES_DIR}/dist/" DESTINATION "${SNAPSHOT}")
