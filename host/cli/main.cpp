/*
 * Runs the command line on the standard streams and returns its exit code.
 */
#include "host/cli/commands.h"

#include <iostream>

int main(int argc, char** argv) {
  return wvhost::cli::Main(argc, argv, std::cout, std::cerr);
}
