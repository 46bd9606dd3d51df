// SPDX-License-Identifier: MIT
// Writes the seed corpus of every fuzz target into FOLDER/<target>/, from
// the fixtures of the tests: make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

// Builds small inputs, some good and some broken on purpose, and writes each to a file in its fuzz
// target's folder. main sets Root before the four groups run, because Seed joins its paths to it.
// Each group encodes its inputs the way the target decodes them: block files as raw bytes, lists
// as text, command lines as words parted by 0 bytes, and link scripts as a mode byte followed by
// pieces with their length in front.
fs::path Root;

void Seed(const std::string& Target, const std::string& Name, const Bytes& Content) {
  fs::create_directories(Root / Target);
  std::ofstream(Root / Target / Name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

// The length comes from the string object, so 0 bytes inside the content are kept.
void Seed(const std::string& Target, const std::string& Name, const std::string& Content) {
  Seed(Target, Name, Bytes(Content.begin(), Content.end()));
}

// The second block lies below the first, at an odd address and with an odd length, so the seed
// also covers blocks out of address order.
Bytes Boot() {
  Bytes File = BlockFile({{0x00800000, InfoData(0x00800000, 0x02, 0x15, "boot")}, {0x00012345, {0xAA, 0xBB, 0xCC}}});
  Stamp(File);
  return File;
}

void BlockFiles() {
  Seed("blockfile", "boot", Boot());
  Seed("blockfile", "param", Firmware(0x00200000, 2, 64, "param"));
  Seed("blockfile", "three-blocks", Firmware(0x00100000, 3, 256, "three"));
  Bytes Unstamped = Firmware(0x00300000, 2, 64, "sum");
  // Only a data byte changes, so the chain of blocks still closes and the fault is left for the
  // checksum test to find.
  Unstamped.back() ^= 1;
  Seed("blockfile", "bad-checksum", Unstamped);
  // 1100 bytes are over the limit of 1024 for a block. The file is stamped all the same, so that
  // its checksum is not what gets it refused.
  Bytes Big = BlockFile({{0x00300000, InfoData(0x00300000, 1, 0, "big")}, {0x00320000, Pattern(1100)}});
  Stamp(Big);
  Seed("blockfile", "block-too-big", Big);
  Bytes Short = Firmware(0x00400000, 2, 64, "short");
  // The last header now promises five bytes more than the file holds.
  Short.resize(Short.size() - 5);
  Seed("blockfile", "cut-short", Short);
  Seed("blockfile", "overlaps-boot", Firmware(0x00800000, 1, 64, "over"));
  Seed("blockfile", "no-record", BlockFile({{0x00500000, Pattern(6)}}));
  Bytes Self = BlockFile({{0x00600000, InfoData(0x00600000, 1, 0, "self", 32)}, {0x00600010, Pattern(16)}});
  Stamp(Self);
  Seed("blockfile", "overlaps-itself", Self);
  // The second block starts 0x200 bytes below the end of memory and holds 0x201, so just its last
  // byte runs past 0xFFFFFFFF.
  Bytes Top = BlockFile({{0xFFFFFC00, InfoData(0xFFFFFC00, 1, 0, "top", 0x200)}, {0xFFFFFE00, Pattern(0x201)}});
  Stamp(Top);
  Seed("blockfile", "past-the-top", Top);
}

void ListFiles() {
  Seed("listfile", "dos", "BOOT.BLK\r\nPARAM.BLK\r\n");
  // The literal is split after \x1a because the B that follows is a hex digit and would be read as
  // part of the escape.
  Seed("listfile", "ctrl-z",
       "A.BLK\r\n\x1a"
       "B.BLK\r\n");
  Seed("listfile", "spaces-and-empty-lines", "  A.BLK \n\n\r\n\r\rB.BLK");
  // The first line fills one piece of 79 exactly; the second falls into pieces of 79, 79 and 42.
  Seed("listfile", "long-line", std::string(79, 'x') + "\n" + std::string(200, 'y') + "\r\n");
  Seed("listfile", "dos-paths", "C:\\FW\\BOOT.BLK\r\n..\\x/PARAM.BLK\r\n");
  // The explicit length of 17 carries the text past its 0 bytes. The one at index 10 comes before
  // the Ctrl-Z and must cause a refusal; the last one comes after it and must not matter.
  Seed("listfile", "nul-in-line", std::string("A.BLK\r\nB.B\0LK\r\n\x1a\0", 17));
}

void Words(const std::string& Name, const std::vector<std::string>& List) {
  std::string Input;
  for (size_t i = 0; i < List.size(); ++i) {
    // The separator goes between words only, so no words give an empty input, and a trailing empty
    // word still shows as a 0 byte at the end.
    Input += (i > 0 ? std::string(1, '\0') : "") + List[i];
  }
  Seed("cmdline", Name, Input);
}

void CommandLines() {
  Words("none", {});
  Words("dispver", {"DispVer", "fw.lst"});
  Words("setcrc", {"setcrc", "fw.lst"});
  Words("dispreg-overlap", {"DISPREG", "over.lst"});
  Words("dispver-missing", {"DispVer", "gone.lst"});
  Words("download-high", {"com1", "fw.lst", "HIGH"});
  Words("download-path", {"/dev/ttyUSB0", "fw.lst"});
  Words("download-other-word", {"com2", "fw.lst", "fast"});
  Words("monitor", {"MCom1"});
  Words("monitor-path", {"m/dev/ttyUSB0"});
  Words("usage-one", {"DispVer"});
  Words("usage-four", {"dispver", "fw.lst", "x", "y"});
  Words("usage-com3", {"com3", "fw.lst", "high"});
  Words("options-trace-result", {"--no-clear", "--trace", "t.txt", "--result", "r.json", "com1", "fw.lst", "high"});
  Words("options-result-fault", {"--result", "r.json", "DispVer", "gone.lst"});
  Words("options-end", {"--", "-x.lst"});
  Words("options-help", {"--trace", "t.txt", "-h", "DispVer", "fw.lst"});
  Words("options-version", {"-V"});
  Words("options-list-ports", {"--list-ports"});
  Words("options-unknown", {"--bogus", "DispVer", "fw.lst"});
  Words("options-no-file", {"--result"});
  Words("download-empty-list", {"com1", "empty.lst", "high"});
  // Found by fuzzing: a folder as the list was taken as an empty list.
  Words("regress-list-is-a-folder", {"com1", ""});
}

// One piece a wait: the length, then the bytes.
std::string Pieces(const std::vector<std::string>& List) {
  std::string Script;
  for (const std::string& Piece : List) {
    // The length has to fit one byte; the longest piece here is 200. An empty piece is a lone 0
    // byte.
    Script += static_cast<char>(Piece.size()) + Piece;
  }
  return Script;
}

// The link target takes the byte modulo 3 as its mode and the quotient's parity as the output: 4
// is a high-speed download on a terminal, 5 the monitor on a terminal, and 0 to 2 show nothing.
std::string Mode(char Mode) { return std::string(1, Mode); }

void Scripts() {
  const std::string Ack = "\x06";
  // One ACK answers the request for a block, two answer its frame.
  const std::string Block = Pieces({Ack, "\x06\x06"});
  const std::string Blocks = Block + Block + Block + Block;
  // One ACK each for the opening 0x44 and 0x45; a high-speed download sends 0x46 between them and
  // so needs three.
  const std::string Opening = Pieces({Ack, Ack});
  Seed("link", "download", Mode(0) + Opening + Blocks);
  Seed("link", "download-high", Mode(1) + Pieces({Ack, Ack, Ack}) + Blocks);
  Seed("link", "high-refused", Mode(1) + Pieces({Ack, "\x15", Ack}) + Blocks);
  Seed("link", "bad-frame", Mode(0) + Opening + Pieces({Ack, "\x15\x06"}));
  Seed("link", "noise-before-ack", Mode(0) + Pieces({"x\x06"}) + Pieces({Ack}) + Blocks);
  Seed("link", "silent-erase", Mode(0) + Pieces({Ack, ""}));
  Seed("link", "hang-up", Mode(0) + Opening + Block + "\xff");
  Seed("link", "download-high-terminal", Mode(4) + Pieces({Ack, Ack, Ack}) + Blocks);
  Seed("link", "monitor-terminal", Mode(5) + Pieces({"KAV2\tready\r\n", std::string(100, 'w') + "\xc3\xa9\b\b"}));
  Seed("link", "monitor",
       Mode(2) + Pieces({"KAV2 ready\r\n", "\x1b[2J\x1b[1;1Hmenu\t1\b2\r\n", std::string(200, 'z')}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 1;
  }
  Root = argv[1];
  BlockFiles();
  ListFiles();
  CommandLines();
  Scripts();
  return 0;
}
