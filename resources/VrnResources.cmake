# Building resource scripts. Included by resources/CMakeLists.txt; the
# functions are usable by every folder added after resources/.

set(VRN_RESOURCES_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# vrn_compile_resource_script(SCRIPT file OUTPUT cpp [SYMBOL name] [HIDDEN] [DEPENDS files...])
# Runs the resource compiler at build time; a faulty script fails the build
# with "file:line: message".
function(vrn_compile_resource_script)
  cmake_parse_arguments(R "HIDDEN" "SCRIPT;OUTPUT;SYMBOL" "DEPENDS" ${ARGN})
  get_filename_component(script ${R_SCRIPT} ABSOLUTE)
  set(args ${script} ${R_OUTPUT})
  if(R_SYMBOL)
    list(APPEND args --symbol ${R_SYMBOL})
  endif()
  if(R_HIDDEN)
    list(APPEND args --hidden)
  endif()
  add_custom_command(OUTPUT ${R_OUTPUT}
                     COMMAND vrnrc ${args}
                     DEPENDS vrnrc ${script} ${R_DEPENDS}
                     COMMENT "Compiling resource script ${R_SCRIPT}"
                     VERBATIM)
endfunction()

# vrn_add_resource_module(TARGET name SCRIPT file OUTPUT_DIR dir
#                         [OUTPUT_NAME n] [DEPENDS files...] [INSTALL_DIR d])
# A shared library lib<OUTPUT_NAME>.so holding the script's resources as one
# data block (symbol VrnResourceData) and DummyFunction, its only exported
# function. OUTPUT_NAME defaults to TARGET.
function(vrn_add_resource_module)
  cmake_parse_arguments(R "" "TARGET;SCRIPT;OUTPUT_DIR;OUTPUT_NAME;INSTALL_DIR" "DEPENDS" ${ARGN})
  if(NOT R_TARGET OR NOT R_SCRIPT OR NOT R_OUTPUT_DIR)
    message(FATAL_ERROR "vrn_add_resource_module needs TARGET, SCRIPT and OUTPUT_DIR")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_resources.cpp)
  vrn_compile_resource_script(SCRIPT ${R_SCRIPT} OUTPUT ${generated} DEPENDS ${R_DEPENDS})
  add_library(${R_TARGET} MODULE ${generated} ${VRN_RESOURCES_SOURCE_DIR}/module/dummy_function.cpp)
  if(NOT R_OUTPUT_NAME)
    set(R_OUTPUT_NAME ${R_TARGET})
  endif()
  set_target_properties(${R_TARGET} PROPERTIES
      OUTPUT_NAME ${R_OUTPUT_NAME}
      PREFIX lib
      LIBRARY_OUTPUT_DIRECTORY ${R_OUTPUT_DIR})
  if(R_INSTALL_DIR)
    install(TARGETS ${R_TARGET} LIBRARY DESTINATION ${R_INSTALL_DIR})
  endif()
endfunction()

# vrn_target_embed_resources(TARGET t SCRIPT file SYMBOL name [DEPENDS files...])
# Links a script's resources into an existing library or program as the
# hidden array `name`; read them with OpenResourceModuleFromData(name).
function(vrn_target_embed_resources)
  cmake_parse_arguments(R "" "TARGET;SCRIPT;SYMBOL" "DEPENDS" ${ARGN})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_${R_SYMBOL}.cpp)
  vrn_compile_resource_script(SCRIPT ${R_SCRIPT} OUTPUT ${generated} SYMBOL ${R_SYMBOL} HIDDEN
                              DEPENDS ${R_DEPENDS})
  target_sources(${R_TARGET} PRIVATE ${generated})
endfunction()
