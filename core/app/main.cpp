// quellmar-installer: the per-user installer of the Quellmar launcher. The
// entry only runs the assembly and ends the process with its status.
#include <cstdio>
#include <cstdlib>

#include "app/application.hpp"

int main(int argc, char** argv) {
  const int status = quellmar::app::run_installer(argc, argv);
  // _Exit rather than return: no destructor may wait for a worker that is
  // still blocked on the network when the window closes.
  std::fflush(nullptr);
  std::_Exit(status);
}
