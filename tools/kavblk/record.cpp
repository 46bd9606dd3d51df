// SPDX-License-Identifier: MIT
#include "record.h"

#include <algorithm>
#include <cstring>

#include "image.h"
#include "korband/blockformat.h"

namespace {

// The room for the text: the existing text, its terminator and the zero
// bytes after it, within the first block's data.
size_t TextRoom(const uint8_t* Data, uint32_t Size, uint32_t Offset) {
  const uint8_t* pText = Data + Offset + RecText;
  const uint8_t* pEnd = Data + Size;
  const uint8_t* pRoom = std::find(pText, pEnd, 0);
  // The run may reach the end of the data. "AB", three zero bytes and then another byte give a
  // room of 5.
  while (pRoom < pEnd && *pRoom == 0) {
    ++pRoom;
  }
  return static_cast<size_t>(pRoom - pText);
}

bool WriteText(uint8_t* Data, uint32_t Size, uint32_t Offset, const std::string& Text, std::string& Fault) {
  const size_t Room = TextRoom(Data, Size, Offset);
  if (Text.size() + 1 > Room) {
    Fault = "--text: \"" + Text + "\" needs " + std::to_string(Text.size() + 1) +
            " bytes with its terminator; the image has room for " + std::to_string(Room) +
            " (its text, the terminator and the zero bytes after it)";
    return false;
  }
  uint8_t* pText = Data + Offset + RecText;
  std::memcpy(pText, Text.data(), Text.size());
  // Clears what a longer old text would leave behind. Room exceeds the text's size here, so at
  // least one zero remains as the terminator.
  std::fill(pText + Text.size(), pText + Room, 0);
  return true;
}

}  // namespace

bool FinishRecord(std::vector<uint8_t>& File, const T_RECORD_EDIT& Edit, const std::string& Where,
                  const std::string& Path, std::string& Fault) {
  const T_BLK_INFO First = DecodeBlkInfo(File.data());
  const uint32_t Offset = InfoOffset(First.Adress);
  // Must pass before the record is touched: in a block too short for it, the writes below would
  // land outside the block's data.
  if (!HasInfoRecord(First)) {
    Fault = Where + ": No Info Record : " + Path + " (its first block, at " + Hex32(First.Adress) + ", has " +
            std::to_string(First.Size) + " data bytes; the record needs " + std::to_string(Offset + RecText) + ")";
    return false;
  }
  uint8_t* pData = File.data() + BlkHeaderSize;
  // The text goes first as the only edit that can fail, so a refusal leaves File unchanged.
  if (Edit.bText && !WriteText(pData, First.Size, Offset, Edit.Text, Fault)) {
    return false;
  }
  if (Edit.bVersion) {
    pData[Offset + RecVersion] = Edit.Version[0];
    pData[Offset + RecVersion + 1] = Edit.Version[1];
  }
  // Stamped after both edits, so that the checksum is taken from the finished bytes.
  StampCRC(File);
  return true;
}
