#include <cstdlib>

#include "korband/lifecycle.h"

void EndProcess(T_EXIT_STATUS Status) { std::exit(Status); }
