# Warnings are errors on our own targets only; Qt's generated sources stay untouched.
function(kivo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# One layer of src/: the folder's static library, kivo_<name>, linking the layers below it.
#   kivo_layer(name [SOURCES ...] [LINKS ...])
# Its headers are included as "<name>/File.h" through an include root of the layer's own in the build
# tree, which holds nothing but a link to the folder. A target sees the roots of the layers it links
# and no others, so an include of a higher layer fails to build.
function(kivo_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS" ${ARGN})
  set(target kivo_${name})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  qt_add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  kivo_warnings(${target})
  kivo_library_pch(${target})
  # The QML module reads the layer's types from here (QML_FOREIGN).
  qt_extract_metatypes(${target})
  # A layer whose folders hold no sources yet still builds.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kivo_layer_not_empty [[${target}]])")
endfunction()

function(_kivo_layer_not_empty target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${placeholder} "// This layer has no sources yet.\n")
    target_sources(${target} PRIVATE ${placeholder})
  endif()
endfunction()

# One QML module of a layer: URI KivoVPN.<Name>, in a static library of its own, kivo_<id>_qml, that
# links the layer's library and the modules it names under IMPORTS, and nothing above. Its QML files
# import the modules they use, so a file that reaches a higher layer's type fails to compile ahead
# of time, and a test that links the module fails to load it. C++ types reach QML through
# QML_FOREIGN entries in the layer's *QmlTypes.h, given as TYPES; the generated registration
# includes them by their bare names, so these names are unique across src/. The module's type name
# of a file is its base name, wherever the file is in the folder. Called in the folder whose files
# it holds: qmlcachegen's build steps are made in the directory of the module's target.
#   kivo_qml_module(id URI uri LINKS layer [IMPORTS id...] [QML_FILES ...] [TYPES ...] [AUTO_IMPORTS])
# AUTO_IMPORTS makes `import <uri>` import the modules named too (the app's root: the whole client).
# The sanitizer build (scripts/tsan) runs tests that load no QML; the QML compiled to C++ would be
# most of its cost, so there the files are compiled when they load instead.
function(kivo_qml_module id)
  cmake_parse_arguments(M "AUTO_IMPORTS" "URI;TARGET" "LINKS;IMPORTS;QML_FILES;TYPES" ${ARGN})
  set(target kivo_${id}_qml)
  if(M_TARGET)
    set(target ${M_TARGET})
  endif()
  string(REPLACE "." "/" dir ${M_URI})
  string(REPLACE "." "" class ${M_URI})
  set(depends QtQuick)
  set(uses)
  foreach(module IN LISTS M_IMPORTS)
    get_property(uri GLOBAL PROPERTY KIVO_QML_URI_${module})
    if(NOT uri)
      message(FATAL_ERROR "kivo_qml_module(${id}): no module ${module} below it")
    endif()
    list(APPEND depends ${uri})
    get_property(module_target GLOBAL PROPERTY KIVO_QML_TARGET_${module})
    list(APPEND uses ${module_target})
  endforeach()
  set(imports)
  if(M_AUTO_IMPORTS)
    list(REMOVE_ITEM depends QtQuick)
    set(imports IMPORTS ${depends})
    set(depends QtQuick)
  endif()
  set(cachegen)
  if(KIVO_SANITIZE)
    set(cachegen NO_CACHEGEN)
  endif()
  foreach(file IN LISTS M_QML_FILES)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  if(NOT TARGET ${target})
    qt_add_library(${target} STATIC)
  endif()
  qt_add_qml_module(${target}
    URI ${M_URI}
    VERSION 1.0
    CLASS_NAME ${class}Plugin
    RESOURCE_PREFIX /qt/qml
    DEPENDENCIES ${depends}
    ${imports}
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${dir}
    # Where qmlcachegen finds the modules below, or it compiles fewer bindings to C++.
    IMPORT_PATH ${CMAKE_BINARY_DIR}/qml
    QML_FILES ${M_QML_FILES}
    SOURCES ${M_TYPES}
    ${cachegen})
  foreach(header IN LISTS M_TYPES)
    get_filename_component(folder ${header} DIRECTORY)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LINKS} ${uses})
  kivo_warnings(${target})
  set_property(GLOBAL PROPERTY KIVO_QML_URI_${id} ${M_URI})
  set_property(GLOBAL PROPERTY KIVO_QML_TARGET_${id} ${target})
  set_property(GLOBAL PROPERTY KIVO_QML_CLASS_${id} ${class}Plugin)
  set_property(GLOBAL PROPERTY KIVO_QML_IMPORTS_${id} ${M_IMPORTS})
