/*
 * Hands the command line to shell::RunApplication and returns its exit code.
 */
#include "shell/Application.h"

int main(int argc, char **argv)
{
    return shell::RunApplication(argc, argv);
}
