# corvane_embed_migrations(<var> <dir>): generates, under <dir>, one header per
# script of the record table's migration holding its bytes exactly, and puts
# their paths into <var>.
function(corvane_embed_migrations out_var gen_dir)
  set(migration_dir ${PROJECT_SOURCE_DIR}/migrations/2023-12-17-003912_create_record_table)
  set(headers)
  foreach(part up down)
    set(out ${gen_dir}/migrations/create_record_table_${part}.h)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${migration_dir}/${part}.sql -DOUTPUT=${out}
              -DNAME=create_record_table_${part} -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
      DEPENDS ${migration_dir}/${part}.sql ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
      COMMENT "Embedding migration ${part}.sql")
    list(APPEND headers ${out})
  endforeach()
  set(${out_var} ${headers} PARENT_SCOPE)
endfunction()