endfunction()

# The module and every module below it, lowest last.
function(_kivo_qml_closure out)
  set(result)
  foreach(module IN LISTS ARGN)
    get_property(below GLOBAL PROPERTY KIVO_QML_IMPORTS_${module})
    _kivo_qml_closure(lower ${below})
    list(APPEND result ${module} ${lower})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Links an executable with QML modules and imports their plugins and those of every module below
# them (statically linked plugins are found only once imported).
#   kivo_link_qml(target id...)
function(kivo_link_qml target)
  _kivo_qml_closure(modules ${ARGN})
  set(code "// The QML modules this program loads, linked in statically.\n#include <QtQml/QQmlExtensionPlugin>\n")
  foreach(module IN LISTS modules)
    get_property(module_target GLOBAL PROPERTY KIVO_QML_TARGET_${module})
    get_property(class GLOBAL PROPERTY KIVO_QML_CLASS_${module})
    target_link_libraries(${target} PRIVATE ${module_target} ${module_target}plugin)
    string(APPEND code "Q_IMPORT_QML_PLUGIN(${class})\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qml_plugins.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${code}")
  target_sources(${target} PRIVATE ${file})
endfunction()

# A Qt Test executable registered with CTest. Runs offscreen; LOCKS names shared ports or files.
# LAB runs it on the client side of a latency lab set up from that description (needs root; the
# test is skipped without it).
# LAYER names the folder of src/ the test is of: it links that layer and the test helpers of it and
# below, so an include of a higher layer fails to build as it does in src/ (kivo_<layer>_test below).
# LAYER app is the whole client, through the composition root. QML links the layer's QML module and
# those below it, so the test's QML loads only the types of its layer and below.
#   kivo_add_test(NAME test_x SOURCES a.cpp LAYER name [LIBS ...] [LOCKS ...] [QML] [TIMEOUT s]
#                 [ENV k=v ...] [LAB description.json])
function(kivo_add_test)
  cmake_parse_arguments(T "QML" "NAME;TIMEOUT;LAB;LAYER" "SOURCES;LIBS;LOCKS;ENV" ${ARGN})
  qt_add_executable(${T_NAME} ${T_SOURCES})
  if(T_LAYER MATCHES "^(base|platform)$")
    set(links kivo_${T_LAYER} kivo_testsupport_base)
  elseif(T_LAYER MATCHES "^(data|engine)$")
    set(links kivo_${T_LAYER} kivo_testsupport_${T_LAYER})
  elseif(T_LAYER MATCHES "^(shell|screens|account|store)$")
    set(links kivo_${T_LAYER} kivo_testsupport)
  elseif(T_LAYER STREQUAL "app")
    set(links kivo_app_joins kivo_testsupport)
  else()
    message(FATAL_ERROR "${T_NAME}: LAYER is one of base platform data engine shell screens account store app")
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${links} Qt6::Test ${T_LIBS})
  if(T_QML)
    if(T_LAYER MATCHES "^(base|platform|data)$")
      message(FATAL_ERROR "${T_NAME}: the ${T_LAYER} layer has no QML")
    endif()
    kivo_link_qml(${T_NAME} ${T_LAYER})
  endif()
  kivo_warnings(${T_NAME})
  kivo_test_pch(${T_NAME} ${links} Qt6::Test)
  if(T_LAB)
    add_test(NAME ${T_NAME} COMMAND kivo-latencylab --config ${T_LAB} -- $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
    add_dependencies(${T_NAME} kivo-latencylab)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(KIVO_SANITIZE)
    # Instrumented code runs several times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 10")
  endif()
  if(KIVO_SANITIZE STREQUAL "thread")
    # Past the sanitizer's clone interceptor, which ends the test at its first QProcess start.
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tsan/CloneShim.cpp)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KIVO_BUILD_DIR=${CMAKE_BINARY_DIR};KIVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# One helper per layer: kivo_engine_test(NAME test_x SOURCES ...) is kivo_add_test(LAYER engine ...).
foreach(layer base platform data engine shell screens account store app)
  cmake_language(EVAL CODE "function(kivo_${layer}_test)\n  kivo_add_test(LAYER ${layer} \${ARGN})\nendfunction()")
endforeach()
