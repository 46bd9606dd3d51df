// SPDX-License-Identifier: MIT
// kavblk: block files for korband from what firmware toolchains produce,
// and block files back into the common formats.
#include <cstdio>
#include <string>
#include <vector>

#include "image.h"
#include "inputs.h"
#include "options.h"
#include "output.h"
#include "record.h"
#include "writers.h"

namespace {

// Turns the input files into one output file, in memory until the last step. ParseOptions chooses
// the command; Convert then has ReadInputs collect all inputs in a T_IMAGE and MergeImage make a
// T_MERGED of it, from which either WriteTo or MakeBlkFile produces the bytes. A step that fails
// returns false with its reason in Fault, which main prints once before it returns the exit
// status.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

bool ReadInputs(const T_OPTIONS& Options, T_IMAGE& Image, std::string& Fault) {
  bool bBinary = false;
  for (const std::string& Name : Options.Inputs) {
    T_SOURCE Source;
    if (!OpenSource(Name, Source, Fault)) {
      return false;
    }
    // --to takes every input as a block file, --format comes next, and only without both does the
    // content decide.
    const T_FORMAT Format = Options.bTo       ? T_FORMAT::Blk
                            : Options.bFormat ? Options.Format
                                              : RecogniseFormat(Head(Source));
    // A raw binary carries no address of its own, so it cannot be placed without --base.
    if (Format == T_FORMAT::Binary && !Options.bBase) {
      Fault = Name +
              (Head(Source).empty() ? ": empty" : ": not Intel HEX, S-records or ELF; a raw binary needs --base ADDR");
      return false;
    }
    bBinary = bBinary || Format == T_FORMAT::Binary;
    // Entered before reading, because ReadInput gets the input's index in this list: 0 for the
    // first file.
    Image.Inputs.push_back({Name, Format});
    if (!ReadInput(Source, static_cast<uint32_t>(Image.Inputs.size() - 1), Options.Base, Image, Fault)) {
      return false;
    }
  }
  // A --base that no input used is an error instead of being silently ignored.
  if (Options.bBase && !bBinary) {
    Fault = "--base: no input is a raw binary (--format bin reads one as such)";
    return false;
  }
  return true;
}

bool WriteTo(const T_OPTIONS& Options, const T_MERGED& Merged, std::vector<uint8_t>& Out, std::string& Fault) {
  switch (Options.To) {
    case T_FORMAT::IHex: Out = WriteIHex(Merged.Segments); return true;
    case T_FORMAT::SRec: Out = WriteSRec(Merged.Segments); return true;
    default:
      // Raw binary: ParseFormat lets only hex, srec and bin through for --to.
      if (!WriteBinary(Merged.Segments, Out, Fault)) {
        Fault = Options.Output + ": " + Fault;
        return false;
      }
      // The binary itself does not hold this address; it is the value to give as --base when
      // reading the file again.
      std::printf("%s: base address %s\n", Options.Output.c_str(), Hex32(Merged.Segments.front().Adress).c_str());
      return true;
  }
}

bool MakeBlkFile(const T_OPTIONS& Options, const T_IMAGE& Image, const T_MERGED& Merged, std::vector<uint8_t>& Out,
                 std::string& Fault) {
  Out = WriteBlkFile(Merged.Segments, Options.BlockSize, Options.bAlign);
  // Works on the finished block file in Out, so it has to follow WriteBlkFile.
  return FinishRecord(Out, Options.Record, PlaceText(Image, Merged.First), Options.Output, Fault);
}

bool Convert(const T_OPTIONS& Options, std::vector<uint8_t>& Out, std::string& Fault) {
  T_IMAGE Image;
  T_MERGED Merged;
  if (!ReadInputs(Options, Image, Fault) || !MergeImage(Image, Merged, Fault)) {
    return false;
  }
  return Options.bTo ? WriteTo(Options, Merged, Out, Fault) : MakeBlkFile(Options, Image, Merged, Out, Fault);
}

}  // namespace

int main(int argc, char** argv) {
  T_OPTIONS Options;
  std::string Fault;
  switch (ParseOptions(argc, argv, Options, Fault)) {
    case T_COMMAND::Help: std::fputs(UsageText, stdout); return 0;
    case T_COMMAND::Version: std::printf("kavblk %s\n", KAVBLK_VERSION); return 0;
    case T_COMMAND::Usage:
      std::fprintf(stderr, "kavblk: %s\nTry 'kavblk --help' for more information.\n", Fault.c_str());
      return ExitUsage;
    case T_COMMAND::Convert: break;
  }
  std::vector<uint8_t> Out;
  // WriteOutput runs only after a successful conversion, so a bad input never gets as far as the
  // output file.
  if (!Convert(Options, Out, Fault) || !WriteOutput(Options.Output, Out, Fault)) {
    std::fprintf(stderr, "kavblk: %s\n", Fault.c_str());
    return ExitFailure;
  }
  return 0;
}
