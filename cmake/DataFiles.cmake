# Builds the three SQLite data files of the program folder from the SQL scripts
# in resources/sql, and copies the shipped folders next to the executable.
set(QV_VERSION_TEXT "16.1")
set(QV_DATA_FILES)
foreach(stem datacfg gridcfg updatecfg)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/sql/${stem}_*.sql)
  list(SORT scripts)
  # Joined with "|": a ";" inside a custom command's argument would split the command.
  list(JOIN scripts "|" script_arg)
  set(out ${PROGRAM_DIR}/TP_${stem}${QV_VERSION_TEXT}.db)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DSCRIPTS=${script_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/MakeDb.cmake
    DEPENDS ${scripts} ${CMAKE_SOURCE_DIR}/cmake/MakeDb.cmake
    COMMENT "Building TP_${stem}${QV_VERSION_TEXT}.db"
    VERBATIM)
  list(APPEND QV_DATA_FILES ${out})
endforeach()

set(QV_CONFIG_INI ${PROGRAM_DIR}/config.ini)
add_custom_command(OUTPUT ${QV_CONFIG_INI}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/config.ini ${QV_CONFIG_INI}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/config.ini)

add_custom_target(data_files ALL DEPENDS ${QV_DATA_FILES} ${QV_CONFIG_INI})
foreach(dir Print_bak Template Filetype MyWeb Navigator)
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${dir})
    add_custom_command(TARGET data_files POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/${dir} ${PROGRAM_DIR}/${dir})
  endif()
endforeach()
# The default claim style starts as a copy of its template.
add_custom_command(TARGET data_files POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/Print_bak/Sample_Expense_Y.fr3
          ${PROGRAM_DIR}/Print/ss_expense_y1.fr3)
