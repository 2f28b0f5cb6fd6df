# FWTOOL_WERROR makes every warning an error. The environment variable of the same name, when
# set, decides it at each configure, so that CI can turn it on for builds that scripts
# configure themselves.
option(FWTOOL_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{FWTOOL_WERROR})
  set(FWTOOL_WERROR "$ENV{FWTOOL_WERROR}" CACHE BOOL "Treat compiler warnings as errors" FORCE)
endif()

function(fw_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(FWTOOL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 warns falsely of overlapping copies inside std::string in optimised builds
    # (-Wrestrict on a literal + std::string); the warning stays, but does not stop the build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
endfunction()
