// SPDX-License-Identifier: MIT
// Test harness: runs the real Tarvelo3 executable in a private Xvfb server,
// reads back the pixels of its window and sends it real X events. Its parts,
// each one job:
// - scene.h: the scene model, and pictures in and out of PNG files (no X);
// - process.h: the time budget, and processes started, reaped and read;
// - xserver.h: the X servers, with their cookie, and the window manager;
// - window.h: windows found, read back, waited on, and given input;
// - fixtures.h: what the tests share on top of those.
#pragma once

#include "fixtures.h"
#include "process.h"
#include "scene.h"
#include "window.h"
#include "xserver.h"
