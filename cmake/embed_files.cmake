# Generates a C++ source that holds every file of a folder as a string, so the
# server carries its data (migration scripts, chart templates) inside the
# binary. Run at build time with:
#   OUTPUT      the .cpp to write
#   SOURCE_DIR  the folder; GLOB the file pattern in it (list order is name order)
#   LABEL       the folder as named in the generated file's first line
#   HEADER      the header declaring the entry type and the function
#   NAMESPACE   the namespace of the function
#   FUNCTION    the function's name; it returns const std::vector<TYPE>&
#   TYPE        the entry type: {number, name, text} when NUMBERED is ON, else {name, text}
set(out "// Generated from ${LABEL}; do not edit.\n")
string(APPEND out "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND out "const std::vector<${TYPE}>& ${FUNCTION}() {\n  static const std::vector<${TYPE}> entries = {\n")
file(GLOB SOURCES "${SOURCE_DIR}/${GLOB}")
list(SORT SOURCES)
foreach(file IN LISTS SOURCES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" text)
  string(FIND "${text}" ")embedded\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the raw-string delimiter")
  endif()
  if(NUMBERED)
    string(REGEX MATCH "^[0-9]+" number "${name}")
    math(EXPR number "${number}")
    string(APPEND out "    {${number}, \"${name}\", R\"embedded(${text})embedded\"},\n")
  else()
    string(APPEND out "    {\"${name}\", R\"embedded(${text})embedded\"},\n")
  endif()
endforeach()
string(APPEND out "  };\n  return entries;\n}\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
