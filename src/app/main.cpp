// Process entry. The console modes and the application are added as their subsystems land;
// until then the program says what it is and exits.
#include <cstdio>

int main() {
  std::puts("Seekwell 0.9.31");
  return 0;
}
