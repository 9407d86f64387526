# Libraries by folder, and the check that keeps their dependencies one-way.
#
#   tessel_folder_library(name DIRS dir... [HEADER_ONLY] [EXCLUDE file...] [DEPENDS lib...])
#
# One static library from every .cpp in its folders (an interface library for a
# header-only folder). A library may include headers of its own folders and of the
# libraries it depends on, directly or through them; tessel_layer_check (part of
# every build) fails on any other include of a project header, so a wrong-way
# dependency cannot creep in.
function(tessel_folder_library name)
  cmake_parse_arguments(L "HEADER_ONLY" "" "DIRS;EXCLUDE;DEPENDS" ${ARGN})
  # Every .cpp of the folders, so adding a file pair needs no edit of a CMakeLists.txt.
  set(_srcs)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB _dir_srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND _srcs ${_dir_srcs})
  endforeach()
  if(L_EXCLUDE)
    list(REMOVE_ITEM _srcs ${L_EXCLUDE})
  endif()
  if(L_HEADER_ONLY)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPENDS})
  else()
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE tessel_warnings)
  endif()
  list(JOIN L_DIRS "," _dirs)
  list(JOIN L_DEPENDS "," _deps)
  set_property(GLOBAL APPEND PROPERTY TESSEL_LAYERS "${name}|${_dirs}|${_deps}")
endfunction()

# Writes the library map and checks every project source against it at build time.
function(tessel_layer_check)
  get_property(_layers GLOBAL PROPERTY TESSEL_LAYERS)
  string(REPLACE ";" "\n" _text "${_layers}")
  set(_map "${CMAKE_BINARY_DIR}/tessel-layers.txt")
  file(WRITE "${_map}" "${_text}\n")
  set(_sources)
  foreach(layer IN LISTS _layers)
    string(REPLACE "|" ";" _fields "${layer}")
    list(GET _fields 1 _dirs)
    string(REPLACE "," ";" _dirs "${_dirs}")
    foreach(dir IN LISTS _dirs)
      file(GLOB _files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
      list(APPEND _sources ${_files})
    endforeach()
  endforeach()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_stamp "${CMAKE_BINARY_DIR}/tessel-layers.checked")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/check-layers.py" "${_map}"
            "${PROJECT_SOURCE_DIR}/common/src" "${PROJECT_SOURCE_DIR}/installer/src"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/check-layers.py" "${_map}" ${_sources}
    COMMENT "Checking that libraries include only what they depend on")
  add_custom_target(tessel_layer_check ALL DEPENDS "${_stamp}")
endfunction()
