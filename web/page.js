// SPDX-License-Identifier: MIT
// Starts Tarvelo3 on its page: compiles the program's WebAssembly module,
// MODULE in base64, and runs it on the canvas with the window system of
// window.js, which comes before this in the page's script. The page's look is
// its stylesheet's: this script only shows and hides its parts. page.py
// makes the three one script, a function of its own in strict mode, which
// this returns from where the page cannot run.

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
// A fault of the program before its first frame ends it as one that cannot
// run; one after it, as one that ran and stopped. Either way the page says
// why, with the fault's own words.
function stopped(error, drawn) {
  var words = error instanceof Error ? error.message : String(error);
  if (drawn)
    finish('stopped', 'It stopped on a fault: ' + words, 1);
  else if (error instanceof Error && error.name == 'Unsupported')
    fail(words);
  else
    fail('Tarvelo3 stopped on a fault: ' + words);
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

// The module, inside the script, is compiled at once: fetching it would
// take a connection that a strict policy refuses. When the context comes
// back, a new program starts on it, as a reload would start it, and the
// old one has stopped. What the program's own faults leave aside (a module
// that the browser will not compile, say) is caught here.
var module = null;
function start() {
  try {
    if (!module) {
      var text = atob(MODULE);
      var bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++)
        bytes[i] = text.charCodeAt(i);
      module = new WebAssembly.Module(bytes);
    }
    var program = openWindow(canvas, {
      onExit: function (status) { finish('ended', '', status); },
      onFault: stopped,
      onContextLost: function () { waitingForRestore(true); },
      onContextRestored: function () {
        waitingForRestore(false);
        if (!finished)
          start();
      },
    });
    program.run(new WebAssembly.Instance(module, program.imports).exports);
  } catch (error) {
    fail('Tarvelo3 could not start: ' + (error instanceof Error ? error.message : String(error)));
  }
}
start();
