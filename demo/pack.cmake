# Packs the demo bundles as the download servers hold them:
#   cmake -DSTAGE=<folder with the bundles> -DSITE=<web root> -P pack.cmake
# tessel/tessel_tool_1_0_0.tar.gz with tessel/osx_100.md5 beside it, and
# sidecar/velmo_sidecar_1_0.zip with its metadata sidecar/sidecar.xml.
file(MAKE_DIRECTORY "${SITE}/tessel" "${SITE}/sidecar")

# Packs one bundle of the stage folder into archive; md5_var receives its digest.
function(pack_bundle bundle archive mode format md5_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} "${archive}" --format=${format} "${bundle}"
    WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot pack ${archive}")
  endif()
  file(MD5 "${archive}" digest)
  set(${md5_var} ${digest} PARENT_SCOPE)
endfunction()

pack_bundle("Tessel Tool.app" "${SITE}/tessel/tessel_tool_1_0_0.tar.gz" czf gnutar _md5)
file(WRITE "${SITE}/tessel/osx_100.md5" "${_md5}\n")

pack_bundle("Velmo Mobile Sidecar.app" "${SITE}/sidecar/velmo_sidecar_1_0.zip" cf zip _sidecar_md5)
file(WRITE "${SITE}/sidecar/sidecar.xml"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<sidecar>
  <package>
    <osx>
      <url>sidecar/velmo_sidecar_1_0.zip</url>
      <md5>${_sidecar_md5}</md5>
    </osx>
  </package>
</sidecar>
")
