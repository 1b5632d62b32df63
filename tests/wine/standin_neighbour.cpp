// A DLL that the stand-in WebView2 client DLL imports: it is found only when
// the installer loads the client DLL with the DLL's own folder on its search
// path, as the real runtime's client DLL needs for its neighbours.
#include <windows.h>

extern "C" __declspec(dllexport) int quellmar_standin_neighbour() {
  return 1;
}
