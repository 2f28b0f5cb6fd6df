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
