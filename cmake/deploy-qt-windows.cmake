# What a Qt program needs beside it on a Windows machine with nothing
# installed: Qt's DLLs, the platform, style and image plugins, and MinGW's
# runtime DLLs that Qt's DLLs use. Qt 6.4's qtbase has no windeployqt.

# MinGW's runtime DLLs, found where the compiler keeps them.
set(ARKVUE_MINGW_RUNTIME)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    # libwinpthread lives with MinGW's own libraries, not the compiler's.
    set(found ${CMAKE_FIND_ROOT_PATH}/lib/${dll})
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "MinGW's ${dll} is missing (looked at ${found})")
  endif()
  list(APPEND ARKVUE_MINGW_RUNTIME ${found})
endforeach()

# Plugins by the folder Qt looks for them in beside the program.
set(ARKVUE_QT_PLUGINS
  platforms=Qt6::QWindowsIntegrationPlugin
  styles=Qt6::QWindowsVistaStylePlugin
  imageformats=Qt6::QGifPlugin
  imageformats=Qt6::QICOPlugin
  imageformats=Qt6::QJpegPlugin)

# Copies the DLLs and plugins beside `target` after each build; MODULES
# names the Qt modules it links (Core, Gui, Widgets, Test...), PLUGINS adds
# folder=target pairs (the offscreen platform of the tests).
function(arkvue_deploy_qt target)
  cmake_parse_arguments(ARG "" "" "MODULES;PLUGINS" ${ARGN})
  set(dlls ${ARKVUE_MINGW_RUNTIME})
  foreach(module ${ARG_MODULES})
    list(APPEND dlls $<TARGET_FILE:Qt6::${module}>)
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} $<TARGET_FILE_DIR:${target}>)
  foreach(pair ${ARKVUE_QT_PLUGINS} ${ARG_PLUGINS})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 folder)
    list(GET parts 1 plugin)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/${folder}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}>
              $<TARGET_FILE_DIR:${target}>/${folder})
  endforeach()
endfunction()

# The same files installed beside the installed program, for the zip and
# the installer.
function(arkvue_install_qt)
  cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
  install(FILES ${ARKVUE_MINGW_RUNTIME} DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(module ${ARG_MODULES})
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  foreach(pair ${ARKVUE_QT_PLUGINS})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 folder)
    list(GET parts 1 plugin)
    install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
  endforeach()
endfunction()
