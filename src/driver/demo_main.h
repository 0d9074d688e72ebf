// Start-up, loading, the frame loop and shutdown.
#pragma once

[[noreturn]] void DemoMain();
void StartDemo();
// Reads the figure data and the pictures from the working directory.
void LoadDemoData();
// LoadDemoData in `folder`, for the programs and tests that don't run in
// their data: back in the working directory afterwards, also when loading
// throws. False, with errno saying why, when the folder can't be entered.
bool LoadDemoDataFrom(const char* folder);
