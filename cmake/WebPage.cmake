# SPDX-License-Identifier: MIT
# Run when building (cmake/Web.cmake): writes the web page OUTPUT from its
# TEMPLATE with the project's icon in it, the SVG and the PNGs at 32 and 16
# pixels, each in base64 for a data: URL as BASE64 (coreutils' base64)
# encodes it; and with the policy the page declares itself: nothing but its
# own script and stylesheet, WebAssembly made from the script, and its icons.
set(TARVELO3_PAGE_POLICY
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src data:; base-uri 'none'; form-action 'none'")
foreach(icon SVG PNG32 PNG16)
  execute_process(COMMAND ${BASE64} --wrap=0 ${${icon}} OUTPUT_VARIABLE TARVELO3_ICON_${icon}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot encode ${${icon}}")
  endif()
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
