# Size rules for the firmware image that the program embeds (FW / KVB760_FW). The update
# writes the first 66,560 bytes and verifies them, from a 512 KiB image buffer; the bridge
# firmware the maker supplies is 67,072 bytes.
set(FW_IMAGE_MIN_SIZE 66560)
set(FW_IMAGE_MAX_SIZE 524288)
set(FW_IMAGE_EXPECTED_SIZE 67072)

# Stops with an error when `path` is missing or its size is out of bounds; warns when it is
# not the expected size. Sets `out_size` in the caller to the size in bytes.
function(fw_check_firmware_image path out_size)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "Firmware image '${path}' does not exist or is not a file")
  endif()
  file(SIZE "${path}" size)
  if(size LESS FW_IMAGE_MIN_SIZE OR size GREATER FW_IMAGE_MAX_SIZE)
    message(FATAL_ERROR "Firmware image '${path}' is ${size} bytes; it must be between "
                        "${FW_IMAGE_MIN_SIZE} and ${FW_IMAGE_MAX_SIZE} bytes")
  endif()
  if(NOT size EQUAL FW_IMAGE_EXPECTED_SIZE)
    message(WARNING "Firmware image '${path}' is ${size} bytes, not the expected "
                    "${FW_IMAGE_EXPECTED_SIZE}")
  endif()
  set(${out_size} ${size} PARENT_SCOPE)
endfunction()

# The SHA-256 of the generated test image, as resources/TestImage.h states it. A build for use
# never pins it; the test image's own resource table is checked against it when it is made.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/TestImage.h FW_TEST_IMAGE_SHA256
     REGEX "^ *\"[0-9a-f]+\";")
string(REGEX REPLACE ".*\"([0-9a-f]+)\".*" "\\1" FW_TEST_IMAGE_SHA256 "${FW_TEST_IMAGE_SHA256}")

# Sets `out` in the caller to `digest` in lower case; stops with an error naming `what` when it is
# not 64 hexadecimal digits.
function(fw_normal_digest what digest out)
  string(TOLOWER "${digest}" lower)
  if(NOT lower MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${what} '${digest}' is not a SHA-256 (64 hexadecimal digits)")
  endif()
  string(LENGTH "${lower}" length)
  if(NOT length EQUAL 64)
    message(FATAL_ERROR "${what} '${digest}' is not a SHA-256 (64 hexadecimal digits)")
  endif()
  set(${out} ${lower} PARENT_SCOPE)
endfunction()

# Stops with an error naming both digests when the file at `path` does not have the SHA-256
# `expected` (lower case).
function(fw_check_image_digest path expected)
  file(SHA256 "${path}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "Firmware image '${path}' has the SHA-256 ${actual}, not the expected "
                        "${expected} (FWTOOL_FIRMWARE_SHA256)")
  endif()
endfunction()

# What the build for use carries, from FWTOOL_FIRMWARE_IMAGE (`image`, an absolute path or
# empty), FWTOOL_FIRMWARE_SHA256 (`digest`), FWTOOL_NO_IMAGE (`no_image`) and whether this is a
# release build of the programs (`release`). Sets `out_kind` in the caller to "image" (the image
# and its digest), "digest" (the digest alone: the image is looked for as an installed file) or
# "none", and `out_digest` to the digest in lower case. Stops with an error for an image without
# its digest or of another digest (naming both), for the test image's digest, and for a release
# build with neither unless `no_image` asks for one.
function(fw_decide_firmware image digest no_image release out_kind out_digest)
  set(normal "")
  if(digest)
    fw_normal_digest(FWTOOL_FIRMWARE_SHA256 "${digest}" normal)
    if(normal STREQUAL FW_TEST_IMAGE_SHA256)
      message(FATAL_ERROR "FWTOOL_FIRMWARE_SHA256 is the digest of the generated test image: a "
                          "build for use never writes the test image to a bridge")
    endif()
  endif()
  if(image)
    fw_check_firmware_image("${image}" size)
    if(NOT normal)
      file(SHA256 "${image}" actual)
      message(FATAL_ERROR "FWTOOL_FIRMWARE_IMAGE needs FWTOOL_FIRMWARE_SHA256, the image's "
                          "SHA-256 as its maker publishes it; '${image}' has ${actual}")
    endif()
    fw_check_image_digest("${image}" "${normal}")
    message(STATUS "Embedding the firmware image ${image} (${size} bytes, SHA-256 ${normal})")
    set(kind image)
  elseif(normal)
    message(STATUS "No firmware image embedded: the tool takes the installed image file of "
                   "SHA-256 ${normal}")
    set(kind digest)
  else()
    if(release AND NOT no_image)
      message(FATAL_ERROR "A release build needs the firmware's SHA-256 "
                          "(-DFWTOOL_FIRMWARE_SHA256=...), with or without the image "
                          "(-DFWTOOL_FIRMWARE_IMAGE=...): without either, every update fails. "
                          "-DFWTOOL_NO_IMAGE=ON builds such a tool all the same.")
    endif()
    message(STATUS "No firmware image and no digest (FWTOOL_FIRMWARE_SHA256): every update of "
                   "this build fails before anything is written")
    set(kind none)
  endif()
  set(${out_kind} ${kind} PARENT_SCOPE)
  set(${out_digest} "${normal}" PARENT_SCOPE)
endfunction()
