// Attach and detach of the Windows module. A host built on the handheld
// framework had the module register with that framework here; any other host
// has nothing to register, and the module keeps no state to set up or tear
// down, so every notice succeeds and does nothing. DisableThreadLibraryCalls
// is left alone: it would also stop the thread callbacks of the runtimes
// linked into the module.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
