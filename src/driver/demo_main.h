// Start-up, loading, the frame loop and shutdown.
#pragma once

[[noreturn]] void DemoMain();
void StartDemo();
// Reads the figure data and the pictures from the working directory.
void LoadDemoData();
[[noreturn]] void EndDemo();
