# One static library per source folder, named after its path:
# src/modules/vat -> morvinta_modules_vat. Sources are the folder's .cpp files.
function(morvinta_library)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[/-]" "_" name "morvinta_${rel}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources} ${ARGN})
  # From http up nearly every file reads JSON; below, most files would spend
  # longer loading the precompiled header than they save by it. Two modules
  # link libraries whose flags (-pthread, _LARGEFILE64_SOURCE) the standard
  # headers read, so g++ would refuse the shared header there; they compile
  # one of their own.
  if(rel MATCHES "^modules/(bank|mailbox)$")
    morvinta_use_pch(${name} OWN ${MORVINTA_PCH_HEADERS})
  elseif(rel MATCHES "^(http|modules/)")
    morvinta_use_pch(${name} morvinta_pch)
  endif()
  set(MORVINTA_TARGET ${name} PARENT_SCOPE)
endfunction()

# Precompiled headers: what nearly every file includes and nobody here
# changes often, compiled once in a target of its own (`morvinta_pch`) and
# reused by the libraries from http up. g++ uses such a header only when the
# reusing target compiles with the same flags and the same values of the
# macros the headers read, so the host links the same interface libraries as
# its users (fmt's FMT_SHARED, SQLiteCpp's SQLITE_ENABLE_COLUMN_METADATA);
# where they differ, -Winvalid-pch says so and the file is compiled without
# it. The floors below http go without: most of their files include no JSON
# and would spend longer loading the header than they save by it.
set(MORVINTA_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <set>
  <stdexcept> <string> <string_view> <tuple> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp> <SQLiteCpp/SQLiteCpp.h>
  [["core/api_error.hpp"]] [["core/dates.hpp"]] [["core/decimal.hpp"]] [["core/text.hpp"]]
  [["storage-sqlite/statement.hpp"]] [["storage-sqlite/storage_error.hpp"]]
  [["storage-sqlite/write_transaction.hpp"]]
  [["http/app_state.hpp"]] [["http/guards.hpp"]] [["http/router.hpp"]])

function(morvinta_pch_host name)
  cmake_parse_arguments(PCH "" "" "HEADERS;LINK" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the precompiled header of ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${PCH_LINK})
  target_precompile_headers(${name} PRIVATE ${PCH_HEADERS})
  morvinta_pch_checksum(${name})
endfunction()

# The precompiled header of `host` for `target`, when they are on; with
# `OWN` and a list of headers, one of the target's own.
function(morvinta_use_pch target host)
  if(NOT MORVINTA_PCH)
    return()
  endif()
  if(host STREQUAL "OWN")
    target_precompile_headers(${target} PRIVATE ${ARGN})
    morvinta_pch_checksum(${target})
  else()
    target_precompile_headers(${target} REUSE_FROM ${host})
    add_dependencies(${target} ${host}_pch_sum)
  endif()
endfunction()

# g++ writes the build folder's path into a precompiled header, so the
# compiler cache would key every file that uses it on the clone's folder.
# With pch_external_checksum the cache hashes a file beside the header
# instead: here the header preprocessed with the target's flags, with this
# clone's folders left out (cmake/pch_checksum.cmake), so that it changes
# with every header it holds and is the same in every clone. It is made
# before any file of the target (or of the targets reusing its header)
# compiles.
function(morvinta_pch_checksum target)
  get_target_property(dir ${target} BINARY_DIR)
  set(pch ${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx)
  set(sum ${pch}.gch.sum)
  set(prop "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(includes "$<$<BOOL:${prop}>:-I$<JOIN:${prop},;-I>>")
  set(prop "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(defines "$<$<BOOL:${prop}>:-D$<JOIN:${prop},;-D>>")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  add_custom_command(
    OUTPUT ${sum}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${sum} -DHEADER=${pch} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DBINARY_DIR=${PROJECT_BINARY_DIR}
            "-DARGS=${CMAKE_CXX_COMPILER};${flags};${includes};${defines};$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>;${CMAKE_CXX20_STANDARD_COMPILE_OPTION}"
            -P ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.cmake
    DEPENDS ${pch} ${PROJECT_SOURCE_DIR}/cmake/pch_checksum.cmake
    DEPFILE ${sum}.d
    VERBATIM)
  add_custom_target(${target}_pch_sum DEPENDS ${sum})
  add_dependencies(${target} ${target}_pch_sum)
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
