#include "korband/download.h"

#include <algorithm>
#include <cstdio>

#include "korband/blockfile.h"
#include "korband/frontend.h"
#include "korband/lifecycle.h"
#include "korband/link.h"
#include "korband/regionmap.h"
#include "korband/runstate.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr uint8_t Contact = 0x44;
constexpr uint8_t SpeedRequest = 0x46;
constexpr uint8_t Erase = 0x45;
constexpr uint8_t EndOfDownload = 0x1B;

constexpr unsigned SettleMs = 100;
constexpr unsigned SpeedChangeMs = 4000;
constexpr unsigned ClosingMs = 2000;

constexpr uint32_t WholeFile = 10000;  // hundredths of a percent

bool AtEnd(std::FILE* hBLKFile) {
  const int Ch = std::getc(hBLKFile);
  if (Ch == EOF) {
    if (std::ferror(hBLKFile)) {
      BlkReadError(hBLKFile);
    }
    return true;
  }
  std::ungetc(Ch, hBLKFile);
  return false;
}

// Every block read whole, so that no size or length fault is left to show
// only after the device has been erased.
// Returns the information record's place, found from the first block.
uint32_t ReadEveryBlk(std::FILE* hBLKFile) {
  SeekBlk(hBLKFile, 0);
  ReadBlk(hBLKFile, &Blk);
  const uint32_t Offset = InfoOffset(Blk.Adress);
  while (!AtEnd(hBLKFile)) {
    ReadBlk(hBLKFile, &Blk);
  }
  return Offset;
}

void CheckCRC(std::FILE* hBLKFile, uint32_t Offset) {
  if (FileCRC(hBLKFile, Offset) != StoredCRC(hBLKFile, Offset)) {
    WriteText("Bad CheckSum !!!\n\r");
    NoteFault(OUTCOME_CHECKSUM);
    std::fclose(hBLKFile);
    EndProcess(EXIT_FILE);
  }
}

void CheckFile(const std::string& ConfigLine) {
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, false);
  DispFileName(ConfigLine);
  CreateBlkList(hBLKFile, ConfigLine);
  const uint32_t Offset = ReadEveryBlk(hBLKFile);
  CheckCRC(hBLKFile, Offset);
  SeekBlk(hBLKFile, 0);
  ReadBlk(hBLKFile, &Blk);
  PrintF("V%02X.%02X 0x%04X ", Blk.Data[Offset + RecVersion], Blk.Data[Offset + RecVersion + 1],
         GetLE16(&Blk.Data[Offset + RecCRC]));
  WriteText(InfoText(&Blk, Offset));
  WriteText("\n\r");
  NoteFileChecked(ConfigLine, Blk, Offset, FileLength(hBLKFile));
  std::fclose(hBLKFile);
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

void LoadFile(int16_t Port, const std::string& ConfigLine) {
  WriteText("Loading : ");
  PrintF("%12s ", ConfigLine.c_str());
  WriteText("Status : ");
  const int X = CursorColumn();
  const int Y = CursorRow();
  WriteText("  0%");
  NoteLoadFile(ConfigLine);
  std::FILE* hBLKFile = OpenBlkFile(ConfigLine, false);
  const uint32_t FileLengthIntel = static_cast<uint32_t>(FileLength(hBLKFile));
  SeekBlk(hBLKFile, 0);
  ReadBlk(hBLKFile, &Blk);
  const uint32_t DlInc = StepSize(Blk.Size, FileLengthIntel);
  uint32_t DlProzent = 0;
  unsigned Shown = 0;
  SeekBlk(hBLKFile, 0);
  while (!AtEnd(hBLKFile)) {
    ReadBlk(hBLKFile, &Blk);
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
  std::fclose(hBLKFile);
  MoveCursor(X, Y);
  WriteText("OK !!!\n\r");
}

}  // namespace

void Download(int16_t Port, const std::string& ConfigName) {
  NoteStage(STAGE_CHECK);
  T_LIST_FILE ConfigFile = OpenList(ConfigName);
  WriteHeading("Download to KAV2");
  ForEachListLine(ConfigFile, CheckFile);
  WriteText("\n\r");
  MakeContact(Port);
  if (ForceHighSpeed) {
    AskHighSpeed(Port);
  }
  EraseFlash(Port);
  RewindList(ConfigFile);
  NoteStage(STAGE_LOAD);
  ForEachListLine(ConfigFile, [Port](const std::string& ConfigLine) { LoadFile(Port, ConfigLine); });
  WriteText("\n\rAll OK !!!\n\r\n\r");
  ShowTransferRate();
  NoteStage(STAGE_CLOSE);
  WriteByte(Port, EndOfDownload);
  Pause(ClosingMs);
  CloseList(ConfigFile);
}
