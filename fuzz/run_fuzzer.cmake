# One fuzz target for SECONDS of wall time from its SEEDS, its new inputs
# and whatever fails kept in WORK, which starts empty.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
# A hang is an input that takes 10 s.
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
    -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found an input that fails (status ${status}): it is in ${WORK}/, "
    "and goes into ${SEEDS}/ once it no longer fails")
endif()
