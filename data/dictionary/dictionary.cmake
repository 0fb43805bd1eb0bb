# km_dictionary(TARGET NAMESPACE NS OUTPUT DIR DICTS files... LINKS libs...)
# Generates the record layer's code for the given .dict files into DIR (a folder of the build tree)
# and builds it as the static library TARGET. The file list is read at configure time; a change to
# any .dict file re-runs the configure step and the generator, and only the tables that changed
# are rewritten and recompiled.
set(KM_DICT_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen_dictionary.py)

function(km_dictionary target)
  cmake_parse_arguments(ARG "" "NAMESPACE;OUTPUT" "DICTS;LINKS" ${ARGN})
  file(RELATIVE_PATH incdir ${CMAKE_BINARY_DIR} ${ARG_OUTPUT})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_DICTS} ${KM_DICT_GENERATOR})
  set(listfile ${ARG_OUTPUT}/files.txt)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${KM_DICT_GENERATOR} --namespace ${ARG_NAMESPACE} --out ${ARG_OUTPUT}
            --include-dir ${incdir} --list ${listfile} ${ARG_DICTS}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The dictionary has an error:\n${err}")
  endif()
  file(STRINGS ${listfile} outputs)
  set(sources ${outputs})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(stamp ${ARG_OUTPUT}/generated.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${KM_DICT_GENERATOR} --namespace ${ARG_NAMESPACE} --out ${ARG_OUTPUT}
            --include-dir ${incdir} ${ARG_DICTS}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARG_DICTS} ${KM_DICT_GENERATOR}
    COMMENT "Generating the record layer of ${target} from the dictionary"
    VERBATIM)
  add_library(${target} STATIC ${stamp} ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target} PUBLIC km_options ${ARG_LINKS})
  km_use_pch(${target} core ${ARG_LINKS})
endfunction()
