// SPDX-License-Identifier: MIT
// Joined to the start of the runtime's script, in its scope, where the GLUT
// emulation lives: the canvas plays the part of the program's window. It is
// set up once the runtime is defined and before the program's main runs.
Module['preRun'] = [function () {
  // The page acts as the window manager. Whatever size the program asks for,
  // its window is the canvas at the page's size in device pixels (CSS pixels
  // times devicePixelRatio, as the browser rounds them), so that each pixel the
  // program draws is one pixel of the screen. A change of the page's size or of
  // its density (browser zoom, another screen) reaches the reshape callback, as
  // a resize does on the desktop.
  (function () {
    var canvas = Module['canvas'];
    var width = 0, height = 0;

    function measure() {
      var box = canvas.getBoundingClientRect();
      width = Math.round(box.width * window.devicePixelRatio);
      height = Math.round(box.height * window.devicePixelRatio);
    }

    // A new size reaches the program as GLUT's reshape and a redisplay.
    function reshapeIfChanged() {
      if (canvas.width != width || canvas.height != height)
        _glutReshapeWindow(width, height);
    }

    // In place of the runtime's own, which would also take the canvas's CSS
    // size from the size asked for: that stays the page's.
    Browser.updateCanvasDimensions = function () {
      if (canvas.width != width)
        canvas.width = width;
      if (canvas.height != height)
        canvas.height = height;
    };

    var observer = new ResizeObserver(function (entries) {
      if (ABORT) {
        observer.disconnect();
        return;
      }
      // The browser's own count of device pixels, unless it disagrees with
      // the ratio (Chromium's emulation of other screens reports CSS pixels).
      var entry = entries[entries.length - 1];
      var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      var css = entry.contentRect;
      var ratio = window.devicePixelRatio;
      if (box && Math.abs(box.inlineSize - css.width * ratio) < 1 &&
          Math.abs(box.blockSize - css.height * ratio) < 1) {
        width = box.inlineSize;
        height = box.blockSize;
      } else {
        measure();
      }
      reshapeIfChanged();
    });

    // A change of density alone may leave the observed box as it was: each
    // one is followed apart. Where the browser cannot observe device pixels,
    // the observer follows the CSS size.
    function followDensity() {
      window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)')
          .addEventListener('change', function () {
            if (!ABORT) {
              measure();
              reshapeIfChanged();
              followDensity();
            }
          }, {once: true});
    }

    measure();
    followDensity();
    try {
      observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (e) {
      observer.observe(canvas);
    }
  })();

  // Without WebGL there is no window to open: as GLUT on the desktop says why
  // and ends with status 1, the page's program stops there with the reason,
  // before any of it draws.
  (function () {
    var createContext = Browser.createContext;
    Browser.createContext = function () {
      var context = createContext.apply(Browser, arguments);
      if (!context) {
        ABORT = true;
        var error = new Error('Tarvelo3 needs WebGL, and this browser has it turned off or lacks it.');
        error.name = 'Unsupported';
        throw error;
      }
      return context;
    };
  })();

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
}];
