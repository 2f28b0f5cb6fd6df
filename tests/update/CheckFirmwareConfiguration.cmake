# The configure step's decision on the firmware (fw_decide_firmware), each case in a cmake of its
# own as the configure step runs it:
#   cmake -DMAKE_IMAGE=<make_test_image> -DCHECKS=<FirmwareImageCheck.cmake> -DWORK_DIR=<dir>
#         -P CheckFirmwareConfiguration.cmake
# A case is "<name>|<image>|<digest>|<no_image>|<release>|<outcome>": the image is "maker" (a
# 66,600-byte file standing in for the maker's), "test" (the generated test image) or empty; a
# digest "maker", "test", "other" or text as it stands; the outcome "kind=<kind>" or the texts
# the error must hold, split by "&&".
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${WORK_DIR})
set(maker ${WORK_DIR}/maker.bin)
set(test ${WORK_DIR}/test.bin)
execute_process(COMMAND ${MAKE_IMAGE} ${maker} 66600 RESULT_VARIABLE rc1)
execute_process(COMMAND ${MAKE_IMAGE} ${test} RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "cannot make the images")
endif()
file(SHA256 ${maker} maker_digest)
file(SHA256 ${test} test_digest)
set(other_digest 0000000000000000000000000000000000000000000000000000000000000001)
string(TOUPPER ${maker_digest} maker_upper)

set(cases
  "ImageWithItsDigest|maker|maker|OFF|ON|kind=image"
  "DigestInUpperCase|maker|${maker_upper}|OFF|ON|kind=image"
  "ImageWithAnotherDigest|maker|other|OFF|ON|${maker_digest}&&${other_digest}"
  "ImageWithoutDigest|maker||OFF|ON|needs FWTOOL_FIRMWARE_SHA256&&${maker_digest}"
  "DigestAlone||other|OFF|ON|kind=digest"
  "DigestAloneOfTheMaker||maker|OFF|ON|kind=digest"
  "TestImageDigest||test|OFF|ON|digest of the generated test image"
  "TestImageWithItsDigest|test|test|OFF|OFF|digest of the generated test image"
  "NotADigest||12345|OFF|OFF|is not a SHA-256"
  "NotHexadecimal||${maker_digest}x|OFF|OFF|is not a SHA-256"
  "ReleaseWithNeither|||OFF|ON|A release build needs&&FWTOOL_NO_IMAGE=ON"
  "ReleaseAskedForNoImage|||ON|ON|kind=none"
  "DebugWithNeither|||OFF|OFF|kind=none")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 image)
  list(GET fields 2 digest)
  list(GET fields 3 no_image)
  list(GET fields 4 release)
  list(GET fields 5 outcome)
  if(image)
    set(image ${${image}})
  endif()
  if(digest MATCHES "^(maker|test|other)$")
    set(digest ${${digest}_digest})
  endif()
  set(script ${WORK_DIR}/${name}.cmake)
  file(WRITE ${script}
       "include(${CHECKS})\n"
       "fw_decide_firmware(\"${image}\" \"${digest}\" ${no_image} ${release} kind digest)\n"
       "message(\"kind=\${kind}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${script}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  string(REGEX REPLACE " +" " " err "${err}")
  if(outcome MATCHES "^kind=")
    if(NOT rc EQUAL 0 OR NOT err MATCHES "${outcome}")
      message(FATAL_ERROR "${name}: expected ${outcome}, got (${rc}) ${err}")
    endif()
    continue()
  endif()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: was not refused (${err})")
  endif()
  string(REPLACE "&&" ";" texts "${outcome}")
  foreach(text IN LISTS texts)
    string(FIND "${err}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the error does not say '${text}': ${err}")
    endif()
  endforeach()
endforeach()
