/*
 * Hands the command line to tpx::Main and returns its exit code.
 */
#include "app/MdlMain.h"

int main(int argc, char** argv) { return tpx::Main(argc, argv); }
