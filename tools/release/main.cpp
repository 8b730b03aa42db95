/*
 * Hands the arguments after the program name and the standard streams to run_release_tool.
 */
#include <iostream>
#include <string>
#include <vector>

#include "release_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kelvo::run_release_tool(args, std::cin, std::cout, std::cerr);
}
