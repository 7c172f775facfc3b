// SPDX-License-Identifier: MIT
// Joined to the end of the program's generated script, in its scope, where
// the GLUT emulation lives.

// Escape calls exit(0) from GLUT's key handler. GLUT's event loop keeps the
// runtime alive, so exit only halts the program by throwing its status; out
// of the browser's event dispatch, that would be an uncaught exception in the
// page. The key handler catches it instead and stops the runtime: nothing of
// the program runs after it, and the page says that it has ended.
(function () {
  var onKeydown = GLUT.onKeydown;
  GLUT.onKeydown = function (event) {
    if (ABORT)
      return;
    try {
      onKeydown(event);
    } catch (e) {
      if (!(e instanceof ExitStatus))
        throw e;
      ABORT = true;
      if (Module['onExit'])
        Module['onExit'](e.status);
    }
  };
})();

// The canvas plays the window's part: it fills the browser window and
// follows it, and each new size reaches the program's reshape callback, as a
// window manager's resize does on the desktop.
(function () {
  function fitToPage() {
    if (!ABORT)
      _glutReshapeWindow(window.innerWidth, window.innerHeight);
  }
  addOnPostRun(function () {
    fitToPage();
    window.addEventListener('resize', fitToPage);
  });
})();
