// SPDX-License-Identifier: MIT
// The serial ports this machine has, found the way a user looks for them,
// and how the port words name them. Listing only looks: no port is opened.
#pragma once

#include <string>
#include <vector>

// Where the lists are read on POSIX; a test hands in a tree of its own.
struct T_PORT_ROOTS {
  std::string ById = "/dev/serial/by-id";
  std::string Dev = "/dev";
  std::string SysTty = "/sys/class/tty";
};

// One line per serial device. On Linux first each link under ById with the
// device it names, then the other ttyUSB and ttyACM devices and the
// on-board ports that have a UART, each with what sysfs tells of it
// (driver, USB vendor:product, serial number). On Windows the COM ports the
// system lists (Roots is not used). Empty when there is none.
std::vector<std::string> ListSerialPorts(const T_PORT_ROOTS& Roots);

// Writes the list of this machine's ports, each line after Indent, or
// "No serial ports found".
void ShowSerialPorts(const char* Indent);

// The lines of the help text on this platform's port words.
const char* PortWordsHelp();
