// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/portlist.h"

namespace fs = std::filesystem;

namespace {

// Devices a user plugs in: listed whenever their node exists.
constexpr std::string_view Plugged[] = {"ttyUSB", "ttyACM"};
// Ports on the board: a node exists for every possible one, so only those
// whose driver found a UART are listed.
constexpr std::string_view OnBoard[] = {"ttyS", "ttyAMA"};
// How far up from a tty's device its USB device may be.
constexpr int MaxLevels = 8;

bool StartsWithAny(std::string_view Name, const std::string_view (&Prefixes)[2]) {
  return std::any_of(std::begin(Prefixes), std::end(Prefixes), [Name](std::string_view Prefix) {
    return Name.size() > Prefix.size() && Name.substr(0, Prefix.size()) == Prefix;
  });
}

// The first line of a sysfs attribute, or "" when it has none.
std::string Attribute(const fs::path& Path) {
  std::ifstream In(Path);
  std::string Line;
  std::getline(In, Line);
  return Line;
}

// Name stem, then the number after it by its length and digits.
std::tuple<std::string_view, size_t, std::string_view> SortKey(const std::string& Name) {
  const size_t Stem = Name.find_last_not_of("0123456789") + 1;
  return {std::string_view(Name).substr(0, Stem), Name.size() - Stem, Name};
}

// The entries of a folder, sorted so that ttyS2 comes before ttyS10.
std::vector<std::string> SortedEntries(const fs::path& Folder) {
  std::vector<std::string> Names;
  std::error_code Error;
  for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
    Names.push_back(It->path().filename().string());
  }
  std::sort(Names.begin(), Names.end(),
            [](const std::string& a, const std::string& b) { return SortKey(a) < SortKey(b); });
  return Names;
}

// The driver of the tty's device: the first one up from it that is not the
// kernel's own serial port layer.
std::string DriverOf(const fs::path& Device) {
  fs::path At = Device;
  for (int Level = 0; Level < MaxLevels && At.has_relative_path(); ++Level, At = At.parent_path()) {
    std::error_code Error;
    const fs::path Driver = fs::read_symlink(At / "driver", Error);
    if (!Error && Driver.string().find("/serial-base/") == std::string::npos) {
      return Driver.filename().string();
    }
  }
  return "";
}

// "usb 0403:6001, serial A10K" from the USB device above the tty's device.
std::string UsbOf(const fs::path& Device) {
  fs::path At = Device;
  for (int Level = 0; Level < MaxLevels && At.has_relative_path(); ++Level, At = At.parent_path()) {
    const std::string Vendor = Attribute(At / "idVendor");
    if (!Vendor.empty()) {
      const std::string Serial = Attribute(At / "serial");
      return "usb " + Vendor + ":" + Attribute(At / "idProduct") + (Serial.empty() ? "" : ", serial " + Serial);
    }
  }
  return "";
}

std::string Details(const T_PORT_ROOTS& Roots, const std::string& Name) {
  std::error_code Error;
  const fs::path Device = fs::canonical(fs::path(Roots.SysTty) / Name / "device", Error);
  if (Error) {
    return "";
  }
  std::string Text = DriverOf(Device);
  const std::string Usb = UsbOf(Device);
  if (!Usb.empty()) {
    Text += (Text.empty() ? "" : ", ") + Usb;
  }
  return Text;
}

std::string WithDetails(std::string Line, const std::string& Text) { return Text.empty() ? Line : Line + "  " + Text; }

// A port on the board whose driver found no UART has type 0 (unknown).
bool HasUart(const T_PORT_ROOTS& Roots, const std::string& Name) {
  const fs::path Tty = fs::path(Roots.SysTty) / Name;
  std::error_code Error;
  if (!fs::exists(Tty / "device", Error)) {
    return false;
  }
  const std::string Type = Attribute(Tty / "type");
  return Type.empty() || Type != "0";
}

}  // namespace

std::vector<std::string> ListSerialPorts(const T_PORT_ROOTS& Roots) {
  std::vector<std::string> Lines;
  std::vector<fs::path> Named;
  for (const std::string& Link : SortedEntries(Roots.ById)) {
    const fs::path LinkPath = fs::path(Roots.ById) / Link;
    std::error_code Error;
    const fs::path Target = fs::read_symlink(LinkPath, Error);
    if (Error) {
      continue;
    }
    const fs::path Device = (LinkPath.parent_path() / Target).lexically_normal();
    Named.push_back(Device);
    const std::string Name = Device.filename().string();
    Lines.push_back(WithDetails(LinkPath.string() + " -> " + Device.string(), Details(Roots, Name)));
  }
  for (const std::string& Name : SortedEntries(Roots.Dev)) {
    const fs::path Device = fs::path(Roots.Dev) / Name;
    const bool bPort = StartsWithAny(Name, Plugged) || (StartsWithAny(Name, OnBoard) && HasUart(Roots, Name));
    if (bPort && std::find(Named.begin(), Named.end(), Device) == Named.end()) {
      Lines.push_back(WithDetails(Device.string(), Details(Roots, Name)));
    }
  }
  return Lines;
}

const char* PortWordsHelp() {
  return "  com1, com2        the first and second serial port (/dev/ttyS0, /dev/ttyS1)\n\r"
         "  /dev/...          any serial device by its path: /dev/ttyUSB0,\n\r"
         "                    /dev/serial/by-id/usb-... (see --list-ports)\n\r";
}
