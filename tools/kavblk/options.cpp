// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <cctype>
#include <cstdlib>

// Turns the command line into a T_OPTIONS and the T_COMMAND that main acts on. ParseOptions
// fetches one option after another from getopt_long and passes it to TakeOption, which stores the
// value through the strict Parse functions. Checks that concern several options wait until all
// have been read, since they may come in any order. A usage error leaves its text in Fault, and
// printing is left to main.
const char* const UsageText =
    "Usage: kavblk [OPTION]... INPUT... -o OUT.BLK\n"
    "       kavblk --to hex|srec|bin IN.BLK... -o OUT\n"
    "Makes a block file for korband from Intel HEX, S-records, ELF files or raw\n"
    "binaries, merged into one image; with --to, writes block files as one of the\n"
    "common formats.\n"
    "\n"
    "  -o, --output FILE     the file to write\n"
    "  -f, --format FORMAT   read every input as hex, srec, elf or bin (without it,\n"
    "                        the format is recognised from the content)\n"
    "  -b, --base ADDR       the address of a raw binary input (0x... or decimal)\n"
    "      --block-size N    at most N data bytes a block, 1 to 1024 (1024)\n"
    "      --align           cut blocks at multiples of the block size too\n"
    "      --fw-version M.N  the version in the information record, as DispVer\n"
    "                        shows it: each part up to two hex digits (2.15)\n"
    "      --text TEXT       the description in the information record\n"
    "      --to FORMAT       read block files, write hex, srec or bin (gaps 0xFF)\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show kavblk's version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, converted or written,\n"
    "2 a usage error.\n";

namespace {

// Options without a short letter get codes from 256 up, beyond any character, so they cannot
// collide with 'o' or 'h'.
enum : int { BlockSizeOption = 256, AlignOption, FwVersionOption, TextOption, ToOption };

const option LongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"base", required_argument, nullptr, 'b'},
    {"block-size", required_argument, nullptr, BlockSizeOption},
    {"align", no_argument, nullptr, AlignOption},
    {"fw-version", required_argument, nullptr, FwVersionOption},
    {"text", required_argument, nullptr, TextOption},
    {"to", required_argument, nullptr, ToOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Digits of Base only, at least one, with a value below Limit.
bool ParseDigits(const std::string& Text, int Base, uint64_t Limit, uint64_t& Value) {
  // 16 hex digits fill exactly 64 bits and 16 decimal digits need fewer, so strtoull below cannot
  // overflow.
  if (Text.empty() || Text.size() > 16) {
    return false;
  }
  // strtoull alone would also accept leading blanks, a sign or a 0x prefix, and would stop quietly
  // at the first wrong character.
  for (const char Ch : Text) {
    if (Base == 16 ? !std::isxdigit(static_cast<unsigned char>(Ch)) : !std::isdigit(static_cast<unsigned char>(Ch))) {
      return false;
    }
  }
  Value = std::strtoull(Text.c_str(), nullptr, Base);
  return Value < Limit;
}

// "0x" and hex digits, or decimal digits.
bool ParseAddress(const std::string& Text, uint32_t& Adress) {
  // A bare "0x" is too short to count as hex; it is then tried as decimal and fails at the 'x'. A
  // leading zero does not mean octal: "010" is ten.
  const bool bHex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  uint64_t Value = 0;
  // The limit is exclusive: 0xFFFFFFFF is accepted, 0x100000000 is not.
  if (!ParseDigits(bHex ? Text.substr(2) : Text, bHex ? 16 : 10, uint64_t{1} << 32, Value)) {
    return false;
  }
  Adress = static_cast<uint32_t>(Value);
  return true;
}

bool ParseBlockSize(const std::string& Text, uint32_t& BlockSize) {
  uint64_t Value = 0;
  // MaxBlkSize itself is allowed, hence the + 1. Zero passes ParseDigits and has to be refused
  // separately.
  if (!ParseDigits(Text, 10, MaxBlkSize + 1, Value) || Value == 0) {
    return false;
  }
  BlockSize = static_cast<uint32_t>(Value);
  return true;
}

// "MAJ.MIN", each part one or two hex digits: "2.15" gives 0x02 and 0x15.
bool ParseVersion(const std::string& Text, uint8_t* Version) {
  const size_t Dot = Text.find('.');
  uint64_t Major = 0, Minor = 0;
  // Dot is also the length of the major part. "2.15" has Dot 1 and 4 - 1 - 1 = 2 characters after
  // it. An empty part, as in ".15", gets past this test but fails in ParseDigits.
  if (Dot == std::string::npos || Dot > 2 || Text.size() - Dot - 1 > 2) {
    return false;
  }
  // Both parts are checked before Version is written, so a bad text leaves it unchanged.
  if (!ParseDigits(Text.substr(0, Dot), 16, 0x100, Major) || !ParseDigits(Text.substr(Dot + 1), 16, 0x100, Minor)) {
    return false;
  }
  Version[0] = static_cast<uint8_t>(Major);
  Version[1] = static_cast<uint8_t>(Minor);
  return true;
}

// bInput is true for --format and false for --to: ELF can be read but not written.
bool ParseFormat(const std::string& Text, bool bInput, T_FORMAT& Format) {
  if (Text == "hex") {
    Format = T_FORMAT::IHex;
  } else if (Text == "srec") {
    Format = T_FORMAT::SRec;
  } else if (Text == "bin") {
    Format = T_FORMAT::Binary;
  } else if (Text == "elf" && bInput) {
    Format = T_FORMAT::Elf;
  } else {
    return false;
  }
  return true;
}

// Gives the long name for short options too: 'b' becomes "--base". The search has no end test, so
// Code must be in LongOptions.
std::string OptionName(int Code) {
  const option* pOption = LongOptions;
  while (pOption->val != Code) {
    ++pOption;
  }
  return std::string("--") + pOption->name;
}

// The option at Code with its argument; false with the fault for a bad value.
bool TakeOption(int Code, const std::string& Value, T_OPTIONS& Options, std::string& Fault) {
  bool bGood = true;
  switch (Code) {
    case 'o': Options.Output = Value; break;
    // One result serves twice: it marks the option as given and tells whether its value was good.
    // The base, version and --to cases do the same.
    case 'f': bGood = Options.bFormat = ParseFormat(Value, true, Options.Format); break;
    case 'b': bGood = Options.bBase = ParseAddress(Value, Options.Base); break;
    case BlockSizeOption: bGood = ParseBlockSize(Value, Options.BlockSize); break;
    case AlignOption: Options.bAlign = true; break;
    case FwVersionOption: bGood = Options.Record.bVersion = ParseVersion(Value, Options.Record.Version); break;
    case TextOption:
      Options.Record.bText = true;
      Options.Record.Text = Value;
      break;
    case ToOption: bGood = Options.bTo = ParseFormat(Value, false, Options.To); break;
  }
  if (!bGood) {
    Fault = "invalid value '" + Value + "' for " + OptionName(Code);
  }
  return bGood;
}

}  // namespace

