// SPDX-License-Identifier: MIT
// The readers of kavblk's inputs. Each enters the bytes of input Input of
// the image (its lines from Source, or its whole Content) into the image;
// false with the first fault ("PLACE: what is wrong") in Fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"
#include "source.h"

// Intel HEX: data, end-of-file, extended segment and linear address records;
// start addresses are read and left aside.
bool ReadIHex(T_SOURCE& Source, uint32_t Input, T_IMAGE& Image, std::string& Fault);

// Motorola S-records: S1/S2/S3 data; the S5/S6 count checked; S0 and
// S7/S8/S9 read and left aside.
bool ReadSRec(T_SOURCE& Source, uint32_t Input, T_IMAGE& Image, std::string& Fault);

// ELF, 32- or 64-bit, either byte order: the file bytes of every loadable
// segment at its physical address.
bool ReadElf(std::span<const uint8_t> Content, uint32_t Input, T_IMAGE& Image, std::string& Fault);

// A raw binary: the whole content at Base.
bool ReadBinary(std::span<const uint8_t> Content, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault);

// A block file: the data of every block at its address.
bool ReadBlkInput(std::span<const uint8_t> Content, uint32_t Input, T_IMAGE& Image, std::string& Fault);
