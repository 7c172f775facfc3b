// SPDX-License-Identifier: MIT
// The web page's window system: the GLUT, GL and GLU calls that Tarvelo3.cpp
// makes, and only those, over the DOM and WebGL, as the imports of the
// program's WebAssembly module. The canvas is the program's window and the
// page its window manager. check_imports.js checks, as the page is built,
// that the module imports nothing that is not here.
//
// GL is immediate mode as the program uses it: glBegin collects vertices with
// the current colour, and glEnd draws them at once, quads as two triangles.
// The only matrices are the projection and modelview, and the only thing done
// to them is a load of the identity or an orthographic projection, so each is
// kept as a scale and an offset per axis, which the vertex shader applies.
//
// openWindow(canvas, page) gives the module's imports and run(exports), which
// starts the program. `page` is told through onExit(status), onFault(error,
// drawn), onContextLost() and onContextRestored().
function openWindow(canvas, page) {
  var gl = null;
  var ended = false;
  // Callbacks: indices into the module's function table.
  var table = null;
  var display = 0, reshape = 0, keyboard = 0;
  // The pointer's last place in the window, in its pixels.
  var pointerX = 0, pointerY = 0;
  var colour = [1, 1, 1];
  var mode = 0;
  var vertices = [];
  // [x scale, x offset, y scale, y offset], as GL_MODELVIEW and
  // GL_PROJECTION, and which of them glLoadIdentity and gluOrtho2D change.
  var matrices = {0x1700: [1, 0, 1, 0], 0x1701: [1, 0, 1, 0]};
  var matrixMode = 0x1700;
  // What the program's end takes away: each a function that undoes one thing.
  var undo = [];
  // What exit() throws to unwind the program, caught where it was called.
  var exiting = {};

  // Calls into the program. Once it has stopped, from exit() or a fault,
  // nothing of it runs again; the page hears of a fault, whenever it comes,
  // and whether the program had drawn a frame before it.
  var drawn = false;
  function call(callback) {
    if (ended)
      return;
    try {
      callback();
    } catch (error) {
      stop();
      if (error !== exiting)
        page.onFault(error, drawn);
    }
  }
  function stop() {
    ended = true;
    undo.forEach(function (each) { each(); });
    undo = [];
  }
  function listen(target, type, handler, options) {
    target.addEventListener(type, handler, options);
    undo.push(function () { target.removeEventListener(type, handler, options); });
  }

  function compile(type, source) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    return shader;
  }
  // One program draws everything: world coordinates (w) and a colour (c)
  // per vertex in, the two matrices applied as one (t: x scale, x offset,
  // y scale, y offset), which each draw gives as a constant attribute, and
  // the colour passed on as it is (s). The names are one letter each, as
  // the page carries them to every visitor. Every location is bound before
  // the link, so nothing asks for one after it: the page never waits for
  // the link to finish.
  function prepare() {
    var program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER,
      'attribute vec2 w;attribute vec3 c;attribute vec4 t;varying vec3 s;' +
      'void main(){gl_Position=vec4(w*t.xz+t.yw,0.0,1.0);s=c;}'));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER,
      'precision mediump float;varying vec3 s;void main(){gl_FragColor=vec4(s,1.0);}'));
    gl.bindAttribLocation(program, 0, 'w');
    gl.bindAttribLocation(program, 1, 'c');
    gl.bindAttribLocation(program, 2, 't');
    gl.linkProgram(program);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.enableVertexAttribArray(0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 20, 0);
    gl.vertexAttribPointer(1, 3, gl.FLOAT, false, 20, 8);
  }

  // The canvas made `width` x `height` device pixels, which clears it, so
  // that each pixel the program draws is one pixel of the screen. The
  // program is told of a new size, as a resize tells it on the desktop, and
  // draws the picture again at once: a cleared canvas is never shown. Past
  // the browser's limit, the drawing buffer is smaller than the canvas: the
  // canvas is then made as large as the buffer allows at the page's own
  // proportions, which the browser stretches alike both ways, and the
  // program hears the buffer's size, all of which it draws to. (Such a
  // canvas never measures what is asked, so each size is drawn anew.)
  function resize(width, height, always) {
    if (canvas.width == width && canvas.height == height && !always)
      return;
    canvas.width = width;
    canvas.height = height;
    // (A lost context's buffer measures 0: the canvas stays as asked.)
    var scale = Math.min(gl.drawingBufferWidth / width, gl.drawingBufferHeight / height);
    if (scale > 0 && scale < 1) {
      canvas.width = width *= scale;
      canvas.height = height *= scale;
    }
    call(function () { table.get(reshape)(canvas.width, canvas.height); });
    draw();
  }
  function draw() {
    call(function () {
      table.get(display)();
      drawn = true;
    });
  }
  // The page's size in device pixels, as the browser rounds CSS pixels
  // times devicePixelRatio; this lays the page out, if it must.
  function remeasure() {
    var box = canvas.getBoundingClientRect();
    resize(Math.round(box.width * window.devicePixelRatio),
           Math.round(box.height * window.devicePixelRatio));
  }

  // The window shown: its size followed as the browser lays the page out
  // before each paint. The first of these, after the page's first layout,
  // draws the first frame: nothing lays the page out before the browser
  // does. What else the page follows, but its context, is set up once that
  // frame is shown.
  function followSize() {
    var first = true;
    var observer = new ResizeObserver(function (entries) {
      // The browser's own count of device pixels, unless it disagrees with
      // the ratio (Chromium's emulation of other screens reports CSS pixels).
      var entry = entries[entries.length - 1];
      var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      var css = entry.contentRect;
      var ratio = window.devicePixelRatio;
      if (box && Math.abs(box.inlineSize - css.width * ratio) < 1 &&
          Math.abs(box.blockSize - css.height * ratio) < 1)
        resize(box.inlineSize, box.blockSize, first);
      else
        resize(Math.round(css.width * ratio), Math.round(css.height * ratio), first);
      if (first)
        requestAnimationFrame(followTheRest);
      first = false;
    });
    try {
      observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (error) {
      // A browser that cannot observe device pixels follows the CSS size.
      observer.observe(canvas);
    }
    undo.push(function () { observer.disconnect(); });
  }
  function followTheRest() {
    if (ended)
      return;
    followKeys();
    followDensity();
    followPrints();
  }

  // A change of density alone may leave the observed box as it was: each
  // one is followed apart.
  function followDensity() {
    var density = window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
    listen(density, 'change', function () {
      remeasure();
      followDensity();
    }, {once: true});
  }

  // A print is laid out anew, at the paper's size, and no animation frame
  // runs for it; but a browser prints a WebGL canvas only as it was last
  // shown on the screen. So the picture is drawn at the print's size and
  // printed from a copy on a plain canvas over it, which only a print
  // shows (the stylesheet's "printed" class).
  function followPrints() {
    var printed = null;
    var printing = window.matchMedia('print');
    listen(printing, 'change', function () {
      remeasure();
      if (!printing.matches || ended)
        return;
      if (!printed) {
        printed = document.createElement('canvas');
        printed.className = 'printed';
        printed.setAttribute('aria-hidden', 'true');
        canvas.after(printed);
        undo.push(function () { printed.remove(); });
      }
      draw();
      printed.width = canvas.width;
      printed.height = canvas.height;
      printed.getContext('2d').drawImage(canvas, 0, 0);
    });
  }

  // The program answers Escape alone, so only Escape reaches it: every
  // other key, and every touch, keeps its meaning in the browser (Tab moves
  // on, "/" finds, a pinch zooms).
  function followKeys() {
    listen(window, 'mousemove', function (event) {
      pointerX = Math.round(event.clientX * window.devicePixelRatio);
      pointerY = Math.round(event.clientY * window.devicePixelRatio);
    }, {passive: true});
    listen(window, 'keydown', function (event) {
      if (event.keyCode != 27 || !keyboard)
        return;
      event.preventDefault();
      call(function () { table.get(keyboard)(27, pointerX, pointerY); });
    });
  }

  // The browser may take the context away (a GPU reset, a driver update, a
  // background tab on a phone), at any time from its creation on, the first
  // frame's included. The page asks for it back, and once it is back, this
  // program stops and the page starts a new one on it.
  function followContext() {
    listen(canvas, 'webglcontextlost', function (event) {
      event.preventDefault();
      page.onContextLost();
    });
    listen(canvas, 'webglcontextrestored', function () {
      stop();
      page.onContextRestored();
    });
  }

  var glut = {
    glutInit: function (argcp, argv) {},
    glutInitDisplayMode: function (displayMode) {},
    // The page places and sizes its window itself.
    glutInitWindowPosition: function (x, y) {},
    glutInitWindowSize: function (width, height) {},

    // The window is the page's canvas, with a WebGL context of its own: a
    // single-buffered RGB window, with no alpha, depth, stencil or
    // multisample. Without WebGL there is no window to open: as GLUT on the
    // desktop says why and ends with status 1, the program stops there with
    // the reason, before any of it draws. The page's title is the window's
    // already.
    glutCreateWindow: function (title) {
      gl = canvas.getContext('webgl', {alpha: false, depth: false, stencil: false, antialias: false});
      if (!gl) {
        var error = new Error('Tarvelo3 needs WebGL, and this browser has it turned off or lacks it.');
        error.name = 'Unsupported';
        throw error;
      }
      followContext();
      prepare();
      return 1;
    },
    glutDisplayFunc: function (callback) { display = callback; },
    glutReshapeFunc: function (callback) { reshape = callback; },
    glutKeyboardFunc: function (callback) { keyboard = callback; },

    // The window is shown once the browser lays the page out: the program
    // hears its size and draws the first frame then, and from then on
    // answers the page's events. The loop is the browser's own, so this
    // returns, and so does main.
    glutMainLoop: followSize,

    glClearColor: function (red, green, blue, alpha) { gl.clearColor(red, green, blue, alpha); },
    glClear: function (mask) { gl.clear(mask); },
    glViewport: function (x, y, width, height) { gl.viewport(x, y, width, height); },
    glFlush: function () { gl.flush(); },
    glColor3f: function (red, green, blue) { colour = [red, green, blue]; },

    glBegin: function (primitive) {
      if (primitive != 0x0001 && primitive != 0x0007)
        throw new Error('glBegin: only GL_LINES and GL_QUADS are drawn here, not ' + primitive);
      mode = primitive;
      vertices = [];
    },
    glVertex2f: function (x, y) { vertices.push(x, y, colour[0], colour[1], colour[2]); },
    glEnd: function () {
      var v = vertices;
      var data = v;
      var kind = gl.LINES;
      if (mode == 0x0007) {
        // Each quad a, b, c, d as the triangles a, b, c and a, c, d.
        kind = gl.TRIANGLES;
        data = [];
        for (var q = 0; q + 20 <= v.length; q += 20) {
          [0, 1, 2, 0, 2, 3].forEach(function (corner) {
            data.push.apply(data, v.slice(q + 5 * corner, q + 5 * corner + 5));
          });
        }
      }
      var p = matrices[0x1701], m = matrices[0x1700];
      gl.vertexAttrib4f(2, p[0] * m[0], p[0] * m[1] + p[1], p[2] * m[2], p[2] * m[3] + p[3]);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STREAM_DRAW);
      gl.drawArrays(kind, 0, data.length / 5);
    },

    glMatrixMode: function (matrix) {
      if (!matrices[matrix])
        throw new Error('glMatrixMode: only GL_MODELVIEW and GL_PROJECTION are kept here, not ' + matrix);
      matrixMode = matrix;
    },
    glLoadIdentity: function () { matrices[matrixMode] = [1, 0, 1, 0]; },
    // The current matrix times the projection of left..right and bottom..top
    // onto -1..1.
    gluOrtho2D: function (left, right, bottom, top) {
      var m = matrices[matrixMode];
      var sx = 2 / (right - left), tx = -(right + left) / (right - left);
      var sy = 2 / (top - bottom), ty = -(top + bottom) / (top - bottom);
      matrices[matrixMode] = [m[0] * sx, m[0] * tx + m[1], m[2] * sy, m[2] * ty + m[3]];
    },
  };

  // exit(): the program stops, the page hears of it, and what is thrown
  // unwinds the program to where it was called.
  var system = {
    proc_exit: function (status) {
      stop();
      page.onExit(status);
      throw exiting;
    },
  };

  return {
    imports: {env: glut, wasi_snapshot_preview1: system},
    // Its constructors, then main, which returns once the window is made.
    run: function (exports) {
      table = exports.__indirect_function_table;
      call(function () {
        if (exports._initialize)
          exports._initialize();
        exports.main();
      });
    },
  };
}
