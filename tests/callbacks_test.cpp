// SPDX-License-Identifier: MIT
// The program's callbacks called directly, in this process, against a real
// GLUT window and OpenGL context: the projection for every size, including
// those no window system hands out, such as a zero width.
#include "harness.h"

#include <GL/freeglut.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <utility>

// The program's own functions, compiled from its source with its entry point
// renamed, and its call of glutMainLoop made to the one below.
int Tarvelo3Main();
void Desenha();
void AlteraTamanhoJanela(int w, int h);
void Inicializa();

// Where the program's start-up would enter GLUT's event loop for good: it
// returns instead, with the window made and its callbacks registered.
extern "C" void Tarvelo3StartedUp() {}

using namespace harness;

namespace {

// The private server of the process's GLUT window, started once.
XServer &Server()
{
    static std::unique_ptr<XServer> server = StartServer();
    return *server;
}

// Ends GLUT once the tests are done, while the X server and the OpenGL
// driver are both still there. Left to the process's exit, GLUT's own
// clean-up would close its display after the driver's libraries had already
// torn themselves down; with rendering still pending, as when a repaint
// leaves it unflushed, the driver then crashes or hangs on it.
class GlutSession : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (glutGet(GLUT_INIT_STATE))
            glutExit();
    }
};
const ::testing::Environment *const kGlutSession =
    ::testing::AddGlobalTestEnvironment(new GlutSession);

// The program's window, made by the program's own start-up on a private
// server, once for the whole process (GLUT can be initialised only once), its
// events pumped until it is on the screen. Returns false if it never showed.
bool ShowWindow()
{
    static bool tried = false, shown = false;
    if (tried)
        return shown;
    tried = true;
    XServer *server = &Server();
    if (!server->conn)
        return false;
    setenv("DISPLAY", server->display.c_str(), 1);
    EXPECT_EQ(Tarvelo3Main(), 0);
    for (int i = 0; i < 500 && !shown; ++i) {
        glutMainLoopEvent();
        const Window window = FindWindow(server->conn, "Tarvelo3", 0.01);
        shown = window && WindowGeometry(server->conn, window).viewable;
    }
    glutMainLoopEvent();
    return shown;
}

class Callbacks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ShowWindow()) << "the GLUT window never showed"; }
};

// The visible world, read back from the projection matrix that
// gluOrtho2D(left, right, bottom, top) leaves.
struct World {
    double left, right, bottom, top;
};
World Visible()
{
    GLdouble m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    for (double value : m)
        EXPECT_TRUE(std::isfinite(value)) << "projection holds " << value;
    return {(-1 - m[12]) / m[0], (1 - m[12]) / m[0], (-1 - m[13]) / m[5], (1 - m[13]) / m[5]};
}

// The window that ShowWindow made, as the test's own connection sees it.
Window GlutWindow()
{
    return FindWindow(Server().conn, "Tarvelo3", 1);
}

TEST_F(Callbacks, EachRepaintReachesTheWindowByItself)
{
    // The window first shows red, put there by a finished clear; then one
    // repaint, and nothing else from this side, must bring the scene to the
    // screen: a single-buffered window shows only what has been flushed.
    AlteraTamanhoJanela(450, 450);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    Inicializa();
    const Window window = GlutWindow();
    ASSERT_NE(window, 0u);
    const Image red{450, 450, std::vector<uint32_t>(450 * 450, 0xFF0000)};
    const std::vector<std::string> notRed = WaitForImage(Server().conn, window, red, 3);
    ASSERT_TRUE(notRed.empty()) << "the red never showed:" << Describe(notRed);
    Desenha();
    const std::vector<std::string> faults = WaitForScene(Server().conn, window, 450, 450, 3);
    EXPECT_TRUE(faults.empty()) << "the repaint did not reach the window (is it flushed?):"
                                << Describe(faults);
}

struct Size {
    int w, h;
    GLint viewportWidth, viewportHeight;
    double right, top;
};
void PrintTo(const Size &size, std::ostream *out)
{
    *out << size.w << " x " << size.h;
}

class Projection : public Callbacks, public ::testing::WithParamInterface<Size> {};

TEST_P(Projection, ShowsTheWorldFromTheLowerLeftWithTheShorterSideAt50)
{
    const Size size = GetParam();
    AlteraTamanhoJanela(size.w, size.h);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], size.viewportWidth);
    EXPECT_EQ(viewport[3], size.viewportHeight);

    // OpenGL keeps its matrices in single precision.
    const World world = Visible();
    EXPECT_NEAR(world.left, 0, 1e-6 * size.right);
    EXPECT_NEAR(world.bottom, 0, 1e-6 * size.top);
    EXPECT_NEAR(world.right, size.right, 1e-6 * size.right);
    EXPECT_NEAR(world.top, size.top, 1e-6 * size.top);

    // Whichever matrix it leaves selected, the model-view one stays the
    // identity, so that the projection alone places the scene.
    GLdouble modelview[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0 : 0.0);
}

// The sizes of windows with pixels, down to one; for those without any, see
// EmptyWindow below.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, Projection,
                         ::testing::Values(Size{450, 450, 450, 450, 50, 50},
                                           Size{900, 450, 900, 450, 100, 50},
                                           Size{450, 900, 450, 900, 50, 100},
                                           Size{600, 400, 600, 400, 75, 50},
                                           Size{1, 1, 1, 1, 50, 50},
                                           Size{451, 449, 451, 449, 50.0 * 451 / 449, 50},
                                           Size{449, 451, 449, 451, 50, 50.0 * 451 / 449},
                                           Size{451, 450, 451, 450, 50.0 * 451 / 450, 50},
                                           Size{450, 451, 450, 451, 50, 50.0 * 451 / 450},
                                           Size{1000, 3, 1000, 3, 50000.0 / 3, 50}),
                         [](const ::testing::TestParamInfo<Size> &info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });
// clang-format on

// A window without pixels (a zero width, as a minimised window reports, or a
// zero height) shows nothing, so how the world maps onto it is no one's to
// see: what matters is that the projection stays finite and that drawing
// and the next reshape go on as normal.
class EmptyWindow : public Callbacks, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(EmptyWindow, KeepsAFiniteProjection)
{
    AlteraTamanhoJanela(GetParam().first, GetParam().second);
    Visible();
    Desenha();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyWindow,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(0, 1),
                                           std::make_pair(0, 900), std::make_pair(450, 0)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>> &info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

TEST_F(Callbacks, ZeroWidthLeavesNothingBrokenForTheNextReshape)
{
    AlteraTamanhoJanela(0, 0);
    Visible();
    Desenha();
    AlteraTamanhoJanela(0, 900);
    Visible();
    Desenha();
    AlteraTamanhoJanela(450, 450);
    Desenha();
    // Read as the screen shows it: the window's own pixels, through X.
    const Window window = GlutWindow();
    ASSERT_NE(window, 0u);
    const std::vector<std::string> faults = WaitForScene(Server().conn, window, 450, 450, 3);
    EXPECT_TRUE(faults.empty()) << Describe(faults);
}

} // namespace
