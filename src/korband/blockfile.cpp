// SPDX-License-Identifier: MIT
#include "korband/blockfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "korband/runstate.h"
#include "platform/console.h"
#include "platform/regularfile.h"
#include "platform/runend.h"

// Loads block files and list files whole into memory, then hands out their blocks or lines.
// ReadBlk decodes the block at File.Pos, checks it and moves Pos to the next header; ReadFirstBlk
// starts from the beginning, leaves its block in the shared Blk and returns the record offset that
// the checksum functions need. ReadList cuts, cleans and checks a list before NextListLine walks
// it. A fault prints its message and ends the run through EndProcess, so a function that returns
// has a usable result.
T_BLK Blk;

namespace {

constexpr size_t MaxListLine = 79;
constexpr char CtrlZ = 0x1A;
constexpr size_t NameWidth = 8;
constexpr size_t ExtWidth = 4;
constexpr size_t ReadPiece = 64 * 1024;
constexpr uint64_t TopOfMemory = uint64_t{1} << 32;  // one past 0xFFFFFFFF

// The path goes through ShownText so that control bytes in it do not reach the terminal.
[[noreturn]] void NamedFault(const char* Text, std::string_view Path) {
  WriteText(Text);
  WriteText(ShownText(Path));
  EndProcess(EXIT_FILE);
}

[[noreturn]] void NoMemory() {
  WriteText("malloc Error !!! \n\r");
  EndProcess(EXIT_REGION);
}

// The header at Pos, when the file holds all of it.
bool HeaderAt(const T_BLK_FILE& File, size_t Pos, T_BLK_INFO& Info) {
  // Pos must not lie past the end, or the unsigned subtraction would wrap. ReadBlk keeps to this
  // by advancing only over data it has found to be there.
  if (File.Bytes.size() - Pos < BlkHeaderSize) {
    return false;
  }
  Info = DecodeBlkInfo(File.Bytes.data() + Pos);
  return true;
}

// Data cut short by the end of the file, or running past 0xFFFFFFFF.
bool DataCutShort(const T_BLK_FILE& File, size_t Pos, const T_BLK_INFO& Info) {
  // Call this only after HeaderAt has succeeded, since the header's length is taken off unchecked.
  const uint64_t Left = File.Bytes.size() - Pos - BlkHeaderSize;
  return Info.Size > Left || Info.Adress + uint64_t{Info.Size} > TopOfMemory;
}

[[noreturn]] void IllegalBlkSize() {
  WriteText("\n\r    illegal Blocksize !!!");
  EndProcess(EXIT_FILE);
}

// Appends what the stream holds, Want bytes at most; the count read.
template <typename T_BUFFER>
size_t ReadPieceInto(std::FILE* h, T_BUFFER& Bytes, size_t Want) {
  const size_t Had = Bytes.size();
  try {
    Bytes.resize(Had + Want);
  } catch (const std::bad_alloc&) {
    NoMemory();
  }
  const size_t Got = std::fread(Bytes.data() + Had, 1, Want, h);
  // The buffer shrinks back to what arrived, so its size stays the true count. A short count can
  // mean the end or an error; the caller has to ask ferror.
  Bytes.resize(Had + Got);
  return Got;
}

}  // namespace

std::FILE* OpenBlkFile(const std::string& Path, bool bWrite, uint64_t& Size) {
  std::FILE* hBlk = OpenRegularFile(Path.c_str(), bWrite, Size);
  if (hBlk == nullptr) {
    NamedFault("\n\r    Can't open File : ", Path);
  }
  return hBlk;
}

T_BLK_FILE ReadBlkFile(std::FILE* hBlk, const std::string& Path, uint64_t Size, uint64_t Room) {
  if (Size > Room) {
    NamedFault("\n\r    BLK-File too large : ", Path);
  }
  T_BLK_FILE File;
  File.Path = Path;
  // One byte more than the length shows a file that has grown since.
  size_t Want = static_cast<size_t>(Size) + 1;
  // A file of 100 bytes is asked for 101, gives 100 and ends the loop after one read. If it has
  // grown, the full count keeps the loop going in pieces of 64 KB, and the test inside stops it
  // soon after Room is passed.
  for (bool bMore = true; bMore; Want = ReadPiece) {
    bMore = ReadPieceInto(hBlk, File.Bytes, Want) == Want;
    if (File.Bytes.size() > Room) {
      NamedFault("\n\r    BLK-File too large : ", Path);
    }
  }
  // A failed read also comes back short and would otherwise pass for the end of the file.
  if (std::ferror(hBlk)) {
    BlkReadError();
  }
  return File;
}

T_BLK_FILE LoadBlkFile(const std::string& Path, bool bShowName, uint64_t Room) {
  uint64_t Size = 0;
  std::FILE* hBlk = OpenBlkFile(Path, false, Size);
  if (bShowName) {
    DispFileName(Path);
  }
  T_BLK_FILE File = ReadBlkFile(hBlk, Path, Size, Room);
  std::fclose(hBlk);
  return File;
}

