// An environment variable set for a test's scope and put back as it was, so
// that no test leaves its settings to the tests after it.
#pragma once

#include <string>

// Sets `name` to `value`, or unsets it when `value` is null, until the end of
// the scope.
struct ScopedVariable {
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    std::string name;
    bool wasSet;
    std::string previous;
};
