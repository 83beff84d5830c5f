/*
 * Hands the command line to RunCliques, whose result becomes the exit status.
 */
#include "report.h"

int main(int argc, char** argv) { return cliques::RunCliques(argc, argv); }
