// SPDX-License-Identifier: MIT
// Tells an X11 desktop whose window this is, as freeglut does not: the
// class that matches the menu entry's StartupWMClass, so that docks, task
// lists and Alt+Tab group the window with its launcher; the icon, at the
// sizes they and title bars draw; and the process and machine that own the
// window, which freeglut names only when a window manager is already running.
//
// Called once, right after glutCreateWindow, while the new window's GLX
// context is current: GLX then names the display and the window, so nothing
// of freeglut's own is reached into. The icon's pixels are built into the
// program; nothing is read at run time.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// WM_CLASS: instance and class both "Tarvelo3".
void DefineClasse(Display *display, Window window)
{
    char nome[] = "Tarvelo3";
    XClassHint classe;
    classe.res_name = nome;
    classe.res_class = nome;
    XSetClassHint(display, window, &classe);
}

// _NET_WM_ICON: each size as its width, its height and its pixels, row by
// row from the top, as 0xAARRGGBB in one CARDINAL each (a long, for Xlib).
void DefineIcone(Display *display, Window window)
{
    static const std::uint32_t icone[] = {
#include "icone_x11.inc"
    };
    const std::vector<unsigned long> dados(std::begin(icone), std::end(icone));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(dados.data()),
                    static_cast<int>(dados.size()));
}

// _NET_WM_PID and WM_CLIENT_MACHINE, which name the process only together.
void DefineDono(Display *display, Window window)
{
    const auto pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);

    char maquina[HOST_NAME_MAX + 1] = {};
    if (gethostname(maquina, sizeof maquina - 1) != 0)
        return;
    char *nomes[] = {maquina};
    XTextProperty texto;
    if (XStringListToTextProperty(nomes, 1, &texto) == 0)
        return;
    XSetWMClientMachine(display, window, &texto);
    XFree(texto.value);
}

} // namespace

void IdentificaJanela()
{
    Display *display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0)
        return;
    DefineClasse(display, window);
    DefineIcone(display, window);
    DefineDono(display, window);
    XFlush(display);
}
