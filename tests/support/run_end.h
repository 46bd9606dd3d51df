// SPDX-License-Identifier: MIT
// In the fuzz targets and the in-process tests an end of the run is an
// exception that carries the exit status back to the caller, after the same
// exit hooks have run (runend_fake.cpp).
#pragma once

#include "korband/lifecycle.h"
#include "platform/runend.h"

struct T_RUN_END {
  T_EXIT_STATUS Status;
};
