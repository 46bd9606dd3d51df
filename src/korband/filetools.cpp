// SPDX-License-Identifier: MIT
#include "korband/filetools.h"

#include <cstdint>
#include <cstdio>

#include "korband/blockfile.h"
#include "korband/options.h"
#include "korband/regionmap.h"
#include "platform/console.h"
#include "platform/runend.h"

namespace {

void DispVerLine(const std::string& ConfigLine) {
  T_BLK_FILE File = LoadBlkFile(ConfigLine, true);
  const uint32_t Offset = ReadFirstBlk(File);
  PrintF("%02X.%02X %04Xh %06lXh ", Blk.Data[Offset + RecVersion], Blk.Data[Offset + RecVersion + 1],
         GetLE16(&Blk.Data[Offset + RecCRC]), static_cast<unsigned long>(Blk.Adress));
  WriteText(InfoText(&Blk, Offset));
  WriteText("\n\r");
}

[[noreturn]] void BlkWriteError() {
  WriteText("\n\r    Can't Write BLK-File \n\r\n\r");
  EndProcess(EXIT_FILE);
}

void WriteCRC(std::FILE* hBLKFile, uint32_t Offset, uint16_t CRC) {
  const uint8_t Bytes[2] = {static_cast<uint8_t>(CRC), static_cast<uint8_t>(CRC >> 8)};
  if (std::fseek(hBLKFile, static_cast<long>(CRCFileOffset(Offset)), SEEK_SET) != 0 ||
      std::fwrite(Bytes, 1, sizeof Bytes, hBLKFile) != sizeof Bytes || std::fflush(hBLKFile) != 0) {
    BlkWriteError();
  }
}

// Every check comes before the one write, so a refused file is left as it
// was; a file whose checksum is right already is not written at all, so
// that nothing that depends on it sees it changed.
void SetCRCLine(const std::string& ConfigLine) {
  uint64_t Size = 0;
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, true, Size);
  DispFileName(ConfigLine);
  T_BLK_FILE File = ReadBlkFile(hBLKFile, ConfigLine, Size, MaxHeldBytes);
  CreateBlkList(File);
  const uint32_t Offset = CheckEveryBlk(File);
  const uint16_t CRC = FileCRC(File, Offset);
  if (CRC != StoredCRC(File, Offset)) {
    WriteCRC(hBLKFile, Offset, CRC);
  }
  PrintF("-> set CheckSum to : 0x%04X\n\r", CRC);
  std::fclose(hBLKFile);
}

void DispRegLine(const std::string& ConfigLine) { CreateBlkList(LoadBlkFile(ConfigLine, false)); }

void DispVerTable(const T_LIST_FILE& List) {
  WriteHeading("Display Version & CheckSum");
  WriteText("FILE         VER   CRC   ADR     TEXT\n\r");
  ForEachListLine(List, DispVerLine);
  WriteText("\n\r");
}

}  // namespace

void DispVer(const std::string& ConfigName) { DispVerTable(ReadList(ConfigName)); }

// The table is shown from the list as read for stamping: a list from a pipe
// cannot be read a second time.
void SetCRC(const std::string& ConfigName) {
  const T_LIST_FILE List = ReadList(ConfigName);
  WriteHeading("Set CheckSum");
  ForEachListLine(List, SetCRCLine);
  ClearConsole();
  DispVerTable(List);
}

void DispReg(const std::string& ConfigName) {
  const T_LIST_FILE List = ReadList(ConfigName);
  WriteHeading("Display Regions");
  ForEachListLine(List, DispRegLine);
  DispList();
}
