// kavblk's inputs: read whole, their format recognised, and entered into
// the image by the reader of that format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image.h"

// Inputs larger than this are refused: a device's image is far smaller, and
// a file that never ends (a device such as /dev/zero) must not fill memory.
constexpr uint64_t MaxInputSize = uint64_t{256} << 20;

// Reads the whole file; false with the fault "PATH: reason".
bool ReadWholeFile(const std::string& Path, std::vector<uint8_t>& Content, std::string& Fault);

// ELF by its magic number, Intel HEX by a first ':', S-records by a first
// 'S' and digit (blanks before them skipped); Binary when none of these.
T_FORMAT RecogniseFormat(std::span<const uint8_t> Content);

// Enters the content of input Input (read as that input's format; a raw
// binary at Base) into the image. An input without a data byte is a fault.
bool ReadInput(std::span<const uint8_t> Content, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault);
