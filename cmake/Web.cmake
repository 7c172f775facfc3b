# SPDX-License-Identifier: MIT
# The web page, built with Emscripten: Tarvelo3.html with its script and
# WebAssembly module beside it. GLUT and GLU come from Emscripten itself, and
# the immediate-mode OpenGL runs on its legacy GL emulation over WebGL. The
# page is our own (web/shell.html); web/page.js joins the generated script to
# make the canvas follow the browser window and Escape end the page cleanly.
set_target_properties(Tarvelo3 PROPERTIES SUFFIX .html)
set(web ${PROJECT_SOURCE_DIR}/web)
target_link_options(Tarvelo3 PRIVATE
  -sLEGACY_GL_EMULATION=1
  # Emscripten 3.1.6's HTML minifier fails from -O1 up; the page is small.
  -sMINIFY_HTML=0
  --shell-file ${web}/shell.html --post-js ${web}/page.js)
set_property(TARGET Tarvelo3 APPEND PROPERTY LINK_DEPENDS ${web}/shell.html ${web}/page.js)
