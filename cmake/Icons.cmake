# SPDX-License-Identifier: MIT
# The program's icon at the sizes a desktop asks of a window or a file: 16 to
# 48 pixels drawn pixel by pixel in data/icons/, and the larger ones rendered
# from the scalable icon with rsvg-convert when building.
#
# tarvelo3_icon_pngs(result SIZE...) sets `result` to the PNG of each size.
set(TARVELO3_RENDERED_ICON_SIZES 64 128 256)

find_program(TARVELO3_RSVG_CONVERT rsvg-convert)
if(NOT TARVELO3_RSVG_CONVERT)
  message(FATAL_ERROR "Rendering the icon's larger sizes needs rsvg-convert: "
                      "install the Debian package librsvg2-bin")
endif()
set(svg ${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.svg)
foreach(size ${TARVELO3_RENDERED_ICON_SIZES})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/icons/${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
    COMMAND ${TARVELO3_RSVG_CONVERT} --width=${size} --height=${size}
            --output=${PROJECT_BINARY_DIR}/icons/${size}.png ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the ${size} px icon")
endforeach()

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
