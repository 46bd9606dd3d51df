// SPDX-License-Identifier: MIT
// The port list read from a tree the test makes in place of /dev and
// /sys/class/tty. Its device nodes are FIFOs, and the list is made in a
// child with an alarm: a list that opened a node would hang there, and the
// alarm would end it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "fixture.h"
#include "platform/portlist.h"

namespace fs = std::filesystem;

namespace {

struct FakeTree {
  TempDir Dir;
  T_PORT_ROOTS Roots{Dir.Path("dev/serial/by-id"), Dir.Path("dev"), Dir.Path("sys/class/tty")};

  FakeTree() { fs::create_directories(Roots.SysTty); }

  void Node(const std::string& Name) const {
    fs::create_directories(Roots.Dev);
    EXPECT_EQ(mkfifo((Roots.Dev + "/" + Name).c_str(), 0600), 0) << Name;
  }
  // A file of sysfs, its folders made.
  void Attribute(const std::string& Path, const std::string& Value) const {
    fs::create_directories(fs::path(Dir.Path(Path)).parent_path());
    Dir.WriteText(Path, Value + "\n");
  }
  void Link(const std::string& Path, const std::string& Target) const {
    fs::create_directories(fs::path(Dir.Path(Path)).parent_path());
    fs::create_symlink(Target, Dir.Path(Path));
  }
  // The tty's device at Device (under sys/devices), bound to Driver on Bus.
  void Tty(const std::string& Name, const std::string& Device, const std::string& Bus,
           const std::string& Driver) const {
    fs::create_directories(Dir.Path("sys/devices/" + Device));
    Link("sys/class/tty/" + Name + "/device", Dir.Path("sys/devices/" + Device));
    Link("sys/devices/" + Device + "/driver", Dir.Path("sys/bus/" + Bus + "/drivers/" + Driver));
  }
};

constexpr unsigned ListLimitS = 10;

std::vector<std::string> ListInChild(const T_PORT_ROOTS& Roots) {
  int Pipe[2];
  EXPECT_EQ(pipe(Pipe), 0);
  const pid_t Child = fork();
  if (Child == 0) {
    alarm(ListLimitS);
    std::string Text;
    for (const std::string& Line : ListSerialPorts(Roots)) {
      Text += Line + "\n";
    }
    _exit(write(Pipe[1], Text.data(), Text.size()) == static_cast<ssize_t>(Text.size()) ? 0 : 1);
  }
  close(Pipe[1]);
  std::string Text;
  char Buffer[4096];
  for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
    Text.append(Buffer, static_cast<size_t>(Got));
  }
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the list hung or failed";
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    Lines.push_back(Line);
  }
  return Lines;
}

TEST(PortList, LinksByIdThenTheOtherPortsWithWhatSysfsTells) {
  FakeTree T;
  for (const char* Name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "tty", "tty1"}) {
    T.Node(Name);
  }
  T.Link("dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0", "../../ttyUSB0");
  T.Tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
  T.Attribute("sys/devices/pci0/usb1/1-1/idVendor", "0403");
  T.Attribute("sys/devices/pci0/usb1/1-1/idProduct", "6001");
  T.Attribute("sys/devices/pci0/usb1/1-1/serial", "A10K");
  T.Tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0", "usb", "cdc_acm");
  T.Attribute("sys/devices/pci0/usb1/1-2/idVendor", "2341");
  T.Attribute("sys/devices/pci0/usb1/1-2/idProduct", "0043");
  // An on-board port as newer kernels show it: the serial port layer's
  // own driver in between.
  T.Tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "serial-base", "port");
  T.Link("sys/devices/pnp0/00:00/driver", T.Dir.Path("sys/bus/pnp/drivers/serial"));
  T.Attribute("sys/class/tty/ttyS0/type", "4");
  for (const char* Name : {"ttyS1", "ttyS2", "ttyS10"}) {
    T.Tty(Name, std::string("platform/serial8250/") + Name, "platform", "serial8250");
  }
  T.Attribute("sys/class/tty/ttyS1/type", "0");  // no UART behind it
  T.Attribute("sys/class/tty/ttyS2/type", "4");
  T.Attribute("sys/class/tty/ttyS10/type", "4");
  const std::string Dev = T.Roots.Dev;
  const std::vector<std::string> Expected = {
      Dev + "/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0 -> " + Dev +
          "/ttyUSB0  ftdi_sio, usb 0403:6001, serial A10K",
      Dev + "/ttyACM0  cdc_acm, usb 2341:0043",
      Dev + "/ttyS0  serial",
      Dev + "/ttyS2  serial8250",
      Dev + "/ttyS10  serial8250",
      Dev + "/ttyUSB1",
  };
  EXPECT_EQ(ListInChild(T.Roots), Expected);
}

TEST(PortList, NoneWhereThereAreNone) {
  FakeTree T;
  T.Node("tty");
  T.Node("ttyS0");  // a node, but no device behind it
  EXPECT_EQ(ListInChild(T.Roots), std::vector<std::string>{});
  const T_PORT_ROOTS Missing{T.Dir.Path("no/by-id"), T.Dir.Path("no/dev"), T.Dir.Path("no/sys")};
  EXPECT_EQ(ListInChild(Missing), std::vector<std::string>{});
}

}  // namespace
