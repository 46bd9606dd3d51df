// SPDX-License-Identifier: MIT
#include "korband/download.h"

#include <algorithm>
#include <vector>

#include "korband/blockfile.h"
#include "korband/link.h"
#include "korband/regionmap.h"
#include "korband/runstate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runend.h"

namespace {

constexpr uint8_t Contact = 0x44;
constexpr uint8_t SpeedRequest = 0x46;
constexpr uint8_t Erase = 0x45;
constexpr uint8_t EndOfDownload = 0x1B;

constexpr unsigned SettleMs = 100;
constexpr unsigned SpeedChangeMs = 4000;
constexpr unsigned ClosingMs = 2000;

constexpr uint32_t WholeFile = 10000;  // hundredths of a percent

// Each file as its checking pass accepted it: the sending pass sends these
// bytes, whatever happens to the files meanwhile.
using T_FILE_SET = std::vector<T_BLK_FILE>;

void CheckCRC(const T_BLK_FILE& File, uint32_t Offset) {
  if (FileCRC(File, Offset) != StoredCRC(File, Offset)) {
    WriteText("Bad CheckSum !!!\n\r");
    NoteFault(OUTCOME_CHECKSUM);
    EndProcess(EXIT_FILE);
  }
}

T_BLK_FILE CheckFile(const std::string& ConfigLine, uint64_t Room) {
  T_BLK_FILE File = LoadBlkFile(ConfigLine, true, Room);
  CreateBlkList(File);
  const uint32_t Offset = CheckEveryBlk(File);
  CheckCRC(File, Offset);
  ReadFirstBlk(File);
  PrintF("V%02X.%02X 0x%04X ", Blk.Data[Offset + RecVersion], Blk.Data[Offset + RecVersion + 1],
         GetLE16(&Blk.Data[Offset + RecCRC]));
  WriteText(InfoText(&Blk, Offset));
  WriteText("\n\r");
  NoteFileChecked(ConfigLine, Blk, Offset, File.Bytes.size());
  return File;
}

// A list that names no file would have the device erased and nothing loaded.
T_FILE_SET CheckFileSet(const T_LIST_FILE& List) {
  T_FILE_SET FileSet;
  uint64_t Held = 0;
  ForEachListLine(List, [&](const std::string& ConfigLine) {
    FileSet.push_back(CheckFile(ConfigLine, Held < MaxHeldBytes ? MaxHeldBytes - Held : 0));
    Held += sizeof(T_BLK_FILE) + ConfigLine.size() + FileSet.back().Bytes.size();
  });
  if (FileSet.empty()) {
    WriteText("\n\r    No BLK-File listed in : ");
    WriteText(List.Name);
    WriteText("\n\r");
    NoteFault(OUTCOME_LIST);
    EndProcess(EXIT_FILE);
  }
  return FileSet;
}

void MakeContact(int16_t Port) {
  NoteStage(STAGE_CONTACT);
  InitPort(Port);
  DrainPort(Port);
  WriteByte(Port, Contact);
  WaitForACK(Port);
}

// A device that does not answer with ACK keeps the base speed.
void AskHighSpeed(int16_t Port) {
  NoteStage(STAGE_SPEED);
  WriteByte(Port, SpeedRequest);
  if (WaitForChar(Port, SpeedTimeOut) != ACK) {
    return;
  }
  SetHighSpeed(Port);
  Pause(SettleMs);
  WriteText("Switch to 38400 ...");
  WriteText("\n\r");
  DrainPort(Port);
  Pause(SpeedChangeMs);
}

void EraseFlash(int16_t Port) {
  NoteStage(STAGE_ERASE);
  WriteText("Erasing Flash ");
  WriteByte(Port, Erase);
  WaitForACK(Port);
  WriteText(" OK !!!\n\r");
}

// The step of the percentage for each block: a file is taken to be made of
// blocks of its first block's size.
uint32_t StepSize(uint32_t FirstSize, uint32_t FileLengthIntel) {
  const uint32_t Image = FirstSize + BlkHeaderSize;
  return Image >= FileLengthIntel ? WholeFile : Image * 100 * 100 / FileLengthIntel;
}

void LoadFile(int16_t Port, T_BLK_FILE& File) {
  WriteText("Loading : ");
  PrintF("%12s ", ShownText(File.Path).c_str());
  WriteText("Status : ");
  const int X = CursorColumn();
  const int Y = CursorRow();
  WriteText("  0%");
  NoteLoadFile(File.Path);
  ReadFirstBlk(File);
  const uint32_t DlInc = StepSize(Blk.Size, static_cast<uint32_t>(File.Bytes.size()));
  uint32_t DlProzent = 0;
  unsigned Shown = 0;
  File.Pos = 0;
  while (!AtEnd(File)) {
    ReadBlk(File, &Blk);
    DlProzent = std::min(DlProzent + DlInc, WholeFile);
    // Redrawn only when the figure changes: a large file has thousands of
    // blocks, and a terminal write before every one slows the exchange.
    if (DlProzent / 100 != Shown) {
      Shown = DlProzent / 100;
      MoveCursor(X, Y);
      PrintF("%3u%%", Shown);
    }
    NoteBlock(Blk);
    SendBlk(Port, &Blk);
  }
  MoveCursor(X, Y);
  WriteText("OK !!!\n\r");
}

}  // namespace

void Download(int16_t Port, const std::string& ConfigName, bool bHighSpeed) {
  NoteStage(STAGE_CHECK);
  const T_LIST_FILE List = ReadList(ConfigName);
  WriteHeading("Download to KAV2");
  T_FILE_SET FileSet = CheckFileSet(List);
  WriteText("\n\r");
  MakeContact(Port);
  if (bHighSpeed) {
    AskHighSpeed(Port);
  }
  EraseFlash(Port);
  NoteStage(STAGE_LOAD);
  for (T_BLK_FILE& File : FileSet) {
    LoadFile(Port, File);
  }
  WriteText("\n\rAll OK !!!\n\r\n\r");
  ShowTransferRate();
  NoteStage(STAGE_CLOSE);
  WriteByte(Port, EndOfDownload);
  Pause(ClosingMs);
}
