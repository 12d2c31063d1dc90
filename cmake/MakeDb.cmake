# cmake -DOUT=file.db -DSCRIPTS="a.sql|b.sql" -P MakeDb.cmake
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
file(REMOVE ${OUT} ${OUT}.tmp)
foreach(script ${SCRIPTS})
  execute_process(COMMAND sqlite3 -bail ${OUT}.tmp INPUT_FILE ${script} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE ${OUT}.tmp)
    message(FATAL_ERROR "${script}: ${err}")
  endif()
endforeach()
# Shipped in WAL mode, so that threads opening a fresh copy at once never race to switch it.
execute_process(COMMAND sqlite3 ${OUT}.tmp "PRAGMA journal_mode=WAL;" RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "journal mode: ${err}")
endif()
file(CHMOD ${OUT}.tmp PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME ${OUT}.tmp ${OUT})
