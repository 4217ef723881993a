# The Debian package of lumora-desktop, made with CPack from the install tree
# (see packaging/CMakeLists.txt). Library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kestrune)
set(CPACK_PACKAGE_CONTACT "Kestrune <packages@kestrune.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumora Desktop — local Prompt Studio")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kestrune.com")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME lumora-desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrune <packages@kestrune.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The lab assistant's badges and buttons carry "✨"; without a colour emoji font it is a box.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumora Desktop is a Prompt Studio that runs on your own computer: write
prompts, run them against the model providers you configure with your own
API keys, compare the answers and keep every session in a local library.")

include(CPack)
