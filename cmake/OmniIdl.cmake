# omniidl_library(<target> IDLS a.idl b.idl ... [INCLUDE_DIRS dir ...] [LINK lib ...])
# Generates C++ stubs and skeletons with omniidl -bcxx into one flat folder per target
# (the generated headers include each other by bare file name) and builds them
# into a static library. Generated code is compiled without our warning flags.
find_program(OMNIIDL omniidl REQUIRED)

function(omniidl_library target)
  cmake_parse_arguments(A "" "" "IDLS;INCLUDE_DIRS;LINK" ${ARGN})
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  file(MAKE_DIRECTORY ${outdir})
  set(inc_flags -I${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${A_INCLUDE_DIRS})
    list(APPEND inc_flags -I${dir})
  endforeach()
  set(sources)
  foreach(idl ${A_IDLS})
    get_filename_component(abs ${idl} ABSOLUTE)
    get_filename_component(base ${idl} NAME_WE)
    set(out ${outdir}/${base}.hh ${outdir}/${base}SK.cc ${outdir}/${base}DynSK.cc)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${OMNIIDL} -bcxx -Wba -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc ${inc_flags} -C ${outdir} ${abs}
      DEPENDS ${abs}
      COMMENT "omniidl ${base}.idl"
      VERBATIM)
    list(APPEND sources ${outdir}/${base}SK.cc ${outdir}/${base}DynSK.cc)
  endforeach()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -w)
  target_include_directories(${target} SYSTEM PUBLIC ${outdir})
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB ${A_LINK})
endfunction()