void BlkReadError() {
  WriteText("\n\r    Can't Read BLK-File \n\r\n\r");
  EndProcess(EXIT_FILE);
}

T_BLK_INFO BlkInfoAt(const T_BLK_FILE& File, size_t Pos) {
  T_BLK_INFO Info{};
  if (!HeaderAt(File, Pos, Info) || DataCutShort(File, Pos, Info)) {
    BlkReadError();
  }
  return Info;
}

void ReadBlk(T_BLK_FILE& File, T_BLK* pBlk) {
  T_BLK_INFO Info{};
  if (!HeaderAt(File, File.Pos, Info)) {
    BlkReadError();
  }
  pBlk->Adress = Info.Adress;
  pBlk->Size = Info.Size;
  // Tested before the data's presence, so an oversized block is reported as such even in a file
  // cut short. It also keeps the copy below within pBlk->Data.
  if (pBlk->Size > MaxBlkSize) {
    IllegalBlkSize();
  }
  if (DataCutShort(File, File.Pos, Info)) {
    BlkReadError();
  }
  const uint8_t* Image = File.Bytes.data() + File.Pos;
  std::memcpy(pBlk->Data, Image + BlkHeaderSize, pBlk->Size);
  // Nothing of an earlier block may show through behind this one.
  std::memset(pBlk->Data + pBlk->Size, 0, MaxBlkSize - pBlk->Size);
  // The sum covers the header as well as the data, taken from the file's own bytes.
  pBlk->CRC = AddToSum(0, Image, BlkHeaderSize + pBlk->Size);
  File.Pos += BlkHeaderSize + pBlk->Size;
}

bool AtEnd(const T_BLK_FILE& File) { return File.Pos >= File.Bytes.size(); }

uint32_t ReadFirstBlk(T_BLK_FILE& File) {
  File.Pos = 0;
  ReadBlk(File, &Blk);
  const uint32_t Offset = InfoOffset(Blk.Adress);
  // The block must reach to where the text begins; the text itself may be empty. Pos is left at
  // the second block.
  if (Blk.Size < Offset + RecText) {
    NamedFault("\n\r    No Info Record : ", File.Path);
  }
  return Offset;
}

uint32_t CheckEveryBlk(T_BLK_FILE& File) {
  const uint32_t Offset = ReadFirstBlk(File);
  ForEachBlkInfo(File, [](const T_BLK_INFO& Info) {
    if (Info.Size > MaxBlkSize) {
      IllegalBlkSize();
    }
  });
  return Offset;
}

uint16_t StoredCRC(const T_BLK_FILE& File, uint32_t Offset) {
  if (File.Bytes.size() < CRCFileOffset(Offset) + 2) {
    BlkReadError();
  }
  return GetLE16(File.Bytes.data() + CRCFileOffset(Offset));
}

uint16_t SumFile(const T_BLK_FILE& File) { return AddToSum(0, File.Bytes.data(), File.Bytes.size()); }

// The sum over the whole file includes the two stored checksum bytes, which is why their value is
// handed to CRCLessStored too.
uint16_t FileCRC(const T_BLK_FILE& File, uint32_t Offset) {
  const uint16_t CRC = SumFile(File);
  const uint16_t Stored = StoredCRC(File, Offset);
  return CRCLessStored(CRC, Stored);
}

// Name and Ext are views into Path and live no longer than its characters. "C:\FW\BOOT.BLK" gives
// "BOOT" and ".BLK", and "a.b.c" gives "a.b" and ".c". The folder is cut off before the dot is
// looked for, so a dot in a folder's name does not count.
void SplitFileName(std::string_view Path, std::string_view& Name, std::string_view& Ext) {
  if (Path.size() >= 2 && Path[1] == ':') {
    Path.remove_prefix(2);
  }
  const size_t Slash = Path.find_last_of("/\\");
  if (Slash != std::string_view::npos) {
    Path.remove_prefix(Slash + 1);
  }
  const size_t Dot = Path.rfind('.');
  Name = Path.substr(0, Dot);
  Ext = Dot == std::string_view::npos ? std::string_view() : Path.substr(Dot);
}

std::string ShortName(std::string_view Path) {
  std::string_view Name, Ext;
  SplitFileName(Path, Name, Ext);
  return std::string(Name.substr(0, NameWidth));
}

std::string ShownText(std::string_view Text) {
  std::string Shown(Text);
  for (char& Ch : Shown) {
    // Without the unsigned type, bytes from 0x80 up could be negative and fall under 0x20; as it
    // is, UTF-8 text passes unchanged.
    const auto Byte = static_cast<unsigned char>(Ch);
    if (Byte < 0x20 || Byte == 0x7F) {
      Ch = '.';
    }
  }
  return Shown;
}

