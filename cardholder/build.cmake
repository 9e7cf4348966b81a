set(NVK_PROMPT_VALUES "" CACHE FILEPATH
    "The pad maker's prompt authentication values; see cardholder/pin/prompt_values.cmake")

# The table is written while configuring, so that it is there for the linter too.
block()
  set(generator ${CMAKE_CURRENT_LIST_DIR}/pin/prompt_values.cmake)
  set(generated ${PROJECT_BINARY_DIR}/generated)
  if(NOT NVK_PROMPT_VALUES)
    message(STATUS "NVK_PROMPT_VALUES is not set: RK pads will refuse the key and amount prompts")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DVALUES=${NVK_PROMPT_VALUES} -DTABLE=${generated}/prompt_values.inc
            -P ${generator}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${generator} ${NVK_PROMPT_VALUES})
  target_include_directories(nvk_cardholder PRIVATE ${generated})
endblock()
