# Writes every script of IN (a |-separated list of .sql files) into OUT as a C++ raw string constant named
# kSql_<file name without extension>, so the program carries its scripts inside the binary.
string(REPLACE "|" ";" IN "${IN}")
set(_text "// Generated from src/collection/sql/*.sql; do not edit.\n#pragma once\n\nnamespace svl::sqlscripts {\n")
foreach(_f ${IN})
  get_filename_component(_name ${_f} NAME_WE)
  file(READ ${_f} _body)
  string(APPEND _text "inline constexpr const char kSql_${_name}[] = R\"svlsql(${_body})svlsql\";\n")
endforeach()
string(APPEND _text "} // namespace svl::sqlscripts\n")
file(WRITE ${OUT}.tmp "${_text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
