// SPDX-License-Identifier: MIT
// Tells an X11 desktop whose window this is, as freeglut does not: the
// class that matches the menu entry's StartupWMClass, so that docks, task
// lists, Alt+Tab and window manager rules know the window by its launcher;
// the icon, at the sizes they and title bars draw; the process that owns the
// window, which freeglut names only when a window manager is already running
// (the machine it names itself); and, when a launcher asked for startup
// feedback, its startup ID, and the end of that feedback.
//
// A window manager reads the class, and matches its rules, when a window is
// first asked to be mapped; the icon it reads then too, and again whenever it
// changes. So all of them must be on the window before its first map, which
// freeglut makes inside glutCreateWindow. The program therefore defines
// Xlib's XMapWindow itself: freeglut's library reaches this definition
// through the dynamic linker, and it names the window and then calls Xlib's
// own. Only Xlib's public interface is used, and nothing of freeglut's.
//
// The startup ID is taken out of the environment as the program is loaded,
// before any library has started a thread, so that nothing started from
// here inherits it. The icon's pixels are built into the program; nothing is
// read at run time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Whether `texto` is well-formed UTF-8: each character's lead byte followed
// by as many continuation bytes as it says, in its shortest form, and no
// surrogate or code point past U+10FFFF.
bool EUtf8(const std::string &texto)
{
    for (size_t i = 0; i < texto.size();) {
        const auto lead = static_cast<unsigned char>(texto[i]);
        size_t seguintes = 0;
        unsigned long ponto = lead;
        unsigned long minimo = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            seguintes = 1;
            ponto = lead & 0x1Fu;
            minimo = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            seguintes = 2;
            ponto = lead & 0x0Fu;
            minimo = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            seguintes = 3;
            ponto = lead & 0x07u;
            minimo = 0x10000;
        } else if (lead >= 0x80) {
            return false;
        }
        if (texto.size() - i <= seguintes)
            return false;
        for (size_t k = 1; k <= seguintes; ++k) {
            const auto byte = static_cast<unsigned char>(texto[i + k]);
            if ((byte & 0xC0u) != 0x80u)
                return false;
            ponto = (ponto << 6) | (byte & 0x3Fu);
        }
        if (ponto < minimo || ponto > 0x10FFFF || (ponto >= 0xD800 && ponto <= 0xDFFF))
            return false;
        i += seguintes + 1;
    }
    return true;
}

// The startup ID that a launcher gave, kept from the program's loading until
// its window is mapped; empty if none was given, or one that is not UTF-8,
// as the protocol's messages and properties must be.
std::string &IdArranque()
{
    static std::string id;
    return id;
}

// Takes DESKTOP_STARTUP_ID out of the environment as the program is loaded,
// while it still has one thread only: unsetenv is not safe once others run.
__attribute__((constructor)) void TomaIdArranque()
{
    const char *dado = std::getenv("DESKTOP_STARTUP_ID");
    if (dado != nullptr && EUtf8(dado))
        IdArranque() = dado;
    unsetenv("DESKTOP_STARTUP_ID");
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
// a time with its closing NUL, as the startup-notification protocol says:
// from a window made for the message alone, and destroyed once it is sent.
void EncerraArranque(Display *display, const std::string &id)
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
    XSetWindowAttributes atributos = {};
    atributos.override_redirect = True;
    const Window remetente = XCreateWindow(display, raiz, -1, -1, 1, 1, 0, 0, InputOnly,
                                           CopyFromParent, CWOverrideRedirect, &atributos);
    const Atom inicio = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom seguinte = XInternAtom(display, "_NET_STARTUP_INFO", False);
    for (size_t feito = 0; feito < mensagem.size(); feito += 20) {
        XEvent evento = {};
        evento.xclient.type = ClientMessage;
        evento.xclient.display = display;
        evento.xclient.window = remetente;
        evento.xclient.message_type = feito == 0 ? inicio : seguinte;
        evento.xclient.format = 8;
        const size_t parte = std::min<size_t>(20, mensagem.size() - feito);
        std::memcpy(evento.xclient.data.b, mensagem.data() + feito, parte);
        XSendEvent(display, raiz, False, PropertyChangeMask, &evento);
    }
    XDestroyWindow(display, remetente);
    XFlush(display);
}

// Whether `window` is a top-level window, a child of the root, as the
// program's own window is; a window manager manages only those.
bool EPrimeiroNivel(Display *display, Window window)
{
    Window raiz = 0;
    Window pai = 0;
    Window *filhas = nullptr;
    unsigned quantas = 0;
    if (XQueryTree(display, window, &raiz, &pai, &filhas, &quantas) == 0)
        return false;
    if (filhas != nullptr)
        XFree(filhas);
    return pai == raiz;
}

} // namespace

// Xlib's XMapWindow, as freeglut calls it for the program's window: a
// top-level window is named before it is mapped, and the launch's feedback,
// if any, ends with its first map.
extern "C" int XMapWindow(Display *display, Window window)
{
    using Mapeia = int (*)(Display *, Window);
    static const auto mapeia = reinterpret_cast<Mapeia>(dlsym(RTLD_NEXT, "XMapWindow"));
    if (mapeia == nullptr)
        std::abort();
    const bool primeiroNivel = EPrimeiroNivel(display, window);
    std::string &id = IdArranque();
    if (primeiroNivel) {
        DefineClasse(display, window);
        DefineIcone(display, window);
        DefineDono(display, window);
        if (!id.empty())
            DefineIdArranque(display, window, id);
    }
    const int feito = mapeia(display, window);
    if (primeiroNivel && !id.empty()) {
        EncerraArranque(display, id);
        id.clear();
    }
    return feito;
}
