# Who makes the tool and what it is called, for everything that names it: the Debian
# package, its copyright file, manual pages and AppStream entry, and the Windows programs'
# version information.
set(FWTOOL_COMPANY "Korvant")
set(FWTOOL_PRODUCT "Korvant FW Update Utility")
set(FWTOOL_SUMMARY "Firmware update tool for the Tolvi R9 M.2 SSD enclosure")
set(FWTOOL_COPYRIGHT_YEARS "2026")
set(FWTOOL_COPYRIGHT "Copyright ${FWTOOL_COPYRIGHT_YEARS} ${FWTOOL_COMPANY}")
