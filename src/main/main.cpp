// Process entry: the command line goes to start-up (console modes, or the application).
#include <string>
#include <vector>

#include "main/entry/start.h"

int main(int argc, char** argv) {
  return entry::start(std::vector<std::string>(argv, argv + argc));
}
