# One static library per source folder, named after its path:
# src/modules/vat -> morvinta_modules_vat. Sources are the folder's .cpp files.
function(morvinta_library)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[/-]" "_" name "morvinta_${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources} ${ARGN})
  set(MORVINTA_TARGET ${name} PARENT_SCOPE)
endfunction()

# Embeds every file of `dir` matching `glob` into `target` (see embed_files.cmake).
function(morvinta_embed target dir glob header namespace function type numbered)
  file(GLOB inputs CONFIGURE_DEPENDS ${dir}/${glob})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DSOURCE_DIR=${dir} -DGLOB=${glob} -DHEADER=${header}
            -DNAMESPACE=${namespace} -DFUNCTION=${function} -DTYPE=${type} -DNUMBERED=${numbered}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
