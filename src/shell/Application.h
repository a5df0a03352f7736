#pragma once
namespace shell { int RunApplication(int argc, char **argv); }
