// SPDX-License-Identifier: MIT
// Reference for the benchmark: Tarvelo3's window and scene made straight on
// Xlib and GLX, with no toolkit, so the limit of X11 and OpenGL for this
// picture. Escape or closing the window ends it.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace {

void Draw()
{
    // Wipes the whole window to the clear colour set in main, so an exposed window never mixes old
    // pixels with new ones.
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(5.0f, 5.0f);
    glVertex2f(5.0f, 15.0f);
    glVertex2f(15.0f, 15.0f);
    glVertex2f(15.0f, 5.0f);
    glEnd();
    // The lines come after the square because nothing here tests depth: what is drawn later covers
    // what is under it, so the grid shows in black across the green.
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    // Gives ten lines each way, at 0, 5, and so on to 45; there is none at 50.
    for (int i = 0; i < 50; i += 5) {
        const auto at = static_cast<GLfloat>(i);
        glVertex2f(at, 0.0f);
        glVertex2f(at, 50.0f);
        glVertex2f(0.0f, at);
        glVertex2f(50.0f, at);
    }
    glEnd();
    // The visual is chosen without GLX_DOUBLEBUFFER, so drawing goes to the window itself and a
    // flush is enough, with no buffer swap.
    glFlush();
}

// The shorter side spans 50 units, (0, 0) at the lower-left corner.
void Project(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At 900 x 450 the shorter side is 450, so the view is 100 units wide and 50 high, and a unit
    // is 9 pixels both ways.
    const double shorter = w < h ? w : h;
    if (shorter > 0)
        glOrtho(0.0, 50.0 * w / shorter, 0.0, 50.0 * h / shorter, -1.0, 1.0);
}

} // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo *visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual)
        return 1;
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set = {};
    // A window whose visual may differ from its parent's needs a colormap made for that visual, or
    // XCreateWindow fails with BadMatch.
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    set.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask;
    const Window window =
        XCreateWindow(display, root, 50, 50, 450, 450, 0, visual->depth, InputOutput,
                      visual->visual, CWColormap | CWEventMask, &set);
    XStoreName(display, window, "Xlib and GLX");
    Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this the window manager sends a ClientMessage when asked to close the window, rather
    // than cutting the connection.
    XSetWMProtocols(display, window, &close, 1);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    // The context has to be current before the calls below, since glClearColor and Project change
    // the state of the current one.
    glXMakeCurrent(display, window, context);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    Project(450, 450);
    XMapWindow(display, window);

    for (;;) {
        XEvent event;
        // Sleeps until an event comes. A resize only sets the projection here; the picture is
        // redrawn when the Expose after it arrives, and only at the last of a run, where count is
        // 0.
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify)
            Project(event.xconfigure.width, event.xconfigure.height);
        else if (event.type == Expose && event.xexpose.count == 0)
            Draw();
        else if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
            return 0;
        else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == close)
            return 0;
    }
}
