# The Windows program's resources: the icon made at build time from the icon set's PNGs (every
# size from 16 to 256 px the set has; the 256 px one as a PNG entry, as Windows stores it) with
# icoutils' icotool, and the resource script with the manifest and the version information.
# Sets ZELK_PROGRAM_ICON (the .ico, which the setup program uses too) and ZELK_PROGRAM_RESOURCES
# (the resource script, with its dependency on the icon), and the target zelk_program_icon.
find_program(ZELK_ICOTOOL icotool REQUIRED)

set(ZELK_PROGRAM_ICON ${GENERATED_DIR}/zelk-desktop.ico)
file(GLOB icon_pngs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/png/zelk-*.png)
set(icon_sizes "")
foreach(png ${icon_pngs})
  if(png MATCHES "zelk-([0-9]+)\\.png$" AND CMAKE_MATCH_1 GREATER_EQUAL 16 AND CMAKE_MATCH_1 LESS_EQUAL 256)
    list(APPEND icon_sizes ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT icon_sizes COMPARE NATURAL)
set(icon_args "")
set(icon_inputs "")
foreach(size ${icon_sizes})
  set(png ${CMAKE_SOURCE_DIR}/icons/png/zelk-${size}.png)
  if(size EQUAL 256)
    list(APPEND icon_args -r ${png})
  else()
    list(APPEND icon_args ${png})
  endif()
  list(APPEND icon_inputs ${png})
endforeach()
# What the program's tests expect the icon to hold.
set(ZELK_PROGRAM_ICON_SIZES ${icon_sizes})
add_custom_command(OUTPUT ${ZELK_PROGRAM_ICON}
  COMMAND ${ZELK_ICOTOOL} -c -o ${ZELK_PROGRAM_ICON} ${icon_args}
  DEPENDS ${icon_inputs}
  COMMENT "Making the program's icon")
# For what uses the icon from other folders (the test setup program).
add_custom_target(zelk_program_icon DEPENDS ${ZELK_PROGRAM_ICON})

set(ZELK_RC_MANIFEST ${CMAKE_SOURCE_DIR}/platform/win32/zelk-desktop.manifest)
set(ZELK_RC_ICON ${ZELK_PROGRAM_ICON})
set(ZELK_RC_PRODUCT "ZELK")
set(ZELK_RC_COMPANY "ZELK")
set(ZELK_PROGRAM_RESOURCES ${GENERATED_DIR}/resources.rc)
configure_file(${CMAKE_SOURCE_DIR}/platform/win32/resources.rc.in ${ZELK_PROGRAM_RESOURCES} @ONLY)
set_source_files_properties(${ZELK_PROGRAM_RESOURCES} PROPERTIES OBJECT_DEPENDS ${ZELK_PROGRAM_ICON})
