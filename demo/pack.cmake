# Packs the demo bundles as the download servers hold them:
#   cmake -DSTAGE=<folder with the bundles> -DSITE=<web root> -P pack.cmake
# tessel/tessel_tool_1_0_0.tar.gz with tessel/osx_100.md5 beside it, and
# sidecar/velmo_sidecar_1_0.zip with its metadata sidecar/sidecar.xml.
file(MAKE_DIRECTORY "${SITE}/tessel" "${SITE}/sidecar")

set(_package "${SITE}/tessel/tessel_tool_1_0_0.tar.gz")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${_package}" --format=gnutar "Tessel Tool.app"
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "cannot pack ${_package}")
endif()
file(MD5 "${_package}" _md5)
file(WRITE "${SITE}/tessel/osx_100.md5" "${_md5}\n")

set(_sidecar "${SITE}/sidecar/velmo_sidecar_1_0.zip")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${_sidecar}" --format=zip "Velmo Mobile Sidecar.app"
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "cannot pack ${_sidecar}")
endif()
file(MD5 "${_sidecar}" _sidecar_md5)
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
