# SPDX-License-Identifier: MIT
# The web page, built with Emscripten: Tarvelo3.html, one file with its
# stylesheet and its script inline, and the WebAssembly module inside the
# script. GLUT, GL and GLU are web/window.js, the page's own window system
# over the DOM and WebGL, in which the canvas is the program's window and
# fills the browser window; web/page.js, after the runtime, starts the
# program, and copies the note that says how it ended from the page's hidden
# notes into its status region, where screen readers announce it.
#
# One request brings all of it, so the page opens from its file (file://)
# as from a server. Its policy allows its own script and stylesheet alone, by
# their hashes, and no eval, so it runs under a strict Content-Security-Policy.
# Its code carries no comment but its licence: it is sent to every visitor.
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
  # No allocator, as the program allocates nothing, and a memory of two
  # pages with a small stack: it draws from constants.
  -sMALLOC=none -sTOTAL_STACK=65536 -sINITIAL_MEMORY=131072
)
set_property(TARGET Tarvelo3 APPEND PROPERTY LINK_DEPENDS ${web}/window.js)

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
  # page.js, which is joined to the runtime untouched, is shrunk apart: its
  # local names and its comments go, and nothing else changes.
  set(page_script ${PROJECT_BINARY_DIR}/page.min.js)
  add_custom_command(OUTPUT ${page_script}
    COMMAND ${TARVELO3_CLOSURE_COMPILER} --compilation_level SIMPLE --language_out NO_TRANSPILE
            --rewrite_polyfills=false --js ${web}/page.js --js_output_file ${page_script}
    DEPENDS ${web}/page.js
    COMMENT "Shrinking page.js"
    VERBATIM)
  add_custom_target(tarvelo3_page_script DEPENDS ${page_script})
  add_dependencies(Tarvelo3 tarvelo3_page_script)
else()
  set(page_script ${web}/page.js)
endif()
target_link_options(Tarvelo3 PRIVATE --extern-post-js ${page_script})
set_property(TARGET Tarvelo3 APPEND PROPERTY LINK_DEPENDS ${page_script})

# The page, one file: web/Tarvelo3.html.in with the stylesheet, the script
# and the project's icons in it, and the policy that allows them
# (web/page.py); made again whenever one of them changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(page_parts ${web}/Tarvelo3.html.in ${web}/Tarvelo3.css $<TARGET_FILE:Tarvelo3>
    ${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.svg
    ${PROJECT_SOURCE_DIR}/data/icons/32.png ${PROJECT_SOURCE_DIR}/data/icons/16.png)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/Tarvelo3.html
  COMMAND Python3::Interpreter ${web}/page.py ${page_parts} ${PROJECT_BINARY_DIR}/Tarvelo3.html
  DEPENDS ${web}/page.py ${page_parts} Tarvelo3
  COMMENT "Making the web page, Tarvelo3.html"
  VERBATIM)
add_custom_target(tarvelo3_page ALL DEPENDS ${PROJECT_BINARY_DIR}/Tarvelo3.html)
