// Reading the fake platform's call log: searches by call name, and the
// sequences that give back what the demo opened.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// The calls from the first one that starts with `prefix` to the end.
std::vector<std::string> CallsFrom(const std::string& prefix);
// How many calls start with `prefix`.
int CountCalls(const std::string& prefix);
// The last `count` calls, or the whole log when it is shorter.
std::vector<std::string> LastCalls(size_t count);
// The parts, one after the other.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts);

// The soundtrack's stream and the sound library closed, as the demo ends.
extern const std::vector<std::string> SoundCloseCalls;
// The display given back, whatever set-up obtained of it.
extern const std::vector<std::string> DisplayCloseCalls;
