// SPDX-License-Identifier: MIT
// Tarvelo3: opens one window, titled "Tarvelo3", and draws a fixed scene with
// OpenGL: a filled green square under a black 10 x 10 grid, on white.
//
// The scene lives in a 50 x 50 world whose point (0, 0) is the window's
// lower-left corner. Whatever shape the window takes, its shorter side spans
// 50 world units and its longer side proportionally more, so the scene is never
// distorted: a wide window shows white on the right, a tall one white on top.
//
// Keys: Escape ends the program with status 0; every other key is ignored.
// Closing the window also ends it with status 0. The command line is ignored.
// If no window or OpenGL context can be made, GLUT prints why on standard
// error and ends the process with status 1.

#ifdef __APPLE__
#include <GLUT/glut.h>
#else
#include <GL/glut.h>
#endif
#include <cstdlib>

// Display callback: repaints the whole window with the scene. The window is
// single-buffered, so the flush alone puts the picture on the screen.
void Desenha()
{
    glClear(GL_COLOR_BUFFER_BIT);

    // The green square over the four cells between 5 and 15 on both axes.
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(5.0f, 5.0f);
    glVertex2f(5.0f, 15.0f);
    glVertex2f(15.0f, 15.0f);
    glVertex2f(15.0f, 5.0f);
    glEnd();

    // The grid on top: lines every 5 units from 0 to 45, none at 50.
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (int x = 0; x < 50; x += 5) {
        glVertex2f(static_cast<GLfloat>(x), 0.0f);
        glVertex2f(static_cast<GLfloat>(x), 50.0f);
    }
    glEnd();
    glBegin(GL_LINES);
    for (int y = 0; y < 50; y += 5) {
        glVertex2f(0.0f, static_cast<GLfloat>(y));
        glVertex2f(50.0f, static_cast<GLfloat>(y));
    }
    glEnd();

    glFlush();
}

// Reshape callback: the viewport is the whole window, the shorter side spans
// 50 world units and (0, 0) stays at the lower-left corner.
void AlteraTamanhoJanela(int w, int h)
{
    if (h == 0)
        h = 1;
    glViewport(0, 0, w, h);

    // A minimised window reports a zero width; nothing is visible then, and
    // a width of 1 keeps the projection finite until the next reshape.
    if (w == 0)
        w = 1;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (w <= h)
        gluOrtho2D(0.0, 50.0, 0.0, 50.0 * h / w);
    else
        gluOrtho2D(0.0, 50.0 * w / h, 0.0, 50.0);
}

// Keyboard callback: Escape (character 27) ends the program.
void Teclado(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27)
        exit(0);
}

// Sets the clear colour, white; needs the window's context to be current.
void Inicializa()
{
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
}

int main()
{
    // GLUT must be initialised before it makes a window. It is given only the
    // program's name, so no option on the real command line reaches it.
    char nome[] = "Tarvelo3";
    char *argv[] = {nome, nullptr};
    int argc = 1;
    glutInit(&argc, argv);

    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(450, 450);
    glutCreateWindow("Tarvelo3");
    glutDisplayFunc(Desenha);
    glutReshapeFunc(AlteraTamanhoJanela);
    glutKeyboardFunc(Teclado);
    Inicializa();
    glutMainLoop();
    return 0;
}
