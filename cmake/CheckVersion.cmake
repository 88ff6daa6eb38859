# Fails unless the pkg-config file, the CMake package version file and the
# library's version header all give VERSION, the project's version.
# Run with cmake -DVERSION=... -DPC_FILE=... -DCONFIG_VERSION_FILE=...
# -DVERSION_HEADER=... -P CheckVersion.cmake.

file(STRINGS "${PC_FILE}" pc_version REGEX "^Version: ")
string(REGEX REPLACE "^Version: " "" pc_version "${pc_version}")

include("${CONFIG_VERSION_FILE}")

file(STRINGS "${VERSION_HEADER}" header_string REGEX "define KELVANE_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" header_string "${header_string}")
file(STRINGS "${VERSION_HEADER}" header_number REGEX "define KELVANE_VERSION [0-9]")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" header_number "${header_number}")
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 micro)
math(EXPR expected_number "${major} * 1000000 + ${minor} * 1000 + ${micro}")

foreach(pair "pkg-config file;${pc_version}"
             "CMake package version;${PACKAGE_VERSION}"
             "version header string;${header_string}")
  list(GET pair 0 what)
  list(GET pair 1 found)
  if(NOT found STREQUAL VERSION)
    message(FATAL_ERROR "${what} says '${found}', the project says '${VERSION}'")
  endif()
endforeach()
if(NOT header_number EQUAL expected_number)
  message(FATAL_ERROR
          "version header number is ${header_number}, expected ${expected_number}")
endif()