void DispFileName(std::string_view Path) {
  std::string_view Name, Ext;
  SplitFileName(Path, Name, Ext);
  const std::string ShownName = ShownText(Name.substr(0, NameWidth));
  const std::string ShownExt = ShownText(Ext.substr(0, ExtWidth));
  // Short parts are padded on the left, so "BOOT.BLK" is shown with four spaces in front and names
  // line up on the right.
  PrintF("%8s%4s ", ShownName.c_str(), ShownExt.c_str());
}

std::string InfoText(const T_BLK* pBlk, uint32_t Offset) {
  // The start is held to the block's end, so a block too short for a text gives an empty one. The
  // search stops there too, in case no 0 byte ends the text.
  const uint8_t* Text = pBlk->Data + std::min(Offset + RecText, pBlk->Size);
  const uint8_t* End = std::find(Text, pBlk->Data + pBlk->Size, 0);
  return ShownText(std::string_view(reinterpret_cast<const char*>(Text), static_cast<size_t>(End - Text)));
}

namespace {

[[noreturn]] void ListFault(const char* Text, const std::string& ConfigName) {
  WriteText(Text);
  WriteText(ConfigName);
  WriteText("\n\r");
  NoteFault(OUTCOME_LIST);
  EndProcess(EXIT_FILE);
}

// The list's bytes up to a Ctrl-Z, read once: a pipe can be a list too. A
// folder opens as a stream on some systems, but its first read fails.
std::string ReadListText(const std::string& ConfigName) {
  std::FILE* h = std::fopen(ConfigName.c_str(), "rb");
  if (h == nullptr) {
    ListFault("\n\r    No File : ", ConfigName);
  }
  std::string Text;
  size_t Searched = 0;
  bool bMore = true;
  while (bMore && Text.find(CtrlZ, Searched) == std::string::npos && Text.size() <= MaxListSize) {
    // The next search begins at the new piece, as the earlier ones held no Ctrl-Z.
    Searched = Text.size();
    bMore = ReadPieceInto(h, Text, ReadPiece) == ReadPiece;
  }
  const size_t End = Text.find(CtrlZ);
  // Asked before fclose, while the stream is still valid. A read error does not matter once a
  // Ctrl-Z is found, because nothing behind it is used; the size limit is waived in the same way.
  const bool bFailed = End == std::string::npos && std::ferror(h) != 0;
  std::fclose(h);
  if (End != std::string::npos) {
    Text.resize(End);
  } else if (bFailed) {
    ListFault("\n\r    No File : ", ConfigName);
  } else if (Text.size() > MaxListSize) {
    ListFault("\n\r    List File over 16 MB : ", ConfigName);
  }
  return Text;
}

// A path cut at a 0 byte would name some other file.
void CheckListText(const std::string& Text) {
  const size_t Nul = Text.find('\0');
  if (Nul == std::string::npos) {
    return;
  }
  const size_t Start = Text.rfind('\n', Nul) + 1;  // 0 on the first line
  const auto LineNo = std::count(Text.begin(), Text.begin() + static_cast<long>(Start), '\n') + 1;
  const std::string_view Line = std::string_view(Text).substr(Start, Text.find('\n', Nul) - Start);
  WriteText("\n\r    NUL Byte in List Line ");
  PrintF("%ld : ", static_cast<long>(LineNo));
  WriteText(ShownText(Line.substr(0, MaxListLine)));
  EndProcess(EXIT_FILE);
}

}  // namespace

T_LIST_FILE ReadList(const std::string& ConfigName) {
  T_LIST_FILE List;
  List.Name = ConfigName;
  List.Text = ReadListText(ConfigName);
  // Every carriage return goes, not just those before a line feed, and before the split, so none
  // counts towards the 79 characters of a piece.
  List.Text.erase(std::remove(List.Text.begin(), List.Text.end(), '\r'), List.Text.end());
  CheckListText(List.Text);
  return List;
}

// A line is taken in pieces of 79 characters, as a DOS program reading it
// into an 80-byte buffer would; a line of exactly 79 is followed by an empty
// piece.
bool NextListLine(const T_LIST_FILE& List, size_t& Pos, std::string& ConfigLine) {
  const std::string& Text = List.Text;
  while (Pos < Text.size()) {
    const size_t Window = std::min(Text.size() - Pos, MaxListLine);
    const void* pEnd = std::memchr(Text.data() + Pos, '\n', Window);
    const size_t Length =
        pEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(pEnd) - (Text.data() + Pos)) : Window;
    ConfigLine.assign(Text, Pos, Length);
    // A line feed is stepped over only when it was found in the window; otherwise the next call
    // carries on within the same line.
    Pos += pEnd != nullptr ? Length + 1 : Length;
    // Empty pieces do not end the walk: the loop goes on to the next line, so false means the list
    // is used up.
    if (Length > 0) {
      return true;
    }
  }
  return false;
}
