# Writes the checksum that the compiler cache hashes in place of a
# precompiled header (see morvinta_pch_checksum in morvinta.cmake): the
# header preprocessed with its target's flags, the folders of this clone
# named by placeholders, so the same sources give the same sum anywhere.
# -DOUTPUT=<sum> -DHEADER=<cmake_pch.hxx> -DSOURCE_DIR= -DBINARY_DIR= -DARGS=<compiler and flags>
execute_process(COMMAND ${ARGS} -w -E -x c++-header ${HEADER} -MD -MF ${OUTPUT}.d -MT ${OUTPUT} -o ${OUTPUT}.i
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not preprocess ${HEADER}")
endif()
file(READ ${OUTPUT}.i text)
string(REPLACE "${BINARY_DIR}" "<build>" text "${text}")
string(REPLACE "${SOURCE_DIR}" "<source>" text "${text}")
string(SHA256 sum "${text}")
file(REMOVE ${OUTPUT}.i)
file(WRITE ${OUTPUT}.new "${sum}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
