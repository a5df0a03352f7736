#include "shell/Application.h"
namespace shell { int RunApplication(int, char **) { return 0; } }
