// SPDX-License-Identifier: MIT
// kavblk's inputs: their format recognised, and their bytes entered into the
// image by the reader of that format.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"
#include "source.h"

// ELF by its magic number, Intel HEX by a first ':', S-records by a first
// 'S' and digit (blanks before them skipped); Binary when none of these.
T_FORMAT RecogniseFormat(std::span<const uint8_t> Head);

// Enters input Input (read from Source as that input's format; a raw binary
// at Base) into the image. An input without a data byte is a fault.
bool ReadInput(T_SOURCE& Source, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault);
