# SPDX-License-Identifier: MIT
# The program's icon at the sizes a desktop asks of a window or a file: 16 to
# 48 pixels drawn pixel by pixel in data/icons/, and the larger ones rendered
# from the scalable icon with rsvg-convert when building.
#
# tarvelo3_icon_pngs(result SIZE...) sets `result` to the PNG of each size;
# a target that uses a rendered one depends on tarvelo3_rendered_icons.
#
# Every list of the icon's sizes is here, for the build and its tests alike.
# Drawn by hand, and installed as they are beside the scalable icon:
set(TARVELO3_DRAWN_ICON_SIZES 16 22 24 32 48)
# Rendered when building:
set(TARVELO3_RENDERED_ICON_SIZES 64 128 256)
# On the X11 window (_NET_WM_ICON), the sizes that panels, task switchers and
# title bars draw:
set(TARVELO3_WINDOW_ICON_SIZES 16 22 24 32 48 64 128)
# In Tarvelo3.exe's icon, as bitmaps, and the 256 px image as PNG, as
# Windows expects at that size:
set(TARVELO3_ICO_BITMAP_SIZES 16 24 32 48 64 128)
set(TARVELO3_ICO_PNG_SIZES 256)

# rsvg-convert, as the top CMakeLists.txt found it (tarvelo3_require), which
# stops where it is missing.
set(TARVELO3_RSVG_CONVERT ${TARVELO3_PROGRAM_rsvg-convert})
set(svg ${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.svg)
foreach(size ${TARVELO3_RENDERED_ICON_SIZES})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/icons/${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
    COMMAND ${TARVELO3_RSVG_CONVERT} --width=${size} --height=${size}
            --output=${PROJECT_BINARY_DIR}/icons/${size}.png ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the ${size} px icon")
  list(APPEND rendered ${PROJECT_BINARY_DIR}/icons/${size}.png)
endforeach()
# What uses them from another folder depends on this target, which renders
# them first.
add_custom_target(tarvelo3_rendered_icons DEPENDS ${rendered})

function(tarvelo3_icon_pngs result)
  set(pngs)
  foreach(size ${ARGN})
    if(size IN_LIST TARVELO3_RENDERED_ICON_SIZES)
      list(APPEND pngs ${PROJECT_BINARY_DIR}/icons/${size}.png)
    else()
      list(APPEND pngs ${PROJECT_SOURCE_DIR}/data/icons/${size}.png)
    endif()
  endforeach()
  set(${result} ${pngs} PARENT_SCOPE)
endfunction()
