#pragma once
namespace shell { int RunSetup(int argc, char **argv); }
