// Finding the data set: the folder the user names, else the working
// directory when it holds one, else the folder installed beside the program.
#pragma once

#include <string>

// The folder to read the data set from: `given` when it is not null, else
// the working directory (".") when it holds images/, else the installed
// folder, ../share/pliv from the running program's own folder, when that
// does, so that an installation moved to another prefix still finds its
// data. Empty, with `problem` saying where it looked, when the folder given
// or every folder searched lacks images/.
std::string ChooseDataFolder(const char* given, std::string* problem);

// For the demo, before anything is started: takes "--data DIR" (or
// "--data=DIR") out of the arguments, chooses the data folder and makes it
// the working directory. Without a data set it ends the program with one
// line and status 1; a --data without a folder ends it with status 2.
// Returns the count of the arguments left, which close up in `argv`.
int EnterDataFolder(int argc, char** argv);
