#include "shell/Setup.h"
namespace shell { int RunSetup(int, char **) { return 0; } }
