# Creates the tests' wine prefix (or brings it up to date) before the first test starts: headless,
# with the null display driver, so windows can be created without an X server.
#   cmake -DKIVO_WINE=... -DKIVO_WINE_PREFIX=... -P WinePrefix.cmake
file(MAKE_DIRECTORY ${KIVO_WINE_PREFIX})
# Two runs in the same build folder take turns.
file(LOCK ${KIVO_WINE_PREFIX}.lock GUARD PROCESS TIMEOUT 600)
execute_process(
  COMMAND ${KIVO_WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 540)
if(NOT rc EQUAL 0)
  # The tests run wine silenced; a failure that printed nothing is asked again with wine's own
  # errors shown, so the log says why. It still fails.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=err+all,fixme-all
            ${KIVO_WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
    RESULT_VARIABLE rc2 OUTPUT_VARIABLE out2 ERROR_VARIABLE err2 TIMEOUT 540)
  message(FATAL_ERROR "the wine prefix could not be prepared (${rc}): ${out}${err}\n"
                      "asked again with wine's errors shown (${rc2}): ${out2}${err2}")
endif()
