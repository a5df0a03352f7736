#pragma once

namespace shell {
// Application-wide set-up the program starts with (fonts, titles); tests use it too.
void ConfigureApplication();
int RunApplication(int argc, char **argv);
} // namespace shell
