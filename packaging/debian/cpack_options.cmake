# Read by cpack (CPACK_PROJECT_CONFIG_FILE). Each Debian package's description (CPACK_DEBIAN_<GROUP>_DESCRIPTION)
# carries its own synopsis on its first line; CPack puts the project's summary above every one of them
# unless the summary is its own default.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
