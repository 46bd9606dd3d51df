// SPDX-License-Identifier: MIT
// What the serial device implementations share (serialdev_common.cpp): the
// fault text and the pool the devices are taken from. The pool is static,
// so that a break handler reaches every device without allocating.
#pragma once

#include <cstddef>

#include "platform/serialdev.h"

// Room for SerialFault's text, its 0 byte included.
constexpr size_t FaultRoom = 160;

// Sets the text SerialFault gives (cut to FaultRoom).
void SetFault(const char* Text);

// A device of the pool not in use, or nullptr (SerialFault then tells why).
T_SERIAL_DEV* FreeDev();
