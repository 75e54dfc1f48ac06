# Replays folders of fuzz inputs and checks what a replay could otherwise
# get wrong without failing: every file of every folder was replayed (the
# count the replay prints against the files seen here), and no scratch
# folder is left behind.
#   cmake -DREPLAY=<program> -DWORK=<scratch parent> -DFOLDERS=<a;b> [-DEMULATOR=<a|b>] -P check_replay.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK}" ${emulator} "${REPLAY}" ${FOLDERS}
                RESULT_VARIABLE status ERROR_VARIABLE log)
file(GLOB leftovers "${WORK}/*")
# wine, the emulator of Windows builds, keeps a folder of its own there.
list(FILTER leftovers EXCLUDE REGEX "/wine-[^/]*$")
if(leftovers)
  message(FATAL_ERROR "scratch left behind by the replay: ${leftovers}")
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "replay failed (${status}):\n${log}")
endif()

foreach(folder IN LISTS FOLDERS)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  list(FILTER entries EXCLUDE REGEX "^\\.")
  list(LENGTH entries count)
  string(FIND "${log}" "replayed ${count} inputs from ${folder}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${folder} holds ${count} inputs, but the replay said:\n${log}")
  endif()
endforeach()
message(STATUS "every input replayed, nothing left behind")
