// The option text: the program's arguments joined by single spaces.
#pragma once

#include <cstdint>

extern const char* OptionText;
extern int32_t OptionTextLength;

// The number after the last "startat(" in the text, in milliseconds; 0 when
// there is none.
int32_t ScanStartOffset(const char* text, int32_t length);

// True when the text holds "window": the demo then starts in a 640 by 480
// window instead of full screen.
bool ScanWindowOption(const char* text, int32_t length);
