// SPDX-License-Identifier: MIT
// Tells an X11 desktop whose window this is, as freeglut does not: the
// class that matches the menu entry's StartupWMClass, so that docks, task
// lists, Alt+Tab and window manager rules know the window by its launcher;
// the icon, at the sizes they and title bars draw; the process that owns the
// window, which freeglut names only when a window manager is already running
// (the machine it names itself); and, when a launcher asked for startup
// feedback, its startup ID, and the end of that feedback.
//
// Called once, right after glutCreateWindow, while the new window's GLX
// context is current: GLX then names the display and the window, so nothing
// of freeglut's own is reached into. freeglut has mapped the window by then,
// under a class of its own, and a window manager reads these properties only
// as a window leaves the Withdrawn state; so the window is withdrawn, named,
// and mapped again before its first frame. The icon's pixels are built into
// the program; nothing is read at run time.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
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

// _NET_WM_PID, which with freeglut's WM_CLIENT_MACHINE names the process.
void DefineDono(Display *display, Window window)
{
    const auto pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
}

// The startup ID that a launcher gave in DESKTOP_STARTUP_ID, taken out of
// the environment so that nothing started from here inherits it; empty if
// none was given.
std::string TomaIdArranque()
{
    const char *dado = std::getenv("DESKTOP_STARTUP_ID");
    std::string id = dado != nullptr ? dado : "";
    unsetenv("DESKTOP_STARTUP_ID");
    return id;
}

// _NET_STARTUP_ID, which ties the window to the launch that feedback shows.
void DefineIdArranque(Display *display, Window window, const std::string &id)
{
    XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(id.data()),
                    static_cast<int>(id.size()));
}

// Ends the launch's feedback: the message "remove: ID=…", the value quoted
// with a backslash before each " and \, sent to the root window 20 bytes at
// a time with its closing NUL, as the startup-notification protocol says.
void EncerraArranque(Display *display, Window window, const std::string &id)
{
    std::string mensagem = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\')
            mensagem += '\\';
        mensagem += c;
    }
    mensagem += '"';
    mensagem += '\0';
    const Window raiz = DefaultRootWindow(display);
    const Atom inicio = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom seguinte = XInternAtom(display, "_NET_STARTUP_INFO", False);
    for (size_t feito = 0; feito < mensagem.size(); feito += 20) {
        XEvent evento = {};
        evento.xclient.type = ClientMessage;
        evento.xclient.display = display;
        evento.xclient.window = window;
        evento.xclient.message_type = feito == 0 ? inicio : seguinte;
        evento.xclient.format = 8;
        const size_t parte = std::min<size_t>(20, mensagem.size() - feito);
        std::memcpy(evento.xclient.data.b, mensagem.data() + feito, parte);
        XSendEvent(display, raiz, False, PropertyChangeMask, &evento);
    }
}

// Whether a window manager still holds the window: it keeps WM_STATE on the
// windows it manages, and removes it, or sets it Withdrawn, when it lets one go.
bool Gerida(Display *display, Window window)
{
    Atom tipo = 0;
    int formato = 0;
    unsigned long itens = 0;
    unsigned long resto = 0;
    unsigned char *dados = nullptr;
    const Atom estado = XInternAtom(display, "WM_STATE", False);
    if (XGetWindowProperty(display, window, estado, 0, 1, False, estado, &tipo, &formato, &itens,
                           &resto, &dados) != Success)
        return false;
    const bool gerida =
        dados != nullptr && itens == 1 && *reinterpret_cast<long *>(dados) != WithdrawnState;
    if (dados != nullptr)
        XFree(dados);
    return gerida;
}

// Withdraws the window, and waits (a second at most) for a window manager
// to let it go, as it must before the window is mapped again.
void Retira(Display *display, Window window)
{
    XWithdrawWindow(display, window, DefaultScreen(display));
    XSync(display, False);
    const timespec pausa = {0, 2000000};
    for (int i = 0; i < 500 && Gerida(display, window); ++i)
        nanosleep(&pausa, nullptr);
}

} // namespace

void IdentificaJanela()
{
    Display *display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0)
        return;
    const std::string id = TomaIdArranque();
    Retira(display, window);
    DefineClasse(display, window);
    DefineIcone(display, window);
    DefineDono(display, window);
    if (!id.empty())
        DefineIdArranque(display, window, id);
    // The map reaches the server before the feedback ends and before
    // freeglut's event loop starts.
    XMapWindow(display, window);
    XSync(display, False);
    if (!id.empty())
        EncerraArranque(display, window, id);
    XFlush(display);
}
