# Sanitizer and fuzzing builds. They apply to every target of the project (libraries,
# tests, the bundle), so a fault in a library shows in each program that uses it.
#
#   -DTESSEL_ASAN=ON   AddressSanitizer (with leak checking) and UndefinedBehaviorSanitizer
#   -DTESSEL_TSAN=ON   ThreadSanitizer
#   -DTESSEL_FUZZ=ON   the libFuzzer targets under tests/fuzz (clang only; implies TESSEL_ASAN)
#
# The run-time suppressions for faults wholly inside system libraries are in
# tests/sanitizers; scripts/test-sanitized and scripts/fuzz point the run-times at them.
option(TESSEL_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSEL_TSAN "Build with ThreadSanitizer" OFF)
option(TESSEL_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(TESSEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSEL_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT BUILD_TESTING)
    message(FATAL_ERROR "TESSEL_FUZZ builds the fuzz targets of tests/fuzz: it needs BUILD_TESTING")
  endif()
  set(TESSEL_ASAN ON CACHE BOOL "" FORCE)
endif()
if(TESSEL_ASAN AND TESSEL_TSAN)
  message(FATAL_ERROR "TESSEL_ASAN and TESSEL_TSAN cannot be combined")
endif()

set(TESSEL_SANITIZER_FLAGS "")
if(TESSEL_ASAN)
  # Undefined behaviour stops the program, so a test cannot pass over it. No vptr
  # check: the toolkit's wxDynamicCast and wxTheApp cast to the asked type before
  # testing it, so every caller that asks "is this a button?" would be reported.
  set(TESSEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
      -fno-sanitize-recover=undefined)
elseif(TESSEL_TSAN)
  set(TESSEL_SANITIZER_FLAGS -fsanitize=thread)
endif()

if(TESSEL_SANITIZER_FLAGS)
  add_compile_options(${TESSEL_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${TESSEL_SANITIZER_FLAGS})
  # Memory bounds of the benchmarks do not hold with the sanitizers' shadow memory.
  add_compile_definitions(TESSEL_SANITIZED=1)
endif()
if(TESSEL_FUZZ)
  # Coverage feedback from every library the fuzz targets reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A library preloaded into programs that are not ours (LD_PRELOAD into a shell or the
# toolkit's own helpers) cannot carry the sanitizers' run-time references.
function(tessel_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options ${TESSEL_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()

# A program started with an empty environment (the PAC evaluator) gets no
# LSAN_OPTIONS: it carries the project's leak suppressions built in.
function(tessel_builtin_suppressions target)
  if(NOT TESSEL_ASAN)
    return()
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp _supp)
  set(_source ${CMAKE_BINARY_DIR}/sanitizers/${target}_suppressions.cpp)
  file(WRITE ${_source}
    "// Generated from tests/sanitizers/lsan.supp.\n"
    "extern \"C\" const char* __lsan_default_suppressions();\n"
    "extern \"C\" const char* __lsan_default_suppressions() { return R\"supp(${_supp})supp\"; }\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp)
  target_sources(${target} PRIVATE ${_source})
endfunction()
