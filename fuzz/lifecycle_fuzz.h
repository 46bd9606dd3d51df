// SPDX-License-Identifier: MIT
// In the fuzz targets an end of the run is an exception that carries the
// exit status back to the harness, after the same exit hooks have run.
#pragma once

#include "korband/lifecycle.h"

struct T_RUN_END {
  T_EXIT_STATUS Status;
};
