# kelvane_generate_cpp(): generates C++ message classes from .drune schema
# files at build time with the `kelvane compile` program.
#
#   kelvane_generate_cpp(SOURCES <var> HEADERS <var>
#                        [IMPORT_DIRS dir...] [EXPORT_MACRO name]
#                        [OUT_DIR dir] FILES a.drune...)
#
# Each schema file must lie below one of IMPORT_DIRS (default: the current
# source directory); its path relative to the first such directory is its
# name in import statements and the path of its outputs below OUT_DIR
# (default: the current binary directory): "a/b.drune" gives "a/b.pb.h" and
# "a/b.pb.cc". Relative FILES and IMPORT_DIRS are taken from the current
# source directory, a relative OUT_DIR from the current binary directory.
# The lists of generated sources and headers are stored in the SOURCES and
# HEADERS variables; add them to a target and OUT_DIR to its include
# directories. EXPORT_MACRO names a macro, defined by the caller's build, that
# marks the generated classes for export from a shared library.
#
# Outputs depend on their schema file and on every file it imports, directly
# or not: the generator names every schema file it read in a dependency file
# (`kelvane compile --dependency-file`), which the build tool reads through
# add_custom_command(DEPFILE), so that an import added later is followed too
# without configuring again.
#
# The generator is the installed kelvane::kelvane_cli, or inside libkelvane's
# own build the target kelvane_cli. When cross-compiling, neither runs on the
# build machine: set the cache variable KELVANE_HOST_KELVANE to a kelvane
# program built for it.

include_guard(GLOBAL)

# Paths in a dependency file are taken relative to the current binary
# directory and made fit for the Ninja generator, whatever the including
# project's policies (the function below keeps the setting made here).
cmake_policy(SET CMP0116 NEW)

set(KELVANE_HOST_KELVANE "" CACHE FILEPATH
    "A kelvane program that runs on the build machine, used to generate code when cross-compiling")

function(kelvane_generate_cpp)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCES;HEADERS;EXPORT_MACRO;OUT_DIR"
                        "IMPORT_DIRS;FILES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelvane_generate_cpp: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES OR NOT arg_HEADERS OR NOT arg_FILES)
    message(FATAL_ERROR "kelvane_generate_cpp: SOURCES, HEADERS and FILES are required")
  endif()

  if(CMAKE_CROSSCOMPILING)
    if(NOT KELVANE_HOST_KELVANE)
      message(FATAL_ERROR "kelvane_generate_cpp: when cross-compiling, set "
                          "KELVANE_HOST_KELVANE to a kelvane program built for "
                          "the build machine")
    endif()
    set(generator "${KELVANE_HOST_KELVANE}")
    set(generator_dependency "${KELVANE_HOST_KELVANE}")
  elseif(TARGET kelvane::kelvane_cli)
    set(generator kelvane::kelvane_cli)
    set(generator_dependency kelvane::kelvane_cli)
  else()
    # This project's own build, which may define the target after this call.
    set(generator kelvane_cli)
    set(generator_dependency kelvane_cli)
  endif()

  set(import_dirs "")
  foreach(dir IN LISTS arg_IMPORT_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND import_dirs "${dir}")
  endforeach()
  if(NOT import_dirs)
    set(import_dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(include_options "")
  foreach(dir IN LISTS import_dirs)
    list(APPEND include_options -I "${dir}")
  endforeach()

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUT_DIR)
    get_filename_component(out_dir "${arg_OUT_DIR}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")

  set(export_option "")
  if(arg_EXPORT_MACRO)
    set(export_option "--export-macro=${arg_EXPORT_MACRO}")
  endif()

  set(sources "")
  set(headers "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "kelvane_generate_cpp: no such schema file: ${path}")
    endif()
    set(name "")
    foreach(dir IN LISTS import_dirs)
      file(RELATIVE_PATH relative "${dir}" "${path}")
      if(NOT relative MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${relative}")
        set(name "${relative}")
        break()
      endif()
    endforeach()
    if(NOT name)
      message(FATAL_ERROR "kelvane_generate_cpp: ${path} is in none of the "
                          "import directories: ${import_dirs}")
    endif()
    string(REGEX REPLACE "\\.drune$" "" stem "${name}")
    set(header "${out_dir}/${stem}.pb.h")
    set(source "${out_dir}/${stem}.pb.cc")
    set(depfile "${out_dir}/${stem}.pb.d")
    # The generator is given the file's disk path rather than its name, so
    # that it refuses a file shadowed by one of the same name in an earlier
    # import directory instead of reading that other file.
    add_custom_command(
      OUTPUT "${header}" "${source}"
      COMMAND ${generator} compile ${include_options} -o "${out_dir}"
              ${export_option} "--dependency-file=${depfile}" "${path}"
      DEPENDS "${path}" ${generator_dependency}
      DEPFILE "${depfile}"
      COMMENT "Generating C++ code from ${name}"
      VERBATIM)
    list(APPEND sources "${source}")
    list(APPEND headers "${header}")
  endforeach()
  set(${arg_SOURCES} "${sources}" PARENT_SCOPE)
  set(${arg_HEADERS} "${headers}" PARENT_SCOPE)
endfunction()
