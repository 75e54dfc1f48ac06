# Fails unless the Windows DLL LIBRARY is of the PE file format FORMAT
# (pei-i386 or pei-x86-64), exports exactly the names listed in EXPECTED (a
# ;-list) and imports from nothing but the system's own DLLs, as read by
# OBJDUMP -p from its headers and its export and import tables. On 32-bit
# Windows the names must be the plain ones too: "Parvex", never "_Parvex"
# or "Parvex@16", which a host asking for "Parvex" would not find.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
if(NOT listing MATCHES "file format ([^ \n]+)")
  message(FATAL_ERROR "no file format read from ${LIBRARY}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL FORMAT)
  message(FATAL_ERROR "${LIBRARY} is of the file format ${CMAKE_MATCH_1}, expected ${FORMAT}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

# Exported names follow the "[Ordinal/Name Pointer] Table" heading, one
# "[   n] Name" line each, up to the next blank line.
set(found "")
set(imports "")
set(inNames FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inNames TRUE)
  elseif(inNames AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  else()
    set(inNames FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()
list(SORT found)
list(SORT EXPECTED)
if(NOT found STREQUAL EXPECTED)
  message(FATAL_ERROR "${LIBRARY} exports [${found}], expected [${EXPECTED}]")
endif()

# The C++ runtime, libgcc and winpthread are linked in statically; a DLL of
# theirs on this list would have to be shipped beside the library.
set(system kernel32.dll msvcrt.dll user32.dll advapi32.dll)
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL (imports: ${imports})")
  endif()
endforeach()
if(imports STREQUAL "")
  message(FATAL_ERROR "no import table read from ${LIBRARY}: is it a PE file?")
endif()
message(STATUS "${LIBRARY} exports exactly: ${found}; imports: ${imports}")
