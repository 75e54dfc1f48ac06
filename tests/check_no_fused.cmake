# Fails if the ARM library LIBRARY holds any fused multiply-add or
# multiply-subtract instruction: on 64-bit ARM fmadd, fmsub, fnmadd, fnmsub
# and their vector forms fmla, fmls; on 32-bit ARM vfma, vfms, vfnma, vfnms
# (VFPv4 and NEON).
execute_process(COMMAND "${OBJDUMP}" -d "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t](f(n?m(add|sub)|ml[as])|vfn?m[as])[ \t.][^\n]*" fused "${listing}")
list(LENGTH fused count)
if(count GREATER 0)
  list(GET fused 0 first)
  message(FATAL_ERROR "${LIBRARY} holds ${count} fused multiply-add instructions, e.g.${first}")
endif()
message(STATUS "${LIBRARY}: no fused multiply-add instructions")
