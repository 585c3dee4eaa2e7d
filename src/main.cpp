// Entry of halvoran_desktop: hands over to the shell's start function, which does not return.
#include "src/lib/run.h"

int main() { halvoran::run(); }
