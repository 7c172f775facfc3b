# SPDX-License-Identifier: MIT
# The web page, built with Emscripten: Tarvelo3.html and one script beside it,
# Tarvelo3.js, which carries the WebAssembly module inside it. GLUT and GLU
# come from Emscripten itself, and the immediate-mode OpenGL runs on its
# legacy GL emulation over WebGL. web/window.js, joined to the runtime, makes
# the canvas the program's window; web/page.js, after it, starts the program.
#
# With no other file to fetch, the page opens from its file (file://) as from
# a server, and with no inline script or style, and no eval, it runs under a
# strict Content-Security-Policy.
set(web ${PROJECT_SOURCE_DIR}/web)
set_target_properties(Tarvelo3 PROPERTIES SUFFIX .js)
target_link_options(Tarvelo3 PRIVATE
  -sLEGACY_GL_EMULATION=1
  # Without the emulation's unsafe shortcuts, which also say so on the
  # console at every start.
  -sGL_UNSAFE_OPTS=0
  # A function, Tarvelo3(), that page.js calls once the browser can run it.
  -sMODULARIZE=1 -sEXPORT_NAME=Tarvelo3
  # The module inside the script, compiled at once from it: fetching it
  # would take a connection that a strict policy refuses.
  -sSINGLE_FILE=1 -sWASM_ASYNC_COMPILATION=0
  # Only what a web page uses: no other environment, no file system, no
  # eval, and no runtime settings but those that page.js and window.js give.
  -sENVIRONMENT=web -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0
  -sINCOMING_MODULE_JS_API=[canvas,onExit,onAbort,preRun]
  # A small allocator: the program allocates nothing itself.
  -sMALLOC=emmalloc
  # WebGL extensions are enabled as the emulation needs them rather than all
  # at start, each a round trip to the GPU process; and its buffers for
  # immediate mode hold thousands of vertices (the scene has 44), not
  # hundreds of thousands, which it would allocate and upload at start.
  -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0 -sGL_MAX_TEMP_BUFFER_SIZE=65536
  --pre-js ${web}/window.js --extern-post-js ${web}/page.js)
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

# The file's bytes in base64, for a data: URL.
function(tarvelo3_base64 file result)
  file(READ ${file} hex HEX)
  set(digits "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(encoded "")
  set(at 0)
  while(at LESS length)
    # Three bytes at a time, the last group padded with zero bits and "=".
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" digitsInGroup)
    string(SUBSTRING "${group}000000" 0 6 padded)
    math(EXPR value "0x${padded}")
    math(EXPR count "${digitsInGroup} / 2 + 1")
    foreach(shift 18 12 6 0)
      if(count GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${digits}" ${index} 1 digit)
        string(APPEND encoded "${digit}")
      else()
        string(APPEND encoded "=")
      endif()
      math(EXPR count "${count} - 1")
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${encoded}" PARENT_SCOPE)
endfunction()

# The page, with the project's icon in it and the policy it declares itself:
# nothing but its own script, WebAssembly made from it, and its icons.
set(TARVELO3_PAGE_POLICY
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; img-src data:; base-uri 'none'; form-action 'none'")
tarvelo3_base64(${PROJECT_SOURCE_DIR}/data/${TARVELO3_ID}.svg TARVELO3_ICON_SVG)
tarvelo3_base64(${PROJECT_SOURCE_DIR}/data/icons/32.png TARVELO3_ICON_32)
tarvelo3_base64(${PROJECT_SOURCE_DIR}/data/icons/16.png TARVELO3_ICON_16)
configure_file(${web}/Tarvelo3.html.in ${PROJECT_BINARY_DIR}/Tarvelo3.html @ONLY)
