# The application: the static library kelvaro_app is the QML module "Kelvaro" (Root, appdatas/,
# views/, skins/ and their QML files), the executable kelvaro only loads it. Tests link the
# library, and kelvaro_appplugin when they load QML.
find_package(Qt6 REQUIRED COMPONENTS Qml Quick QuickControls2 Svg)

set(KELVARO_APP_DIRS appdatas views skins)

set(APP_SOURCES)
foreach(dir ${KELVARO_APP_DIRS})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND APP_SOURCES ${found})
endforeach()
file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/Root.cpp ${CMAKE_CURRENT_SOURCE_DIR}/Root.h)
list(APPEND APP_SOURCES ${found})

# QML files live next to their classes; Main.qml is the window.
set(APP_QML)
foreach(dir ${KELVARO_APP_DIRS})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qml)
  list(APPEND APP_QML ${found})
endforeach()
file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
list(APPEND APP_QML ${found})
# A QML file that starts with "pragma Singleton" is registered as a singleton.
foreach(qml ${APP_QML})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${qml} pragma REGEX "^pragma Singleton" LIMIT_COUNT 1)
  if(pragma)
    set_source_files_properties(${qml} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endif()
endforeach()

# Pictures and the language file, under :/assets/...; the fonts apart, stored uncompressed, so
# that every thread that draws text reads them where they lie instead of unpacking its own copy.
file(GLOB_RECURSE APP_FONTS CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/fonts/*.ttf)
file(GLOB_RECURSE APP_ASSETS CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/images/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/assets/images/*.png
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/images/*.jpg
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/langs/*.xml)

qt_add_library(kelvaro_app STATIC)
qt_add_qml_module(kelvaro_app
  URI Kelvaro
  VERSION 1.0
  PLUGIN_TARGET kelvaro_appplugin
  CLASS_NAME KelvaroPlugin
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qml/Kelvaro
  SOURCES ${APP_SOURCES}
  QML_FILES ${APP_QML}
  DEPENDENCIES QtQuick QtQuick.Templates QtQuick.Layouts
  NO_LINT)
qt_add_resources(kelvaro_app kelvaro_assets PREFIX "/" FILES ${APP_ASSETS})
qt_add_resources(kelvaro_app kelvaro_fonts PREFIX "/" FILES ${APP_FONTS} OPTIONS -no-compress)

target_include_directories(kelvaro_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The generated type registrations include each QML class's header by its bare name.
set(APP_HEADER_DIRS)
foreach(source ${APP_SOURCES})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR}/${source} DIRECTORY)
  list(APPEND APP_HEADER_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES APP_HEADER_DIRS)
target_include_directories(kelvaro_app PRIVATE ${APP_HEADER_DIRS})
target_link_libraries(kelvaro_app PUBLIC orvane Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Svg)
# The mixing bench's model, shared with the kelvaro-mix command.
target_link_libraries(kelvaro_app PUBLIC kelvaro_mix)
# The accessible interface of our items derives from Qt Quick's own (skins/AccessibleItems.cpp).
target_link_libraries(kelvaro_app PRIVATE Qt6::QuickPrivate)
if(TARGET kelvaro_platform)
  target_link_libraries(kelvaro_app PUBLIC kelvaro_platform)
endif()

qt_add_executable(kelvaro main.cpp)
target_link_libraries(kelvaro PRIVATE kelvaro_app kelvaro_appplugin)
