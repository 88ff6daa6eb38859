# Checks what kelvane_generate_cpp() regenerates: a project of its own, in
# WORK_DIR, generates code from top.drune, which imports middle.drune, which
# imports base.drune and shared.drune (the latter from an import directory
# with a space in its name); after each change, exactly the
# outputs of the files that depend on the changed one are generated again,
# including through an import added later, and nothing configures again. It
# also generates exported.drune with an export macro into an output directory
# of its own.
#
#   cmake -DKELVANE_PROGRAM=<kelvane> -DKELVANE_MODULE=<KelvaneGenerate.cmake>
#         -DWORK_DIR=<dir> -DGENERATOR=<CMake generator> -P kelvane_generate_test.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable KELVANE_PROGRAM KELVANE_MODULE WORK_DIR GENERATOR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/source")
file(WRITE "${WORK_DIR}/source/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(KelvaneGenerateTest NONE)
add_executable(kelvane::kelvane_cli IMPORTED)
set_target_properties(kelvane::kelvane_cli PROPERTIES
                      IMPORTED_LOCATION \"${KELVANE_PROGRAM}\")
include(\"${KELVANE_MODULE}\")
kelvane_generate_cpp(SOURCES sources HEADERS headers
                     IMPORT_DIRS . \"shared dir\"
                     FILES middle.drune top.drune)
kelvane_generate_cpp(SOURCES exported_sources HEADERS exported_headers
                     EXPORT_MACRO TEST_EXPORT OUT_DIR exported
                     FILES exported.drune)
add_custom_target(generated ALL DEPENDS \${sources} \${headers}
                                        \${exported_sources} \${exported_headers})
")
file(WRITE "${WORK_DIR}/source/exported.drune" "message Exported {}\n")
file(WRITE "${WORK_DIR}/source/base.drune" "message Base { optional int32 a = 1; }\n")
file(WRITE "${WORK_DIR}/source/shared dir/shared.drune" "message Shared {}\n")
file(WRITE "${WORK_DIR}/source/middle.drune"
     "import \"base.drune\";\nimport \"shared.drune\";\n"
     "message Middle { optional Base base = 1; optional Shared shared = 2; }\n")
# An import in a comment is no import.
file(WRITE "${WORK_DIR}/source/commented.drune" "message Commented {}\n")
file(WRITE "${WORK_DIR}/source/top.drune"
     "// import \"commented.drune\";\n"
     "import \"middle.drune\";\nmessage Top { optional Middle middle = 1; }\n")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/source" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the test project failed:\n${output}")
endif()

# Builds the project and checks that the schema files whose code was
# generated are exactly `expected` (names in order, or "none").
function(expect_generated step expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${step}: the build failed:\n${output}")
  endif()
  if(output MATCHES "Re-running CMake")
    message(FATAL_ERROR "${step}: the build configured again:\n${output}")
  endif()
  string(REGEX MATCHALL "Generating C\\+\\+ code from [a-z_]+\\.drune" lines "${output}")
  set(generated "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".* from " "" name "${line}")
    list(APPEND generated "${name}")
  endforeach()
  list(SORT generated)
  if(NOT generated)
    set(generated none)
  endif()
  if(NOT generated STREQUAL expected)
    message(FATAL_ERROR "${step}: generated ${generated}, expected ${expected}:\n${output}")
  endif()
  message(STATUS "${step}: generated ${generated}")
  # File times follow the clock's tick, which may be coarser than the time a
  # build takes: wait, so that the next change is newer than these outputs.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.1)
endfunction()

expect_generated("first build" "exported.drune;middle.drune;top.drune")
file(READ "${WORK_DIR}/build/exported/exported.pb.h" exported_header)
if(NOT exported_header MATCHES "class TEST_EXPORT Exported ")
  message(FATAL_ERROR "exported.pb.h does not export its class:\n${exported_header}")
endif()
expect_generated("nothing changed" "none")
file(TOUCH "${WORK_DIR}/source/base.drune")
expect_generated("base.drune touched" "middle.drune;top.drune")
file(TOUCH "${WORK_DIR}/source/top.drune")
expect_generated("top.drune touched" "top.drune")
file(TOUCH "${WORK_DIR}/source/middle.drune")
expect_generated("middle.drune touched" "middle.drune;top.drune")
file(TOUCH "${WORK_DIR}/source/shared dir/shared.drune")
expect_generated("shared.drune touched" "middle.drune;top.drune")
file(TOUCH "${WORK_DIR}/source/commented.drune")
expect_generated("commented.drune touched" "none")

# An import added later is followed as well.
file(WRITE "${WORK_DIR}/source/extra.drune" "message Extra {}\n")
file(APPEND "${WORK_DIR}/source/top.drune" "import \"extra.drune\";\n")
expect_generated("import added to top.drune" "top.drune")
file(TOUCH "${WORK_DIR}/source/extra.drune")
expect_generated("extra.drune touched" "top.drune")
