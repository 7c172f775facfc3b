// SPDX-License-Identifier: MIT
// A library to preload into Tarvelo3 for the identity tests, standing in for
// an overlay or a recorder: as the program asks for its window, it first maps
// an override-redirect window of its own, titled "Tarvelo3 overlay", on a
// connection of its own, through whichever XMapWindow comes first, as any
// library's call would. Then the program's window is made as it would be.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int glutCreateWindow(const char *title)
{
    using CreateWindow = int (*)(const char *);
    const auto next = reinterpret_cast<CreateWindow>(dlsym(RTLD_NEXT, "glutCreateWindow"));
    if (next == nullptr) {
        std::fprintf(stderr, "overlay_preload: no glutCreateWindow after this library's\n");
        std::exit(2);
    }
    // Kept open for the life of the process, so that the overlay stays.
    static Display *const display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        const Window overlay =
            XCreateWindow(display, DefaultRootWindow(display), 0, 0, 20, 20, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XStoreName(display, overlay, "Tarvelo3 overlay");
        XMapWindow(display, overlay);
        XSync(display, False);
    }
    return next(title);
}
