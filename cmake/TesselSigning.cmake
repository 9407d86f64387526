# Code signing of bundles. Without a maker's identity the build generates a
# development identity into the build folder (never into the sources) and trusts its
# CA, so a development start verifies as signed.
set(TESSEL_SIGNING_IDENTITY "" CACHE PATH
  "Folder with signer.pem, signer.key (and optionally chain.pem); empty: a generated development identity")
set(TESSEL_DEV_IDENTITY_DIR "${CMAKE_BINARY_DIR}/signing" CACHE INTERNAL "")
if(TESSEL_SIGNING_IDENTITY)
  set(_tessel_default_anchors "${TESSEL_SIGNING_IDENTITY}/ca.pem")
else()
  set(_tessel_default_anchors "${TESSEL_DEV_IDENTITY_DIR}/ca.pem")
endif()
set(TESSEL_TRUST_ANCHORS "${_tessel_default_anchors}" CACHE FILEPATH
  "PEM trust anchors the installer checks code signatures against (compiled in)")

if(NOT TESSEL_SIGNING_IDENTITY)
  add_custom_command(
    OUTPUT "${TESSEL_DEV_IDENTITY_DIR}/ca.pem" "${TESSEL_DEV_IDENTITY_DIR}/signer.pem"
           "${TESSEL_DEV_IDENTITY_DIR}/signer.key"
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-signing-identity" "${TESSEL_DEV_IDENTITY_DIR}"
    COMMENT "Generating the development signing identity")
  add_custom_target(tessel_signing_identity DEPENDS "${TESSEL_DEV_IDENTITY_DIR}/signer.pem")
endif()

# tessel_sign_bundle(target bundle_dir [DEPENDS targets...]): signs the bundle after
# every build of the targets that fill it.
function(tessel_sign_bundle name bundle_dir)
  cmake_parse_arguments(S "" "" "DEPENDS" ${ARGN})
  if(TESSEL_SIGNING_IDENTITY)
    set(_dir "${TESSEL_SIGNING_IDENTITY}")
  else()
    set(_dir "${TESSEL_DEV_IDENTITY_DIR}")
  endif()
  set(_args --cert "${_dir}/signer.pem" --key "${_dir}/signer.key")
  if(EXISTS "${_dir}/chain.pem")
    list(APPEND _args --chain "${_dir}/chain.pem")
  endif()
  add_custom_target(${name} ALL
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/sign-bundle" ${_args} "${bundle_dir}"
    COMMENT "Signing ${bundle_dir}"
    VERBATIM)
  if(S_DEPENDS)
    add_dependencies(${name} ${S_DEPENDS})
  endif()
  if(TARGET tessel_signing_identity)
    add_dependencies(${name} tessel_signing_identity)
  endif()
endfunction()
