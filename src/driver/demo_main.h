// Start-up, loading, the frame loop and shutdown.
#pragma once

#include <cstdint>

#include "assets/image_slots.h"

[[noreturn]] void DemoMain();
// Opens the display, reads the data set and starts the music, the clock
// aligned to it: OpenDemo, LoadDemoData, StartDemoMusic.
void StartDemo();
// Opens the display and clears the image slots.
void OpenDemo();
// Starts the clock and the soundtrack, the clock aligned to the music.
void StartDemoMusic();
// One turn of the frame loop: false, with nothing drawn, once Esc is
// pressed; while the window is hidden it draws nothing and waits for the
// window a while. The native program loops on it; a browser calls it once a
// refresh.
bool RunDemoFrame();
// Gives back what the run holds, display before sound, and ends the process.
[[noreturn]] void EndDemo();
// Reads the figure data and the pictures from the working directory.
void LoadDemoData();
// The same in steps of a file or so each, in order, for a caller that must
// not hold its thread for long at a time (a page, which has to keep drawing
// and answering).
// The steps: the figure, each background with its frame, each sprite.
constexpr int32_t DemoDataSteps = 1 + BackgroundSlotCount + SpriteSlotCount;
void LoadDemoDataStep(int32_t step);
// LoadDemoData in `folder`, for the programs and tests that don't run in
// their data: back in the working directory afterwards, also when loading
// throws. False, with errno saying why, when the folder can't be entered.
bool LoadDemoDataFrom(const char* folder);
