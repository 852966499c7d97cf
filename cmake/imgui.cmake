# The GUI toolkit as a static library: core and OpenGL 3 backend, built from the Debian source
# tree that scripts/fetch-imgui.sh puts into build/ext/imgui (the version libimgui-dev ships).
# Project code includes the libimgui-dev headers as "imgui/imgui.h" through the ext include dir.
set(PELM_IMGUI_SRC ${PROJECT_SOURCE_DIR}/build/ext/imgui)
if(NOT EXISTS ${PELM_IMGUI_SRC}/imgui.cpp OR NOT EXISTS ${PELM_IMGUI_SRC}/backends/imgui_impl_opengl3.cpp)
  message(WARNING "GUI toolkit sources missing (run scripts/fetch-imgui.sh): GUI modules left out")
  return()
endif()
if(NOT EXISTS ${PELM_EXT_INCLUDE}/imgui)
  file(CREATE_LINK /usr/include/imgui ${PELM_EXT_INCLUDE}/imgui SYMBOLIC)
endif()

add_library(pelm_imgui STATIC
  ${PELM_IMGUI_SRC}/imgui.cpp
  ${PELM_IMGUI_SRC}/imgui_draw.cpp
  ${PELM_IMGUI_SRC}/imgui_tables.cpp
  ${PELM_IMGUI_SRC}/imgui_widgets.cpp
  ${PELM_IMGUI_SRC}/backends/imgui_impl_opengl3.cpp)
target_include_directories(pelm_imgui PRIVATE ${PELM_IMGUI_SRC})
target_include_directories(pelm_imgui SYSTEM PUBLIC ${PELM_EXT_INCLUDE})
# Same settings for the library and everything that includes its headers.
target_compile_definitions(pelm_imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_compile_options(pelm_imgui PRIVATE -w -ffp-contract=off)
if(NOT WIN32)
  # The OpenGL 3 loader opens libGL at run time.
  target_link_libraries(pelm_imgui PUBLIC ${CMAKE_DL_LIBS})
endif()