T_COMMAND ParseOptions(int argc, char** argv, T_OPTIONS& Options, std::string& Fault) {
  std::string BlockOption;  // one given that only making a block file takes
  // Silences getopt_long's own messages; main prints Fault instead.
  opterr = 0;
  int Code;
  // The leading ':' makes getopt_long return ':' for a missing value, which keeps it apart from
  // '?' for an unknown option.
  while ((Code = getopt_long(argc, argv, ":o:f:b:hV", LongOptions, nullptr)) != -1) {
    if (Code == 'h') {
      return T_COMMAND::Help;
    }
    if (Code == 'V') {
      return T_COMMAND::Version;
    }
    if (Code == '?' || Code == ':') {
      Fault = (Code == '?' ? "unknown option '" : "option needs a value: '") + std::string(argv[optind - 1]) + "'";
      return T_COMMAND::Usage;
    }
    // optarg is null for --align, which takes no value.
    if (!TakeOption(Code, optarg != nullptr ? optarg : "", Options, Fault)) {
      return T_COMMAND::Usage;
    }
    // Only -o and --to go together with --to. Any other option is remembered, the last one
    // winning, and judged after the loop, because --to may still follow, as in "--align --to hex".
    if (Code != 'o' && Code != ToOption) {
      BlockOption = OptionName(Code);
    }
  }
  // GNU getopt_long moves the plain arguments behind the options, so the inputs start at optind
  // even when they were typed first, as in "in.txt -o out.blk".
  Options.Inputs.assign(argv + optind, argv + argc);
  if (Options.Inputs.empty()) {
    Fault = "no input file";
  } else if (Options.Output.empty()) {
    Fault = "no output file (-o FILE)";
  } else if (Options.bTo && !BlockOption.empty()) {
    Fault = BlockOption + " has no meaning with --to";
  } else {
    return T_COMMAND::Convert;
  }
  return T_COMMAND::Usage;
}
