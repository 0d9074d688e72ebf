// Reading the fake platform's call log.
#include "support/call_log.h"

#include <algorithm>

#include "support/fake_platform.h"

namespace {

// Answers questions about the shared call log by comparing the start of each recorded string,
// arguments included, so "Sleep 1" also matches "Sleep 10". The searches return copies, which stay
// as they are while the log grows or is cleared.
bool StartsWith(const std::string& call, const std::string& prefix) {
    return call.rfind(prefix, 0) == 0;
}

}  // namespace

std::vector<std::string> CallsFrom(const std::string& prefix) {
    const std::vector<std::string>& log = FakeCallLog();
    const auto first = std::find_if(
        log.begin(), log.end(), [&](const std::string& call) { return StartsWith(call, prefix); });
    // Without a match `first` is already the end, and the result is empty.
    return {first, log.end()};
}

int CountCalls(const std::string& prefix) {
    const std::vector<std::string>& log = FakeCallLog();
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const std::string& call) { return StartsWith(call, prefix); }));
}

std::vector<std::string> LastCalls(size_t count) {
    const std::vector<std::string>& log = FakeCallLog();
    // The smaller of the two keeps the start inside the log: 5 calls asked of a log of 3 give all
    // 3.
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(count, log.size())), log.end()};
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> calls;
    for (const std::vector<std::string>& part : parts) {
        calls.insert(calls.end(), part.begin(), part.end());
    }
    return calls;
}

// The 1 is FakeSound's default openResult; a test that changes it logs another number here.
const std::vector<std::string> SoundCloseCalls = {"CloseStream 1", "CloseSound"};

const std::vector<std::string> DisplayCloseCalls = {"CloseWindow"};
