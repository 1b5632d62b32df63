// A DLL beside the stand-in WebView2 client DLL, built twice: once as the
// DLL it imports, found only when the installer loads the client DLL with
// the DLL's own folder on its search path, and once as the DLL it loads by
// bare name while it runs, found only when that folder is on the process's
// search path; the real runtime's client DLL needs both kinds.
#include <windows.h>

extern "C" __declspec(dllexport) int quellmar_standin_neighbour() {
  return 1;
}
