// SPDX-License-Identifier: MIT
// The web page's window system, linked in with --js-library: the GLUT, GL and
// GLU calls that Tarvelo3.cpp makes, and only those, over the DOM and WebGL.
// The canvas is the program's window and the page its window manager. A call
// that is not here has no definition, so linking fails on it.
//
// GL is immediate mode as the program uses it: glBegin collects vertices with
// the current colour, and glEnd draws them at once, quads as two triangles.
// The only matrices are the projection and modelview, and the only thing done
// to them is a load of the identity or an orthographic projection, so each is
// kept as a scale and an offset per axis, which the vertex shader applies.
mergeInto(LibraryManager.library, {
  $GlutWindow: {
    gl: null,
    canvas: null,
    ended: false,
    exited: false,
    // Callbacks: pointers into the module's function table.
    display: 0,
    reshape: 0,
    keyboard: 0,
    // The pointer's last place in the window, in its pixels.
    x: 0,
    y: 0,
    colour: [1, 1, 1],
    mode: 0,
    vertices: [],
    // [x scale, x offset, y scale, y offset], as GL_MODELVIEW and
    // GL_PROJECTION, and which of them glLoadIdentity and gluOrtho2D change.
    matrices: {0x1700: [1, 0, 1, 0], 0x1701: [1, 0, 1, 0]},
    matrixMode: 0x1700,
    transform: null,
    // What the page's end takes away: each a function that undoes one thing.
    undo: [],

    // Calls into the program. Once it has stopped, from exit() or a fault,
    // nothing of it runs again; what exit() throws to unwind it ends here.
    call: function (run) {
      if (GlutWindow.ended)
        return;
      try {
        run();
      } catch (e) {
        GlutWindow.stop();
        if (!GlutWindow.exited)
          throw e;
      }
    },
    stop: function () {
      GlutWindow.ended = true;
      GlutWindow.undo.forEach(function (undo) { undo(); });
      GlutWindow.undo = [];
    },
    listen: function (target, type, handler, options) {
      target.addEventListener(type, handler, options);
      GlutWindow.undo.push(function () { target.removeEventListener(type, handler, options); });
    },

    compile: function (type, source) {
      var gl = GlutWindow.gl;
      var shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      return shader;
    },
    // One program draws everything: world coordinates and a colour per
    // vertex in, the two matrices applied as one.
    prepare: function () {
      var gl = GlutWindow.gl;
      var program = gl.createProgram();
      gl.attachShader(program, GlutWindow.compile(gl.VERTEX_SHADER,
        'attribute vec2 world;attribute vec3 colour;uniform vec4 transform;varying vec3 shade;' +
        'void main(){gl_Position=vec4(world*transform.xz+transform.yw,0.0,1.0);shade=colour;}'));
      gl.attachShader(program, GlutWindow.compile(gl.FRAGMENT_SHADER,
        'precision mediump float;varying vec3 shade;' +
        'void main(){gl_FragColor=vec4(shade,1.0);}'));
      gl.bindAttribLocation(program, 0, 'world');
      gl.bindAttribLocation(program, 1, 'colour');
      gl.linkProgram(program);
      gl.useProgram(program);
      GlutWindow.transform = gl.getUniformLocation(program, 'transform');
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.enableVertexAttribArray(0);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 20, 0);
      gl.vertexAttribPointer(1, 3, gl.FLOAT, false, 20, 8);
    },

    // The page's size in device pixels (CSS pixels times devicePixelRatio,
    // as the browser rounds them), so that each pixel the program draws is
    // one pixel of the screen; and the canvas made that size, which clears
    // it. The program is told of a new size, as a resize tells it on the
    // desktop, and draws the picture again at once: a cleared canvas is never
    // shown.
    width: 0,
    height: 0,
    measure: function () {
      var box = GlutWindow.canvas.getBoundingClientRect();
      GlutWindow.width = Math.round(box.width * window.devicePixelRatio);
      GlutWindow.height = Math.round(box.height * window.devicePixelRatio);
    },
    reshapeIfChanged: function (first) {
      var canvas = GlutWindow.canvas;
      if (canvas.width == GlutWindow.width && canvas.height == GlutWindow.height && !first)
        return;
      canvas.width = GlutWindow.width;
      canvas.height = GlutWindow.height;
      GlutWindow.call(function () {
        {{{ makeDynCall('vii', 'GlutWindow.reshape') }}}(GlutWindow.width, GlutWindow.height);
      });
      GlutWindow.draw();
    },
    // The page's size measured again, and the program told if it changed.
    remeasure: function (first) {
      GlutWindow.measure();
      GlutWindow.reshapeIfChanged(first);
    },
    draw: function () {
      GlutWindow.call(function () {
        {{{ makeDynCall('v', 'GlutWindow.display') }}}();
      });
    },

    // Follows the page's size and density, and its prints.
    followSize: function () {
      var canvas = GlutWindow.canvas;
      var observer = new ResizeObserver(function (entries) {
        // The browser's own count of device pixels, unless it disagrees with
        // the ratio (Chromium's emulation of other screens reports CSS pixels).
        var entry = entries[entries.length - 1];
        var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        var css = entry.contentRect;
        var ratio = window.devicePixelRatio;
        if (box && Math.abs(box.inlineSize - css.width * ratio) < 1 &&
            Math.abs(box.blockSize - css.height * ratio) < 1) {
          GlutWindow.width = box.inlineSize;
          GlutWindow.height = box.blockSize;
        } else {
          GlutWindow.measure();
        }
        GlutWindow.reshapeIfChanged();
      });
      try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
      } catch (e) {
        // A browser that cannot observe device pixels follows the CSS size.
        observer.observe(canvas);
      }
      GlutWindow.undo.push(function () { observer.disconnect(); });

      // A change of density alone may leave the observed box as it was: each
      // one is followed apart.
      (function followDensity() {
        var density = window.matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)');
        function changed() {
          GlutWindow.remeasure();
          followDensity();
        }
        GlutWindow.listen(density, 'change', changed, {once: true});
      })();

      // A print is laid out anew, at the paper's size, and no animation frame
      // runs for it; but a browser prints a WebGL canvas only as it was last
      // shown on the screen. So the picture is drawn at the print's size and
      // printed from a copy on a plain canvas over it, which only a print
      // shows (the stylesheet's "printed" class).
      var printed = null;
      var printing = window.matchMedia('print');
      GlutWindow.listen(printing, 'change', function () {
        GlutWindow.remeasure();
        if (!printing.matches || GlutWindow.ended)
          return;
        if (!printed) {
          printed = document.createElement('canvas');
          printed.className = 'printed';
          printed.setAttribute('aria-hidden', 'true');
          canvas.after(printed);
          GlutWindow.undo.push(function () { printed.remove(); });
        }
        GlutWindow.draw();
        printed.width = canvas.width;
        printed.height = canvas.height;
        printed.getContext('2d').drawImage(canvas, 0, 0);
      });
    },

    // The program answers Escape alone, so only Escape reaches it: every
    // other key, and every touch, keeps its meaning in the browser (Tab moves
    // on, "/" finds, a pinch zooms).
    followKeys: function () {
      GlutWindow.listen(window, 'mousemove', function (event) {
        GlutWindow.x = Math.round(event.clientX * window.devicePixelRatio);
        GlutWindow.y = Math.round(event.clientY * window.devicePixelRatio);
      }, {passive: true});
      GlutWindow.listen(window, 'keydown', function (event) {
        if (event.keyCode != 27 || !GlutWindow.keyboard)
          return;
        event.preventDefault();
        GlutWindow.call(function () {
          {{{ makeDynCall('viii', 'GlutWindow.keyboard') }}}(27, GlutWindow.x, GlutWindow.y);
        });
      });
    },

    // The browser may take the context away (a GPU reset, a driver update, a
    // background tab on a phone). The page asks for it back, and once it is
    // back, this program stops and the page starts a new one on it.
    followContext: function () {
      GlutWindow.listen(GlutWindow.canvas, 'webglcontextlost', function (event) {
        event.preventDefault();
        Module['onContextLost']();
      });
      GlutWindow.listen(GlutWindow.canvas, 'webglcontextrestored', function () {
        GlutWindow.stop();
        Module['onContextRestored']();
      });
    },
  },

  glutInit: function (argcp, argv) {},
  glutInitDisplayMode: function (mode) {},
  // The page places and sizes its window itself.
  glutInitWindowPosition: function (x, y) {},
  glutInitWindowSize: function (width, height) {},

  // The window is the page's canvas, with a WebGL context of its own: a
  // single-buffered RGB window, with no alpha, depth, stencil or multisample.
  // Without WebGL there is no window to open: as GLUT on the desktop says why
  // and ends with status 1, the program stops there with the reason, before
  // any of it draws. The page's title is the window's already.
  glutCreateWindow__deps: ['$GlutWindow'],
  glutCreateWindow: function (title) {
    var canvas = GlutWindow.canvas = Module['canvas'];
    GlutWindow.gl = canvas.getContext('webgl', {
      alpha: false, depth: false, stencil: false, antialias: false,
    });
    if (!GlutWindow.gl) {
      var error = new Error('Tarvelo3 needs WebGL, and this browser has it turned off or lacks it.');
      error.name = 'Unsupported';
      throw error;
    }
    GlutWindow.prepare();
    // The program's exit() stops it: the page hears of it, and what exit()
    // throws to unwind the program is then caught where the program was
    // called.
    var onExit = Module['onExit'];
    Module['onExit'] = function (status) {
      GlutWindow.exited = true;
      GlutWindow.stop();
      if (onExit)
        onExit(status);
    };
    return 1;
  },
  glutDisplayFunc__deps: ['$GlutWindow'],
  glutDisplayFunc: function (callback) { GlutWindow.display = callback; },
  glutReshapeFunc__deps: ['$GlutWindow'],
  glutReshapeFunc: function (callback) { GlutWindow.reshape = callback; },
  glutKeyboardFunc__deps: ['$GlutWindow'],
  glutKeyboardFunc: function (callback) { GlutWindow.keyboard = callback; },

  // The window is shown at once: the program hears its size and draws the
  // first frame, and from then on answers the page's events. The loop is the
  // browser's own, so this returns, and so does main, which page.js called:
  // the runtime stays up until exit().
  glutMainLoop__deps: ['$GlutWindow'],
  glutMainLoop: function () {
    GlutWindow.followContext();
    GlutWindow.followKeys();
    // The first frame, even on a canvas that an earlier program left at
    // this size.
    GlutWindow.remeasure(true);
    GlutWindow.followSize();
  },

  glClearColor__deps: ['$GlutWindow'],
  glClearColor: function (red, green, blue, alpha) {
    GlutWindow.gl.clearColor(red, green, blue, alpha);
  },
  glClear__deps: ['$GlutWindow'],
  glClear: function (mask) { GlutWindow.gl.clear(mask); },
  glViewport__deps: ['$GlutWindow'],
  glViewport: function (x, y, width, height) { GlutWindow.gl.viewport(x, y, width, height); },
  glFlush__deps: ['$GlutWindow'],
  glFlush: function () { GlutWindow.gl.flush(); },
  glColor3f__deps: ['$GlutWindow'],
  glColor3f: function (red, green, blue) { GlutWindow.colour = [red, green, blue]; },

  glBegin__deps: ['$GlutWindow'],
  glBegin: function (mode) {
    if (mode != 0x0001 && mode != 0x0007)
      throw new Error('glBegin: only GL_LINES and GL_QUADS are drawn here, not ' + mode);
    GlutWindow.mode = mode;
    GlutWindow.vertices = [];
  },
  glVertex2f__deps: ['$GlutWindow'],
  glVertex2f: function (x, y) {
    var c = GlutWindow.colour;
    GlutWindow.vertices.push(x, y, c[0], c[1], c[2]);
  },
  glEnd__deps: ['$GlutWindow'],
  glEnd: function () {
    var gl = GlutWindow.gl;
    var v = GlutWindow.vertices;
    var data = v;
    var kind = gl.LINES;
    if (GlutWindow.mode == 0x0007) {
      // Each quad a, b, c, d as the triangles a, b, c and a, c, d.
      kind = gl.TRIANGLES;
      data = [];
      for (var q = 0; q + 20 <= v.length; q += 20) {
        [0, 1, 2, 0, 2, 3].forEach(function (corner) {
          data.push.apply(data, v.slice(q + 5 * corner, q + 5 * corner + 5));
        });
      }
    }
    var p = GlutWindow.matrices[0x1701], m = GlutWindow.matrices[0x1700];
    gl.uniform4f(GlutWindow.transform, p[0] * m[0], p[0] * m[1] + p[1], p[2] * m[2], p[2] * m[3] + p[3]);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STREAM_DRAW);
    gl.drawArrays(kind, 0, data.length / 5);
  },

  glMatrixMode__deps: ['$GlutWindow'],
  glMatrixMode: function (mode) {
    if (!GlutWindow.matrices[mode])
      throw new Error('glMatrixMode: only GL_MODELVIEW and GL_PROJECTION are kept here, not ' + mode);
    GlutWindow.matrixMode = mode;
  },
  glLoadIdentity__deps: ['$GlutWindow'],
  glLoadIdentity: function () { GlutWindow.matrices[GlutWindow.matrixMode] = [1, 0, 1, 0]; },
  // The current matrix times the projection of left..right and bottom..top
  // onto -1..1.
  gluOrtho2D__deps: ['$GlutWindow'],
  gluOrtho2D: function (left, right, bottom, top) {
    var m = GlutWindow.matrices[GlutWindow.matrixMode];
    var sx = 2 / (right - left), tx = -(right + left) / (right - left);
    var sy = 2 / (top - bottom), ty = -(top + bottom) / (top - bottom);
    GlutWindow.matrices[GlutWindow.matrixMode] = [m[0] * sx, m[0] * tx + m[1], m[2] * sy, m[2] * ty + m[3]];
  },
});
