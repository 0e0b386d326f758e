# The Qt-free Win32 cores: compiled into the client on Windows, and cross-compiled with their
# tests (tests/win32) on Linux.
set(KIVO_WIN32_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KIVO_WIN32_CORE_SOURCES)
foreach(name Win32Result Registry DataProtection InternetSettings ProxyServerText ProxySettings RunKey FileLock ProcessWait
             ShellOpen ConsoleText WindowStyle Appearance TrayIconImage EndRequests)
  list(APPEND KIVO_WIN32_CORE_SOURCES ${KIVO_WIN32_CORE_DIR}/${name}.h ${KIVO_WIN32_CORE_DIR}/${name}.cpp)
endforeach()
# Compiled on every platform: no Windows header.
set(KIVO_WIN32_PORTABLE_SOURCES ${KIVO_WIN32_CORE_DIR}/ProxyServerText.h ${KIVO_WIN32_CORE_DIR}/ProxyServerText.cpp)
set(KIVO_WIN32_CORE_LIBS crypt32 wininet advapi32 shell32 ole32 user32 gdi32)
