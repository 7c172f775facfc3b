// SPDX-License-Identifier: MIT
// Joined to the start of the runtime's script, in its scope, where the GLUT
// emulation lives: the canvas plays the part of the program's window. It is
// set up once the runtime is defined and before the program's main runs, and
// the first frame is drawn as soon as main has entered GLUT's loop.

// The runtime says on the console, at every start, that it emulates OpenGL's
// fixed pipeline: that is how this page works, not news to its visitors.
// Everything else it says is passed on.
Module['printErr'] = function (text) {
  if (!/^WARNING: using emscripten GL (immediate mode )?emulation/.test(text))
    console.warn(text);
};

// Draws the picture now, through GLUT's display callback, rather than an
// animation frame later as a redisplay would: a canvas given a new size is
// cleared, and so is never shown before it is drawn again.
function drawNow() {
  if (GLUT.displayFunc)
    Browser.mainLoop.runIter(function () { getWasmTableEntry(GLUT.displayFunc)(); });
}

// Stops this program for good: nothing of it runs after this, and neither
// GLUT's handlers nor the page's below are left on the page.
function stopProgram() {
  ABORT = true;
  callRuntimeCallbacks(__ATEXIT__);
}

// The first frame, as soon as main has entered GLUT's loop, rather than in
// the animation frame that the loop asks for.
Module['postRun'] = [drawNow];

Module['preRun'] = [function () {
  var canvas = Module['canvas'];

  // The page acts as the window manager. Whatever size the program asks for,
  // its window is the canvas at the page's size in device pixels (CSS pixels
  // times devicePixelRatio, as the browser rounds them), so that each pixel the
  // program draws is one pixel of the screen. A change of the page's size or of
  // its density (browser zoom, another screen, a print's layout) reaches the
  // reshape callback, as a resize does on the desktop, and the picture is
  // drawn again at once.
  (function () {
    var width = 0, height = 0;

    function measure() {
      var box = canvas.getBoundingClientRect();
      width = Math.round(box.width * window.devicePixelRatio);
      height = Math.round(box.height * window.devicePixelRatio);
    }

    function reshapeIfChanged() {
      if (!ABORT && (canvas.width != width || canvas.height != height)) {
        _glutReshapeWindow(width, height);
        drawNow();
      }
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

    // A print is laid out anew, at the paper's size, and no animation frame
    // runs for it; but a browser prints a WebGL canvas only as it was last
    // shown on the screen. So the picture is drawn at the print's size and
    // printed from a copy on a plain canvas over it, which only a print
    // shows (the stylesheet's "printed" class).
    var printed = null;
    var printing = window.matchMedia('print');
    function followPrint() {
      measure();
      reshapeIfChanged();
      if (!printing.matches || ABORT)
        return;
      if (!printed) {
        printed = document.createElement('canvas');
        printed.className = 'printed';
        printed.setAttribute('aria-hidden', 'true');
        canvas.after(printed);
      }
      drawNow();
      printed.width = canvas.width;
      printed.height = canvas.height;
      printed.getContext('2d').drawImage(canvas, 0, 0);
    }
    measure();
    followDensity();
    try {
      observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (e) {
      observer.observe(canvas);
    }
    printing.addEventListener('change', followPrint);
    __ATEXIT__.push(function () {
      observer.disconnect();
      printing.removeEventListener('change', followPrint);
      if (printed)
        printed.remove();
    });
  })();

  // Without WebGL there is no window to open: as GLUT on the desktop says why
  // and ends with status 1, the page's program stops there with the reason,
  // before any of it draws.
  //
  // The browser may take the context away (a GPU reset, a driver update, a
  // background tab on a phone). The page asks for it back, and once it is
  // back, this program stops and the page starts a new one on it; until then
  // the page waits, and says so if it never comes.
  (function () {
    function lost(event) {
      event.preventDefault();
      Module['onContextLost']();
    }
    function restored() {
      stopProgram();
      Module['onContextRestored']();
    }
    var createContext = Browser.createContext;
    Browser.createContext = function () {
      var context = createContext.apply(Browser, arguments);
      if (!context) {
        ABORT = true;
        var error = new Error('Tarvelo3 needs WebGL, and this browser has it turned off or lacks it.');
        error.name = 'Unsupported';
        throw error;
      }
      canvas.addEventListener('webglcontextlost', lost);
      canvas.addEventListener('webglcontextrestored', restored);
      __ATEXIT__.push(function () {
        canvas.removeEventListener('webglcontextlost', lost);
        canvas.removeEventListener('webglcontextrestored', restored);
      });
      return context;
    };
  })();

  // The program answers Escape alone, so only Escape reaches GLUT: every
  // other key, and every touch, keeps its meaning in the browser (Tab moves
  // on, "/" finds, a pinch zooms).
  //
  // Escape calls exit(0) from GLUT's key handler. GLUT's event loop keeps the
  // runtime alive, so exit only halts the program by throwing its status; out
  // of the browser's event dispatch, that would be an uncaught exception in the
  // page. The key handler catches it instead and stops the program, and the
  // page says that it has ended.
  (function () {
    var onKeydown = GLUT.onKeydown;
    GLUT.onKeydown = function (event) {
      if (ABORT || event.keyCode != 27)
        return;
      try {
        onKeydown(event);
      } catch (e) {
        if (!(e instanceof ExitStatus))
          throw e;
        stopProgram();
        Module['onExit'](e.status);
      }
    };
    GLUT.touchHandler = function () {};
  })();
}];
