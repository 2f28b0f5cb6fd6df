# Who makes the tool and what it is called, for everything that names it: the Debian
# package, its copyright file, manual pages and AppStream entry, and the Windows programs'
# version information.
set(FWTOOL_COMPANY "Korvant")
set(FWTOOL_PRODUCT "Korvant FW Update Utility")
set(FWTOOL_SUMMARY "Firmware update tool for the Tolvi R9 M.2 SSD enclosure")
set(FWTOOL_COPYRIGHT_YEARS "2026")
set(FWTOOL_COPYRIGHT "Copyright ${FWTOOL_COPYRIGHT_YEARS} ${FWTOOL_COMPANY}")
# The date of this version's release: the manual pages' and the AppStream entry's.
set(FWTOOL_RELEASE_DATE "2026-12-21")
# Where software centres fetch the AppStream entry's screenshot (docs/demo/ of this
# repository, published): it must be a web address.
set(FWTOOL_SCREENSHOT_URL "https://korvant.invalid/fwupdate/docs/demo/1-update-required.png"
    CACHE STRING "Web address of the screenshot that the AppStream entry names")
