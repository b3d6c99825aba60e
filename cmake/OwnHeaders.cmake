# Each library offers its own headers and no others.
#
#   fv_own_headers(<target> [ROOT <dir>] [HEADERS <file>...] [SUBDIRS <dir>...] [EXCLUDE <file>...])
#
# The headers (by default every *.h of the calling folder, and of SUBDIRS) are linked into
# <build>/include/<target>/<their path below ROOT>, and that folder is the library's one
# include root. ROOT is the project's root unless told, so a header keeps the name it has
# in the tree ("common/log.h"). A source that includes a header of a library it does not
# link fails to compile, instead of building against an undeclared dependency.
function(fv_own_headers target)
  cmake_parse_arguments(ARG "" "ROOT" "HEADERS;SUBDIRS;EXCLUDE" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${PROJECT_SOURCE_DIR})
  endif()
  if(NOT ARG_HEADERS)
    file(GLOB ARG_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(dir IN LISTS ARG_SUBDIRS)
      file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
      list(APPEND ARG_HEADERS ${more})
    endforeach()
  endif()
  set(excluded)
  foreach(file IN LISTS ARG_EXCLUDE)
    get_filename_component(abs ${file} ABSOLUTE)
    list(APPEND excluded ${abs})
  endforeach()

  set(tree ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(abs ${header} ABSOLUTE)
    if(abs IN_LIST excluded)
      continue()
    endif()
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "fv_own_headers(${target}): no header ${abs}")
    endif()
    file(RELATIVE_PATH rel ${ARG_ROOT} ${abs})
    get_filename_component(dir ${tree}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${abs} ${tree}/${rel} SYMBOLIC)
  endforeach()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${tree})
  else()
    target_include_directories(${target} PUBLIC ${tree})
  endif()
endfunction()
