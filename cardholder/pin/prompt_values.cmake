# Writes the table behind pin_getSecureMessage.
#
#     cmake -DVALUES=FILE -DTABLE=prompt_values.inc -P prompt_values.cmake
#
# FILE has a line "TYPE ID VALUE" for each message type 0 to 3 and each message id 1 to 90, in any
# order. VALUE is 512 hexadecimal digits, and a line that begins with # is a comment.
# Without a file, each value spells "SYNTHETIC" with its type and id, over and over.

cmake_minimum_required(VERSION 3.25)

function(read_values)
  file(STRINGS "${VALUES}" lines ENCODING UTF-8 REGEX "^[ \t]*[^# \t]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*([0-3])[ \t]+0*([1-9]|[1-8][0-9]|90)[ \t]+([0-9A-Fa-f]+)[ \t]*$")
      string(SUBSTRING "${line}" 0 24 start)
      message(FATAL_ERROR "${VALUES}: not a type, an id and a value: ${start}")
    endif()
    set(name value_${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
    if(DEFINED ${name})
      message(FATAL_ERROR "${VALUES}: type ${CMAKE_MATCH_1} id ${CMAKE_MATCH_2} is given twice")
    endif()
    string(TOLOWER ${CMAKE_MATCH_3} ${name})
    set(${name} ${${name}} PARENT_SCOPE)
  endforeach()
endfunction()

function(synthetic_value type id result)
  string(REPEAT "SYNTHETIC ${type}-${id} " 20 text)
  string(SUBSTRING "${text}" 0 256 text)
  string(HEX "${text}" ${result})
  return(PROPAGATE ${result})
endfunction()

if(VALUES)
  read_values()
endif()

set(rows "")
foreach(type RANGE 3)
  foreach(id RANGE 1 90)
    if(VALUES)
      set(value "${value_${type}_${id}}")
    else()
      synthetic_value(${type} ${id} value)
    endif()
    string(LENGTH "${value}" digits)
    if(NOT digits EQUAL 512)
      message(FATAL_ERROR "${VALUES}: type ${type} id ${id} has ${digits} digits, not 512")
    endif()
    string(APPEND rows "\"${value}\",\n")
  endforeach()
endforeach()

# Leaves a table that is the same untouched.
file(CONFIGURE OUTPUT "${TABLE}" CONTENT "${rows}")
