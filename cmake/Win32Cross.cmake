# Drives the cross build of the Win32 cores and their tests (tests/win32) from the Linux build: a
# project of its own under <build>/win32, built with every build of the Linux one, and its tests
# (label "win32", run under wine) listed in the Linux build's ctest run.
option(KIVO_WIN32_CROSS "Cross-compile the Win32 cores with mingw-w64 and run their tests under wine" ON)
if(NOT KIVO_WIN32_CROSS OR WIN32)
  return()
endif()

find_program(KIVO_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(KIVO_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KIVO_WINE NAMES wine64 wine)
if(NOT KIVO_MINGW_CXX OR NOT KIVO_WINE)
  message(FATAL_ERROR "The Win32 tests need x86_64-w64-mingw32-g++ and wine64 (Debian's mingw-w64 and wine64): "
    "run ./scripts/setup, or configure with -DKIVO_WIN32_CROSS=OFF to leave them out.")
endif()

include(ExternalProject)
set(KIVO_WIN32_BINARY_DIR ${CMAKE_BINARY_DIR}/win32)
ExternalProject_Add(kivo_win32_cross
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/win32
  BINARY_DIR ${KIVO_WIN32_BINARY_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Debug
    -DKIVO_WINE=${KIVO_WINE}
  # Its own ninja notices changed sources; a few jobs, since it runs beside the Linux build's.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${KIVO_WIN32_BINARY_DIR} --parallel 2
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  TEST_COMMAND "")

# The cross build's tests join this folder's ctest run once it has been built.
set(KIVO_WIN32_CTEST_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/win32-tests.cmake)
file(WRITE ${KIVO_WIN32_CTEST_INCLUDE}
"if(EXISTS \"${KIVO_WIN32_BINARY_DIR}/CTestTestfile.cmake\")
  include(\"${KIVO_WIN32_BINARY_DIR}/CTestTestfile.cmake\")
else()
  add_test(win32_not_built \"${CMAKE_COMMAND}\" -E echo \"build first: the Win32 tests are built with the project\")
  set_tests_properties(win32_not_built PROPERTIES LABELS win32 WILL_FAIL TRUE)
endif()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${KIVO_WIN32_CTEST_INCLUDE})
