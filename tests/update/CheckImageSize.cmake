# Runs the resource generator on test images of sizes around the firmware image bounds:
#   cmake -DMAKE_IMAGE=<make_test_image> -DEMBED=<EmbedResource.cmake> -DWORK_DIR=<dir>
#         -P CheckImageSize.cmake
# Each case is "<size>:<expected outcome>": refused, accepted, or warned (accepted with a
# warning that the size is not the expected one).
set(cases
  66559:refused 524289:refused 1000:refused
  66560:warned 67073:warned 524288:warned 67072:accepted)
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(case IN LISTS cases)
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 size)
  list(GET case 1 expected)
  set(image ${WORK_DIR}/image_${size}.bin)
  set(source ${WORK_DIR}/table_${size}.cpp)
  execute_process(COMMAND ${MAKE_IMAGE} ${image} ${size} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make the ${size}-byte test image")
  endif()
  file(REMOVE ${source})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DRES_FILE=${image} -P ${EMBED}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "refused")
    if(rc EQUAL 0 OR EXISTS ${source})
      message(FATAL_ERROR "a ${size}-byte image was not refused")
    endif()
    continue()
  endif()
  if(NOT rc EQUAL 0 OR NOT EXISTS ${source})
    message(FATAL_ERROR "a ${size}-byte image was refused: ${err}")
  endif()
  file(READ ${source} table)
  if(NOT table MATCHES "kImageBytes, ${size}u")
    message(FATAL_ERROR "the table of a ${size}-byte image does not carry its size")
  endif()
  string(FIND "${err}" "not the expected" warning)
  if((expected STREQUAL "warned") EQUAL (warning EQUAL -1))
    message(FATAL_ERROR "a ${size}-byte image: warning expected ${expected}, got '${err}'")
  endif()
endforeach()

# A missing file is refused as well.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${WORK_DIR}/missing.cpp -DRES_FILE=${WORK_DIR}/missing.bin
          -P ${EMBED}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "a missing image was not refused")
endif()
