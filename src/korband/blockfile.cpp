#include "korband/blockfile.h"

#include <cstring>

#include "korband/lifecycle.h"
#include "korband/runstate.h"
#include "platform/console.h"

T_BLK Blk;

namespace {

constexpr size_t MaxListLine = 79;
constexpr int CtrlZ = 0x1A;
constexpr size_t NameWidth = 8;
constexpr size_t ExtWidth = 4;

bool ReadExactly(std::FILE* hBlk, void* Buffer, size_t Count) {
  return std::fread(Buffer, 1, Count, hBlk) == Count;
}

}  // namespace

uint32_t InfoOffset(uint32_t Adress) { return Adress == 0x00000000 || Adress == 0x00800000 ? 4 : 0; }

T_BLK_INFO DecodeBlkInfo(const uint8_t* Header) { return {GetLE32(Header), GetLE32(Header + 4)}; }

void EncodeBlkHeader(const T_BLK* pBlk, uint8_t* Header) {
  for (int i = 0; i < 4; ++i) {
    Header[i] = static_cast<uint8_t>(pBlk->Adress >> (8 * i));
    Header[4 + i] = static_cast<uint8_t>(pBlk->Size >> (8 * i));
  }
}

std::FILE* OpenBlkFile(const std::string& Path, bool bWrite) {
  std::FILE* hBlk = std::fopen(Path.c_str(), bWrite ? "r+b" : "rb");
  if (hBlk == nullptr) {
    WriteText("\n\r    Can't open File : ");
    WriteText(Path);
    EndProcess(EXIT_FILE);
  }
  return hBlk;
}

void BlkReadError(std::FILE* hBlk) {
  WriteText("\n\r    Can't Read BLK-File \n\r\n\r");
  std::fclose(hBlk);
  EndProcess(EXIT_FILE);
}

void ReadBlk(std::FILE* hBlk, T_BLK* pBlk) {
  uint8_t Header[BlkHeaderSize];
  if (!ReadExactly(hBlk, Header, sizeof Header)) {
    BlkReadError(hBlk);
  }
  const T_BLK_INFO Info = DecodeBlkInfo(Header);
  pBlk->Adress = Info.Adress;
  pBlk->Size = Info.Size;
  if (pBlk->Size > MaxBlkSize) {
    WriteText("\n\r    illegal Blocksize !!!");
    std::fclose(hBlk);
    EndProcess(EXIT_FILE);
  }
  if (!ReadExactly(hBlk, pBlk->Data, pBlk->Size)) {
    BlkReadError(hBlk);
  }
  // Nothing of an earlier block may show through behind this one.
  std::memset(pBlk->Data + pBlk->Size, 0, MaxBlkSize - pBlk->Size);
  pBlk->CRC = AddToSum(AddToSum(0, Header, sizeof Header), pBlk->Data, pBlk->Size);
}

uint16_t AddToSum(uint16_t Sum, const uint8_t* Bytes, size_t Count) {
  uint32_t Wide = Sum;
  for (size_t i = 0; i < Count; ++i) {
    Wide += Bytes[i];
  }
  return static_cast<uint16_t>(Wide);
}

uint64_t FileLength(std::FILE* hBlk) {
  if (std::fseek(hBlk, 0, SEEK_END) != 0) {
    BlkReadError(hBlk);
  }
  const long Length = std::ftell(hBlk);
  if (Length < 0) {
    BlkReadError(hBlk);
  }
  return static_cast<uint64_t>(Length);
}

void SeekBlk(std::FILE* hBlk, uint64_t Position) {
  if (std::fseek(hBlk, static_cast<long>(Position), SEEK_SET) != 0) {
    BlkReadError(hBlk);
  }
}

uint16_t StoredCRC(std::FILE* hBlk, uint32_t Offset) {
  uint8_t Stored[2];
  SeekBlk(hBlk, CRCFileOffset(Offset));
  if (!ReadExactly(hBlk, Stored, sizeof Stored)) {
    BlkReadError(hBlk);
  }
  return GetLE16(Stored);
}

uint16_t SumFile(std::FILE* hBlk) {
  SeekBlk(hBlk, 0);
  uint16_t CRC = 0;
  for (;;) {
    const size_t ReadedByte = std::fread(Blk.Data, 1, sizeof Blk.Data, hBlk);
    CRC = AddToSum(CRC, Blk.Data, ReadedByte);
    if (ReadedByte < sizeof Blk.Data) {
      break;
    }
  }
  if (std::ferror(hBlk)) {
    BlkReadError(hBlk);
  }
  return CRC;
}

uint16_t FileCRC(std::FILE* hBlk, uint32_t Offset) {
  const uint16_t CRC = SumFile(hBlk);
  const uint16_t Stored = StoredCRC(hBlk, Offset);
  return static_cast<uint16_t>(CRC - (Stored & 0xFF) - (Stored >> 8));
}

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

void DispFileName(std::string_view Path) {
  std::string_view Name, Ext;
  SplitFileName(Path, Name, Ext);
  Name = Name.substr(0, NameWidth);
  Ext = Ext.substr(0, ExtWidth);
  PrintF("%8.*s%4.*s ", static_cast<int>(Name.size()), Name.data(), static_cast<int>(Ext.size()), Ext.data());
}

std::string InfoText(const T_BLK* pBlk, uint32_t Offset) {
  std::string Text;
  for (uint32_t i = Offset + RecText; i < pBlk->Size && pBlk->Data[i] != 0; ++i) {
    const uint8_t Ch = pBlk->Data[i];
    // A file's text must not steer the terminal.
    Text += Ch < 0x20 || Ch == 0x7F ? '.' : static_cast<char>(Ch);
  }
  return Text;
}

namespace {

[[noreturn]] void NoListFile(const std::string& ConfigName) {
  WriteText("\n\r    No File : ");
  WriteText(ConfigName);
  WriteText("\n\r");
  NoteFault(OUTCOME_LIST);
  EndProcess(EXIT_FILE);
}

// A folder opens as a stream on some systems, but its first read fails.
bool Readable(std::FILE* h) {
  const int Ch = std::getc(h);
  if (Ch == EOF) {
    return std::ferror(h) == 0;
  }
  std::ungetc(Ch, h);
  return true;
}

}  // namespace

// A list that cannot be read is no list: taken as empty, it would have the
// download erase the device and load nothing.
T_LIST_FILE OpenList(const std::string& ConfigName) {
  T_LIST_FILE List;
  List.Name = ConfigName;
  List.h = std::fopen(ConfigName.c_str(), "rb");
  if (List.h != nullptr && !Readable(List.h)) {
    std::fclose(List.h);
    List.h = nullptr;
  }
  if (List.h == nullptr) {
    NoListFile(ConfigName);
  }
  return List;
}

bool ReadListLine(T_LIST_FILE& List, std::string& ConfigLine) {
  ConfigLine.clear();
  while (!List.bEnd && ConfigLine.size() < MaxListLine) {
    const int Ch = std::getc(List.h);
    if (Ch == EOF && std::ferror(List.h)) {
      NoListFile(List.Name);
    }
    if (Ch == EOF || Ch == CtrlZ) {
      List.bEnd = true;
    } else if (Ch == '\n') {
      return true;
    } else if (Ch != '\r') {
      ConfigLine += static_cast<char>(Ch);
    }
  }
  return !ConfigLine.empty() || !List.bEnd;
}

void RewindList(T_LIST_FILE& List) {
  std::clearerr(List.h);
  std::rewind(List.h);
  List.bEnd = false;
}

void CloseList(T_LIST_FILE& List) {
  std::fclose(List.h);
  List.h = nullptr;
}
