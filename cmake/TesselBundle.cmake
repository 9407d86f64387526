# Helpers for building bundles of the form Name.app/Contents/{MacOS,Resources,Info.plist}.

# Links static libraries whose objects register themselves at static initialisation;
# without whole-archive the linker would drop them as unreferenced.
function(tessel_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# Writes Contents/Info.plist for a bundle folder.
function(tessel_write_info_plist bundle_dir identifier executable version)
  set(BUNDLE_IDENTIFIER "${identifier}")
  set(BUNDLE_EXECUTABLE "${executable}")
  set(BUNDLE_VERSION "${version}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in" "${bundle_dir}/Contents/Info.plist" @ONLY)
endfunction()

