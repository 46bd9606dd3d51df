// SPDX-License-Identifier: MIT
#include "convert_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "inputs.h"
#include "readers.h"
#include "record.h"
#include "writers.h"

namespace {

// Images larger than this are merged and checked but not written back as
// text, which would take the fuzzer's time for nothing new.
constexpr size_t MaxTextImage = 1 << 16;

[[noreturn]] void Broken(const char* What) {
  std::fprintf(stderr, "fuzz: %s\n", What);
  std::abort();
}

// Address, bytes and order must all agree. The same bytes split at other places count as
// different, which is fair only because merged segments never touch and so have one possible
// split.
bool SameSegments(const std::vector<T_SEGMENT>& a, const std::vector<T_SEGMENT>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Adress != b[i].Adress || !std::ranges::equal(a[i].Data, b[i].Data)) {
      return false;
    }
  }
  return true;
}

void CheckApart(const std::vector<T_SEGMENT>& Segments) {
  for (size_t i = 0; i < Segments.size(); ++i) {
    if (Segments[i].Data.empty()) {
      Broken("an empty segment");
    }
    // The end is computed in 64 bits because a segment reaching 0xFFFFFFFF ends at 0x100000000,
    // which 32 bits would wrap to 0. Equality is a fault too: 16 bytes at 0x100 followed by a
    // segment at 0x110 should have been merged into one.
    if (i > 0 && uint64_t{Segments[i - 1].Adress} + Segments[i - 1].Data.size() >= Segments[i].Adress) {
      Broken("segments that touch, overlap or go down");
    }
  }
}

// The bytes, read as Format, must give the segments again.
void CheckReadsBack(const std::vector<uint8_t>& Bytes, T_FORMAT Format, const std::vector<T_SEGMENT>& Segments,
                    const char* What) {
  T_IMAGE Back;
  Back.Inputs.push_back({"back", Format});
  T_MERGED Merged;
  std::string Fault;
  T_SOURCE Source;
  BytesSource(Bytes, Source);
  if (!ReadInput(Source, 0, 0, Back, Fault) || !MergeImage(Back, Merged, Fault)) {
    std::fprintf(stderr, "%s\n", Fault.c_str());
    Broken(What);
  }
  if (!SameSegments(Merged.Segments, Segments)) {
    Broken(What);
  }
}

size_t ImageSize(const std::vector<T_SEGMENT>& Segments) {
  size_t Size = 0;
  for (const T_SEGMENT& Segment : Segments) {
    Size += Segment.Data.size();
  }
  return Size;
}

}  // namespace

void CheckConversion(std::span<const uint8_t> Content, T_FORMAT Format, uint32_t Base) {
  T_IMAGE Image;
  Image.Inputs.push_back({"input", Format});
  T_MERGED Merged;
  std::string Fault;
  T_SOURCE Source;
  BytesSource(Content, Source);
  if (!ReadInput(Source, 0, Base, Image, Fault) || !MergeImage(Image, Merged, Fault)) {
    // A refused input is a valid outcome; only an image that was read and merged has to keep the
    // promises below.
    return;
  }
  CheckApart(Merged.Segments);
  // Content must not be empty, as its first byte picks the block size. The byte is at most 255, so
  // the size lies between 1 and 256 and is never 0; its low bit also sets the writer's last
  // argument.
  const uint32_t BlockSize = 1 + Content[0] % MaxBlkSize;
  std::vector<uint8_t> File = WriteBlkFile(Merged.Segments, BlockSize, (Content[0] & 1) != 0);
  CheckReadsBack(File, T_FORMAT::Blk, Merged.Segments, "the block file does not read back as the image");
  T_RECORD_EDIT Edit;
  Edit.bText = true;
  Edit.Text = "x";
  // The checksum is looked up only when FinishRecord succeeds, since otherwise the file need not
  // have a place for it.
  if (FinishRecord(File, Edit, "input", "out", Fault) &&
      GetLE16(&File[CRCFileOffset(InfoOffset(GetLE32(File.data())))]) != ImageCRC(File)) {
    Broken("the stamped checksum is not the file's");
  }
  if (ImageSize(Merged.Segments) <= MaxTextImage) {
    CheckReadsBack(WriteIHex(Merged.Segments), T_FORMAT::IHex, Merged.Segments, "--to hex does not read back");
    CheckReadsBack(WriteSRec(Merged.Segments), T_FORMAT::SRec, Merged.Segments, "--to srec does not read back");
  }
}
