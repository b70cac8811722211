# corvane_lowercase_table(<var> <dir>): generates <dir>/platform/lowercase_data.h, the full
# default lower-case mapping, from the build machine's ICU, and puts its path into <var>.
function(corvane_lowercase_table out_var gen_dir)
  set(out ${gen_dir}/platform/lowercase_data.h)
  set(source ${PROJECT_SOURCE_DIR}/tools/lowercase-table/generate.cpp)
  if(CMAKE_CROSSCOMPILING)
    # The generator runs on the build machine, so it is built with its compiler and its ICU.
    find_program(CORVANE_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    set(generator ${CMAKE_BINARY_DIR}/tools/lowercase-table/generate)
    add_custom_command(
      OUTPUT ${generator}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools/lowercase-table
      COMMAND ${CORVANE_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror ${source} -licuuc
              -o ${generator}
      DEPENDS ${source}
      COMMENT "Building the lower-case table generator for the build machine")
  else()
    add_executable(lowercase-table-generate ${source})
    target_link_libraries(lowercase-table-generate PRIVATE PkgConfig::ICU)
    set(generator lowercase-table-generate)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen_dir}/platform
    COMMAND ${generator} ${out}
    DEPENDS ${generator}
    COMMENT "Generating the lower-case table from ICU")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
