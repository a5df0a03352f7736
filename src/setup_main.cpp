/*
 * Entry point of the setup program, returning whatever shell::RunSetup returns for its arguments.
 */
#include "shell/Setup.h"

int main(int argc, char **argv)
{
    return shell::RunSetup(argc, argv);
}
