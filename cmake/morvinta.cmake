# One static library per source folder, named after its path:
# src/modules/vat -> morvinta_modules_vat. Sources are the folder's .cpp files.
function(morvinta_library)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[/-]" "_" name "morvinta_${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources} ${ARGN})
  # From http up nearly every file reads JSON; below, most files would spend
  # longer loading the precompiled header than they save by it.
  if(MORVINTA_PCH AND rel MATCHES "^(http|modules/)")
    target_precompile_headers(${name} REUSE_FROM morvinta_pch)
  endif()
  set(MORVINTA_TARGET ${name} PARENT_SCOPE)
endfunction()

# Precompiled headers: what nearly every file includes and nobody here
# changes, compiled once in a target of its own (`morvinta_pch`) and reused by
# the libraries from http up. g++ uses such a header only when the reusing
# target compiles with the same flags and the same values of the macros the
# headers read, so the host links the same interface libraries as its users
# (fmt's FMT_SHARED); where they differ, -Winvalid-pch says so and the file is
# compiled without it. SQLiteCpp stays out: its SQLITE_ENABLE_COLUMN_METADATA
# comes in only from storage-sqlite up. The tests have none: their files spend
# their time generating code, and a header with GoogleTest, GoogleMock and
# cpp-httplib cost as much to load as it saved (bench/README.md).
set(MORVINTA_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
  <stdexcept> <string> <string_view> <tuple> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

function(morvinta_pch_host name)
  cmake_parse_arguments(PCH "" "" "HEADERS;LINK" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled header of ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${PCH_LINK})
  target_precompile_headers(${name} PRIVATE ${PCH_HEADERS})
endfunction()

# Embeds every file of `dir` matching `glob` into `target` (see embed_files.cmake).
function(morvinta_embed target dir glob header namespace function type numbered)
  file(GLOB inputs CONFIGURE_DEPENDS ${dir}/${glob})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  # Named relative to the sources, so the generated file is the same in every clone.
  file(RELATIVE_PATH label ${PROJECT_SOURCE_DIR} ${dir})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DSOURCE_DIR=${dir} -DLABEL=${label} -DGLOB=${glob} -DHEADER=${header}
            -DNAMESPACE=${namespace} -DFUNCTION=${function} -DTYPE=${type} -DNUMBERED=${numbered}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
