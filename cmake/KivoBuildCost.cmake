# What makes a clean build cheap. About a hundred test executables each link the whole client, and
# with GNU ld and the debug info inside the objects those links cost more than the compiles.

# lld links the same objects several times faster than ld.bfd. Where it is missing the default
# linker serves, only slower.
option(KIVO_LLD "Link with lld where the compiler can use it" ON)
if(KIVO_LLD AND NOT CMAKE_CROSSCOMPILING)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KIVO_HAVE_LLD)
  if(KIVO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found: linking with the default linker (./scripts/setup installs lld)")
  endif()
endif()

# The debug info stays in a .dwo file beside each object, so the linker neither reads nor copies
# it; debuggers and symbolizers find it there.
option(KIVO_SPLIT_DWARF "Keep debug info in .dwo files beside the objects" ON)
if(KIVO_SPLIT_DWARF AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Debug,RelWithDebInfo>>:-gsplit-dwarf>")
endif()

# Precompiled Qt, QCoro and nlohmann headers: nearly every file includes them, and parsing them is
# most of a compile. Off by default under ccache, which caches nothing that includes a precompiled
# header unless told to be sloppy about it.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(_kivo_pch_default OFF)
else()
  set(_kivo_pch_default ON)
endif()
option(KIVO_PCH "Precompile the Qt, QCoro and nlohmann headers of the layers and the tests" ${_kivo_pch_default})

set(KIVO_PCH_CORE
  <memory> <optional> <functional> <chrono> <vector> <string>
  <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QPointer> <QTimer> <QDateTime>
  <QByteArray> <QUrl> <QDir> <QFile>
  <QCoro/QCoroTask> <nlohmann/json.hpp>)
set(KIVO_PCH_NETWORK <QNetworkAccessManager> <QNetworkReply>)
set(KIVO_PCH_QUICK <QQmlEngine> <QQmlComponent> <QQuickItem> <QQuickWindow>)

# A library's own precompiled header, of what the modules it links can include.
function(kivo_library_pch target)
  if(NOT KIVO_PCH)
    return()
  endif()
  set(headers ${KIVO_PCH_CORE})
  if(target MATCHES "^kivo_(data|engine|testsupport_data|testsupport_engine)$")
    list(APPEND headers ${KIVO_PCH_NETWORK})
  elseif(target MATCHES "^kivo_(shell|screens|account|store|testsupport)$")
    list(APPEND headers ${KIVO_PCH_NETWORK} ${KIVO_PCH_QUICK})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The tests' precompiled header. Qt Test defines the folder of each test on its command line, and a
# precompiled header serves only compiles that define it alike, so each folder of tests builds one,
# in a target of its own that links what a test links, and its tests reuse it.
# Tests of one folder that link different layers get one owner per set of libraries.
#   kivo_test_pch(target LIBRARIES...)
function(kivo_test_pch target)
  if(NOT KIVO_PCH)
    return()
  endif()
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(JOIN "_" libraries ${ARGN})
  string(MAKE_C_IDENTIFIER "${folder}_${libraries}" folder)
  set(owner kivo_pch_${folder})
  if(NOT TARGET ${owner})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
    file(WRITE ${source} "// Only builds the precompiled header of this folder's tests.\n")
    add_library(${owner} OBJECT ${source})
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${owner} PRIVATE ${ARGN})
    kivo_warnings(${owner})
    # Only what the linked layers can include: a base test sees no Qt Quick.
    set(headers ${KIVO_PCH_CORE} <QTest> <QSignalSpy> <QProcess>)
    if(NOT "${ARGN}" MATCHES "kivo_(base|platform);")
      list(APPEND headers ${KIVO_PCH_NETWORK})
      if(NOT "${ARGN}" MATCHES "kivo_(data|engine);")
        list(APPEND headers ${KIVO_PCH_QUICK})
      endif()
    endif()
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
