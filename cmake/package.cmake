# `make package`: a .deb of everything `cmake --install` lays out, its
# dependencies read from the programs' own libraries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arkvue)
set(CPACK_PACKAGE_VENDOR "Morvanholt")
set(CPACK_PACKAGE_CONTACT "Arkvue developers <arkvue@morvanholt.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor and command-line tool for BIG archives")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Arkvue opens the BIG archives games keep their data in, lists and previews\n\
their entries, exports, imports, deletes, renames, compresses and\n\
decompresses them (10FB) in place, rebuilds and creates archives. Every edit\n\
is one transaction that survives a crash. arkvue-cli does the same for\n\
scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The previews of TGA and other pictures use Qt's image plugins when present.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
set(CPACK_STRIP_FILES ON)
include(CPack)
