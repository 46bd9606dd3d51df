#include "korband/filetools.h"

#include <cstdint>
#include <cstdio>

#include "korband/blockfile.h"
#include "korband/frontend.h"
#include "korband/lifecycle.h"
#include "korband/regionmap.h"
#include "platform/console.h"

namespace {

void DispVerLine(const std::string& ConfigLine) {
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, false);
  DispFileName(ConfigLine);
  ReadBlk(hBLKFile, &Blk);
  const uint32_t Offset = InfoOffset(Blk.Adress);
  PrintF("%02X.%02X %04Xh %06lXh ", Blk.Data[Offset + RecVersion], Blk.Data[Offset + RecVersion + 1],
         GetLE16(&Blk.Data[Offset + RecCRC]), static_cast<unsigned long>(Blk.Adress));
  WriteText(InfoText(&Blk, Offset));
  WriteText("\n\r");
  std::fclose(hBLKFile);
}

[[noreturn]] void NoInfoRecord(std::FILE* hBLKFile, const std::string& ConfigLine) {
  WriteText("\n\r    No Info Record : ");
  WriteText(ConfigLine);
  std::fclose(hBLKFile);
  EndProcess(EXIT_FILE);
}

[[noreturn]] void BlkWriteError(std::FILE* hBLKFile) {
  WriteText("\n\r    Can't Write BLK-File \n\r\n\r");
  std::fclose(hBLKFile);
  EndProcess(EXIT_FILE);
}

void WriteCRC(std::FILE* hBLKFile, uint32_t Offset, uint16_t CRC) {
  const uint8_t Bytes[2] = {static_cast<uint8_t>(CRC), static_cast<uint8_t>(CRC >> 8)};
  SeekBlk(hBLKFile, CRCFileOffset(Offset));
  if (std::fwrite(Bytes, 1, sizeof Bytes, hBLKFile) != sizeof Bytes || std::fflush(hBLKFile) != 0) {
    BlkWriteError(hBLKFile);
  }
}

// Every check comes before the one write, so a refused file is left as it was.
void SetCRCLine(const std::string& ConfigLine) {
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, true);
  DispFileName(ConfigLine);
  uint8_t Header[BlkHeaderSize];
  if (std::fread(Header, 1, sizeof Header, hBLKFile) != sizeof Header) {
    BlkReadError(hBLKFile);
  }
  const T_BLK_INFO First = DecodeBlkInfo(Header);
  const uint32_t Offset = InfoOffset(First.Adress);
  if (First.Size < Offset + RecText) {
    NoInfoRecord(hBLKFile, ConfigLine);
  }
  CreateBlkList(hBLKFile, ConfigLine);
  const uint16_t CRC = FileCRC(hBLKFile, Offset);
  WriteCRC(hBLKFile, Offset, CRC);
  PrintF("-> set CheckSum to : 0x%04X\n\r", CRC);
  std::fclose(hBLKFile);
}

void DispRegLine(const std::string& ConfigLine) {
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, false);
  CreateBlkList(hBLKFile, ConfigLine);
  std::fclose(hBLKFile);
}

}  // namespace

void DispVer(const std::string& ConfigName) {
  T_LIST_FILE ConfigFile = OpenList(ConfigName);
  WriteHeading("Display Version & CheckSum");
  WriteText("FILE         VER   CRC   ADR     TEXT\n\r");
  ForEachListLine(ConfigFile, DispVerLine);
  WriteText("\n\r");
  CloseList(ConfigFile);
}

void SetCRC(const std::string& ConfigName) {
  T_LIST_FILE ConfigFile = OpenList(ConfigName);
  WriteHeading("Set CheckSum");
  ForEachListLine(ConfigFile, SetCRCLine);
  ClearConsole();
  DispVer(ConfigName);
  CloseList(ConfigFile);
}

void DispReg(const std::string& ConfigName) {
  T_LIST_FILE ConfigFile = OpenList(ConfigName);
  WriteHeading("Display Regions");
  ForEachListLine(ConfigFile, DispRegLine);
  DispList();
  CloseList(ConfigFile);
}
