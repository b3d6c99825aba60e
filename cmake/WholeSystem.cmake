# fv_whole_system(TARGET [DEFINITIONS...]): TARGET drives the whole system through real
# processes. It gets the path of every program and tool of the system as a definition
# (FV_PARQUETA="...", FV_CONSOLE="...", ...), FV_SOURCE_DIR and any further DEFINITIONS,
# and is built after them; a missing program fails the configure step.
set(FV_WHOLE_SYSTEM_PROGRAMS
  FV_ADDITIONAL_DATA_STORE AdditionalDataStoreComp
  FV_MAP_DATA_STORE MapDataStoreComp
  FV_PARQUETA ParquetaComp
  FV_VISTREL VistrelComp
  FV_ROVANTA RovantaComp
  FV_BLENDORA BlendoraComp
  FV_CRAWLERCAM crawlercam
  FV_REGENTO RegentoComp
  FV_CONSOLE fvconsole
  FV_TILES fvtiles
  FV_RTMCTL rtmctl)

function(fv_whole_system target)
  set(definitions FV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${ARGN})
  set(names ${FV_WHOLE_SYSTEM_PROGRAMS})
  while(names)
    list(POP_FRONT names definition program)
    list(APPEND definitions ${definition}="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()
