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

# Adds QML files of a folder to the app's one QML module; the type name is the file's base name.
# The files are only collected here: qmlcachegen's build steps must be made in the directory of the
# kivoclient target, or a folder other than the first one to add files gets none (kivo_finish_qml).
function(kivo_add_qml)
  foreach(file IN LISTS ARGN)
    get_filename_component(path ${file} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY KIVO_QML_FILES ${path})
  endforeach()
endfunction()

# Called once, in src/, after every folder has added its files.
function(kivo_finish_qml)
  get_property(files GLOBAL PROPERTY KIVO_QML_FILES)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  qt_target_qml_sources(kivoclient QML_FILES ${files})
endfunction()

# Adds a folder's header of QML_FOREIGN entries to the app's one QML module. The generated
# registration includes it by its bare name, so these names are unique across src/.
function(kivo_add_qml_types)
  target_sources(kivoclient PRIVATE ${ARGN})
  target_include_directories(kivoclient PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A Qt Test executable registered with CTest. Runs offscreen; LOCKS names shared ports or files.
# LAB runs it on the client side of a latency lab set up from that description (needs root; the
# test is skipped without it).
# LAYER names the folder of src/ the test is of: it links that layer and the test helpers of it and
# below, so an include of a higher layer fails to build as it does in src/ (kivo_<layer>_test below).
# Without it the test links the whole client. A QML test loads the app's one QML module, which holds
# every layer's files, so it links the whole client whatever its layer.
#   kivo_add_test(NAME test_x SOURCES a.cpp [LAYER name] [LIBS ...] [LOCKS ...] [QML] [TIMEOUT s]
#                 [ENV k=v ...] [LAB description.json])
function(kivo_add_test)
  cmake_parse_arguments(T "QML" "NAME;TIMEOUT;LAB;LAYER" "SOURCES;LIBS;LOCKS;ENV" ${ARGN})
  qt_add_executable(${T_NAME} ${T_SOURCES})
  if(T_QML OR NOT T_LAYER)
    set(links kivoclient kivo_testsupport)
  elseif(T_LAYER MATCHES "^(base|platform)$")
    set(links kivo_${T_LAYER} kivo_testsupport_base)
  elseif(T_LAYER MATCHES "^(data|engine)$")
    set(links kivo_${T_LAYER} kivo_testsupport_${T_LAYER})
  else()
    set(links kivo_${T_LAYER} kivo_testsupport)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${links} Qt6::Test ${T_LIBS})
  if(T_QML)
    target_link_libraries(${T_NAME} PRIVATE kivoclientplugin)
    target_compile_definitions(${T_NAME} PRIVATE KIVO_TEST_QML=1)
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
foreach(layer base platform data engine shell screens account store)
  cmake_language(EVAL CODE "function(kivo_${layer}_test)\n  kivo_add_test(LAYER ${layer} \${ARGN})\nendfunction()")
endforeach()
