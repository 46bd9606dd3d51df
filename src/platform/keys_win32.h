// SPDX-License-Identifier: MIT
// The keyboard's state as the console and a serial wait see it (Windows;
// console_win32.cpp).
#pragma once

#include <windows.h>

// What the keyboard offers: a console input to wait on, keys at once (a
// pipe holding bytes or closed, a file: a read then returns a byte or the
// end), or nothing yet (an empty pipe, to be looked at again later); None
// when keys are not wanted.
enum class T_KEYS { None, Console, Ready, Pipe };

T_KEYS KeysState(HANDLE hIn);
