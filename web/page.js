// SPDX-License-Identifier: MIT
// Starts Tarvelo3 on its page. Joined after the runtime's script, which
// defines the function Tarvelo3 that makes and runs one program. The page
// carries no style and no script of its own, so that a strict
// Content-Security-Policy allows it: its look is set from here.
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');

  function setStyle(element, rules) {
    for (var name in rules)
      element.style.setProperty(name, rules[name]);
  }
  var text = {'font': '1.5em sans-serif', 'margin': '2em'};
  setStyle(document.documentElement,
           {'margin': '0', 'height': '100%', 'overflow': 'hidden', 'background': '#ffffff'});
  setStyle(document.body, {'margin': '0', 'height': '100%'});
  setStyle(canvas, {'position': 'fixed', 'left': '0', 'top': '0', 'width': '100%',
                    'height': '100%', 'display': 'block', 'outline': 'none'});
  setStyle(document.getElementById('ended'), text);
  setStyle(document.getElementById('failed'), text);
  canvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  // The program's end: the canvas gives way to a note, and the status stays
  // on the page. A program that could not start says why, and never that it
  // has ended.
  var finished = false;
  function finish(note, status) {
    if (finished)
      return;
    finished = true;
    canvas.hidden = true;
    document.getElementById(note).hidden = false;
    document.body.dataset.exitStatus = String(status);
  }
  function fail(reason) {
    if (!finished)
      document.getElementById('reason').textContent = reason;
    finish('failed', 1);
  }

  if (typeof WebAssembly != 'object') {
    fail('Tarvelo3 needs WebAssembly, and this browser has it turned off or lacks it.');
    return;
  }
  // The module is compiled and the program started within the call; what
  // stops them is thrown from it, and an abort also rejects the runtime's
  // promise.
  canvas.hidden = false;
  var aborted = '';
  function stopped(error) {
    if (error instanceof Error && error.name == 'Unsupported')
      fail(error.message);
    else
      fail('Tarvelo3 could not start: ' +
           (aborted || (error instanceof Error ? error.message : String(error))));
  }
  try {
    Tarvelo3({
      'canvas': canvas,
      'onExit': function (status) { finish('ended', status); },
      'onAbort': function (what) { aborted = String(what); },
    })['ready'].catch(stopped);
  } catch (error) {
    stopped(error);
  }
})();
