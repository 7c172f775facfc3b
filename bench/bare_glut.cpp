// SPDX-License-Identifier: MIT
// Reference for the benchmark: a freeglut window with Tarvelo3's display
// mode, position and size that only clears to white, so what freeglut and
// the OpenGL driver cost by themselves. Escape ends it.
#include <GL/glut.h>

#include <cstdlib>

int main()
{
    char name[] = "bare_glut";
    char *argv[] = {name, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(450, 450);
    glutCreateWindow("bare freeglut");
    glutDisplayFunc([] {
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
    });
    glutKeyboardFunc([](unsigned char key, int, int) {
        if (key == 27)
            std::exit(0);
    });
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glutMainLoop();
}
