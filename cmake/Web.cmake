# SPDX-License-Identifier: MIT
# The web page, built with Emscripten: Tarvelo3.html, its stylesheet
# Tarvelo3.css and one script beside it, Tarvelo3.js, which carries the
# WebAssembly module inside it. GLUT, GL and GLU are web/window.js, the page's
# own window system over the DOM and WebGL, in which the canvas is the
# program's window and fills the browser window; web/page.js, after the
# runtime, starts the program, and copies the note that says how it ended
# from the page's hidden notes into its status region, where screen readers
# announce it.
#
# Fetching nothing but its stylesheet and script from beside it, the page
# opens from its file (file://) as from a server, and with no inline script
# or style, and no eval, it runs under a strict Content-Security-Policy. Its
# files carry no comment but their licence: each is sent to every visitor.
set(web ${PROJECT_SOURCE_DIR}/web)
set_target_properties(Tarvelo3 PROPERTIES SUFFIX .js)
target_link_options(Tarvelo3 PRIVATE
  # GLUT, GL and GLU are web/window.js alone: none of the toolchain's own
  # libraries is linked, so a call that window.js lacks fails the link.
  -sAUTO_JS_LIBRARIES=0 -sAUTO_NATIVE_LIBRARIES=0 --js-library ${web}/window.js
  # exit() ends the runtime, which tells the page through onExit.
  -sEXIT_RUNTIME=1
  # A function, Tarvelo3(), that page.js calls once the browser can run it.
  -sMODULARIZE=1 -sEXPORT_NAME=Tarvelo3
  # The module inside the script, compiled at once from it: fetching it
  # would take a connection that a strict policy refuses.
  -sSINGLE_FILE=1 -sWASM_ASYNC_COMPILATION=0
  # Only what a web page uses: no other environment, no file system, no
  # eval, and no runtime settings but those that page.js gives.
  -sENVIRONMENT=web -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0
  -sINCOMING_MODULE_JS_API=[onExit,onAbort]
  # A small allocator: the program allocates nothing itself.
  -sMALLOC=emmalloc
  --extern-post-js ${web}/page.js)
set_property(TARGET Tarvelo3 APPEND PROPERTY LINK_DEPENDS ${web}/window.js ${web}/page.js)

# The Closure Compiler takes the script to less than half its size, gzipped.
# It comes from npm, at the version Emscripten 3.1.6 was made with, as
# scripts/build-web.sh installs it into the build folder (web/package.json).
option(TARVELO3_WEB_CLOSURE "Shrink the web page's script with the Closure Compiler" ON)
if(TARVELO3_WEB_CLOSURE)
  find_program(TARVELO3_CLOSURE_COMPILER google-closure-compiler
               HINTS ${PROJECT_BINARY_DIR}/tools/node_modules/.bin)
  if(NOT TARVELO3_CLOSURE_COMPILER)
    message(FATAL_ERROR "The web page's script is shrunk with the Closure Compiler: build with "
                        "scripts/build-web.sh, which installs it, or configure with "
                        "-DTARVELO3_WEB_CLOSURE=OFF")
  endif()
  target_link_options(Tarvelo3 PRIVATE --closure 1)
  # Emscripten finds it through its environment when linking.
  set_property(TARGET Tarvelo3 PROPERTY RULE_LAUNCH_LINK
    "${CMAKE_COMMAND} -E env EM_CLOSURE_COMPILER=${TARVELO3_CLOSURE_COMPILER}")
endif()

# The page, made when building from web/Tarvelo3.html.in with the project's
# icon in it (cmake/WebPage.cmake), and made again whenever the template or
# an icon changes.
find_program(TARVELO3_BASE64 base64 REQUIRED)
set(page_template ${web}/Tarvelo3.html.in)
set(icon_svg ${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.svg)
set(icon_32 ${PROJECT_SOURCE_DIR}/data/icons/32.png)
set(icon_16 ${PROJECT_SOURCE_DIR}/data/icons/16.png)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/Tarvelo3.html
  COMMAND ${CMAKE_COMMAND} -DBASE64=${TARVELO3_BASE64} -DTEMPLATE=${page_template}
          -DSVG=${icon_svg} -DPNG32=${icon_32} -DPNG16=${icon_16}
          -DOUTPUT=${PROJECT_BINARY_DIR}/Tarvelo3.html -P ${PROJECT_SOURCE_DIR}/cmake/WebPage.cmake
  DEPENDS ${page_template} ${icon_svg} ${icon_32} ${icon_16}
          ${PROJECT_SOURCE_DIR}/cmake/WebPage.cmake
  COMMENT "Making the web page, Tarvelo3.html"
  VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/Tarvelo3.css
  COMMAND ${CMAKE_COMMAND} -E copy ${web}/Tarvelo3.css ${PROJECT_BINARY_DIR}/Tarvelo3.css
  DEPENDS ${web}/Tarvelo3.css
  VERBATIM)
add_custom_target(tarvelo3_page ALL
  DEPENDS ${PROJECT_BINARY_DIR}/Tarvelo3.html ${PROJECT_BINARY_DIR}/Tarvelo3.css)
