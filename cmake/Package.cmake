# The Debian package: `./project.sh package` (scripts/package.sh) runs CPack
# on the build tree and leaves dist/morvane_<version>_<arch>.deb.
# dpkg-shlibdeps works out the libraries' packages from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvane developers")
set(CPACK_PACKAGE_CONTACT "Morvane developers <developers@morvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player and MP4 converter for IP camera recordings")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvane plays the recordings that IP cameras write, as well as ordinary
AVI, MP4 and MKV files, in a skinned window: slow and fast play, frame
stepping, snapshots and a playlist.

Trelkin converts camera recordings into MP4 files, copying the video as
recorded and encoding the sound as AAC, one file or a whole batch;
trelkin-cli does the same from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 display plugin comes with libqt6gui6; on a Wayland session Qt
# uses the Wayland one when it is there and XWayland otherwise.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# The file type, menu entries and icons are taken up by these packages'
# triggers; the Chinese texts need a CJK font to show.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme, fonts-noto-cjk")
include(CPack)
