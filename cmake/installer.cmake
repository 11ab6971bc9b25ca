# The Windows setup program: installer/zelk-desktop.nsi built with makensis (Debian's nsis)
# around a program folder of the program's executable and the WebView2 loader, with the
# program's icon (ZELK_PROGRAM_ICON, from cmake/program_resources.cmake).
find_program(ZELK_MAKENSIS makensis REQUIRED)

# Builds `output` from the executable of `program_target`, installed as zelk-desktop.exe.
# VERSION: the version the setup program installs and records (default: the project's).
function(zelk_nsis_installer target program_target output)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "VERSION" "")
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-program)
  set(script ${CMAKE_SOURCE_DIR}/installer/zelk-desktop.nsi)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program_target}> ${dir}/zelk-desktop.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${ZELK_WEBVIEW2_LOADER} ${dir}/WebView2Loader.dll
    COMMAND ${ZELK_MAKENSIS} -V2 -DVERSION=${arg_VERSION} -DPROGRAM_DIR=${dir} -DOUTPUT=${output}
            -DICON=${ZELK_PROGRAM_ICON} ${script}
    DEPENDS ${program_target} ${script} ${ZELK_PROGRAM_ICON}
    COMMENT "Building the setup program ${output}")
  add_custom_target(${target} ALL DEPENDS ${output})
  add_dependencies(${target} zelk_program_icon)
endfunction()
