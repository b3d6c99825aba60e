# add_existing_subdirectories(a b c): adds each sub-folder that already has a CMakeLists.txt,
# so folders being filled in side by side do not break the configure step.
function(add_existing_subdirectories)
  foreach(sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()
