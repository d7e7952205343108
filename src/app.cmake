# The application library: everything but main.cpp, so that tests link it.
file(GLOB_RECURSE APP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/appdatas/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/appdatas/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/views/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/views/*.h
  ${CMAKE_CURRENT_SOURCE_DIR}/skins/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/skins/*.h)
if(APP_SOURCES)
  add_library(kelvaro_app STATIC ${APP_SOURCES})
  target_include_directories(kelvaro_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kelvaro_app PUBLIC orvane Qt6::Core Qt6::Gui Qt6::Quick)
  if(TARGET kelvaro_platform)
    target_link_libraries(kelvaro_app PUBLIC kelvaro_platform)
  endif()
endif()
