// SPDX-License-Identifier: MIT
// Starts Tarvelo3 on its page. Joined after the runtime's script, which
// defines the function Tarvelo3 that makes and runs one program. The page's
// look is its stylesheet's: this script only shows and hides its parts.
(function () {
  'use strict';
  // The note for a page whose script does not run comes after the script,
  // and the stylesheet hides it from a page marked as scripted.
  document.documentElement.classList.add('scripted');
  var canvas = document.getElementById('canvas');
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  var region = document.getElementById('note');

  // The program's end: the canvas gives way to a note in the page's status
  // region, and the status stays on the page. A program that could not start
  // says why, and never that it has ended. The notes' words are the page's
  // own hidden elements, copied: a copy of the page that a browser saves
  // keeps them, as it may not keep a template's.
  var finished = false;
  function finish(note, reason, status) {
    if (finished)
      return;
    finished = true;
    canvas.hidden = true;
    region.replaceChildren();
    var lines = document.getElementById(note).children;
    for (var i = 0; i < lines.length; i++)
      region.appendChild(lines[i].cloneNode(true));
    if (reason)
      region.querySelector('.reason').textContent = reason;
    document.body.dataset.exitStatus = String(status);
  }
  function fail(reason) {
    finish('failed', reason, 1);
  }

  // A copy of the page that a browser saved keeps the state it was saved
  // in: the page starts afresh from any.
  canvas.hidden = false;
  region.replaceChildren();
  delete document.body.dataset.exitStatus;
  if (typeof WebAssembly != 'object') {
    fail('Tarvelo3 needs WebAssembly, and this browser has it turned off or lacks it.');
    return;
  }

  // While the browser has taken the canvas's WebGL context away, the page
  // waits for it to come back, counting only the time it is shown: a hidden
  // tab gets its context back once it is shown again.
  var restoreWait = 5000;
  var lostTimer = 0;
  function waitForRestore() {
    clearTimeout(lostTimer);
    lostTimer = document.visibilityState == 'hidden' ? 0 : setTimeout(function () {
      fail('Tarvelo3 lost its WebGL context, and the browser did not give it back.');
    }, restoreWait);
  }
  function waitingForRestore(waiting) {
    if (waiting) {
      document.addEventListener('visibilitychange', waitForRestore);
      waitForRestore();
    } else {
      document.removeEventListener('visibilitychange', waitForRestore);
      clearTimeout(lostTimer);
    }
  }

  // The module is compiled and the program started within the call; what
  // stops them is thrown from it (or, where the call is asynchronous,
  // rejects its promise), and an abort also rejects the runtime's promise.
  // When the context comes back, a new program starts on it, as a reload
  // would start it, and the old one has stopped.
  function start() {
    var aborted = '';
    function stopped(error) {
      if (error instanceof Error && error.name == 'Unsupported')
        fail(error.message);
      else
        fail('Tarvelo3 could not start: ' +
             (aborted || (error instanceof Error ? error.message : String(error))));
    }
    try {
      // What the call returns, by the Emscripten it was built with: a
      // promise of the program, the program with that promise as its
      // "ready", or the program alone.
      var options = {
        'canvas': canvas,
        'onExit': function (status) { finish('ended', '', status); },
        'onAbort': function (what) { aborted = String(what); },
        'onContextLost': function () { waitingForRestore(true); },
        'onContextRestored': function () {
          waitingForRestore(false);
          if (!finished)
            start();
        },
        // The runtime is up: the program starts, and returns once its first
        // frame is drawn.
        'onRuntimeInitialized': function () { options['_main'](0, 0); },
      };
      var program = Tarvelo3(options);
      var ready = program['ready'] || program;
      if (typeof ready.then == 'function')
        ready.catch(stopped);
    } catch (error) {
      stopped(error);
    }
  }
  start();
})();
