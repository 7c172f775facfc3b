// SPDX-License-Identifier: MIT
// Runs a Windows program without the DISPLAY variable: under Wine the Unix
// environment reaches the Windows side, where freeglut would take DISPLAY for
// the name of a Windows display and warn that it cannot open it. Real
// Windows has no such variable. Usage: without_display.exe PROGRAM [ARG...];
// the program gets the rest of this command line as it stands, and this
// launcher ends with the program's exit code.
#include <windows.h>

int main(void)
{
    // Skip this launcher's own name, quoted or not, and the blanks after it.
    wchar_t *rest = GetCommandLineW();
    const wchar_t end = *rest == L'"' ? L'"' : L' ';
    for (rest += end == L'"'; *rest && *rest != end; ++rest)
        ;
    if (*rest == L'"')
        ++rest;
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    if (!*rest)
        return 2;

    SetEnvironmentVariableW(L"DISPLAY", NULL);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, rest, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 127;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
