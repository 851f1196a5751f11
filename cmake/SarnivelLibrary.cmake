# sarnivel_library(<name> DEPENDS <targets...>)
# Every .cpp and .h in the calling folder (not its subfolders) makes up one static library, so
# adding a file to a subsystem needs no edit here.
function(sarnivel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# sarnivel_test(<file.cpp>): one test program per file, registered with ctest under the file's
# name, run offscreen with a pinned time zone and locale.
# A test given UI (one in the subsystem's ui/ folder, it needs windows) is named
# "<subsystem>_ui_<file>".
function(sarnivel_test file)
  cmake_parse_arguments(ARG "UI" "" "" ${ARGN})
  get_filename_component(_name ${file} NAME_WE)
  get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(ARG_UI)
    set(_target ${_dir}_ui_${_name})
  else()
    set(_target ${_dir}_${_name})
  endif()
  add_executable(${_target} ${file})
  target_link_libraries(${_target} PRIVATE svl_testsupport)
  target_compile_options(${_target} PRIVATE -Wall -Wextra)
  set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${_target} COMMAND ${_target})
  set_tests_properties(${_target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8;SARNIVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};SARNIVEL_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endfunction()

# Every test_*.cpp of the calling folder becomes a test program.
function(sarnivel_tests_in_folder)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(_t ${_tests})
    sarnivel_test(${_t})
  endforeach()
  file(GLOB _ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/test_*.cpp)
  foreach(_t ${_ui_tests})
    sarnivel_test(${_t} UI)
  endforeach()
endfunction()
