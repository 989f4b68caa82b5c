/*
 * Keeps two logs behind one mutex: the calls the simulated host receives, appended in arrival
 * order, and the rule violations it notices. Every reader takes the same lock and returns a copy
 * or a count rather than a reference, so a test can query the logs while render threads are still
 * recording into them.
 */
#include "testhost/call_recorder.h"

#include <algorithm>

#include "testhost/call_names.h"

namespace testhost {

void CallRecorder::Record(CallRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(record));
}

std::vector<CallRecord> CallRecorder::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Matching is by exact name, and copy_if keeps the calls in the order they were recorded.
std::vector<CallRecord> CallRecorder::CallsNamed(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<CallRecord> named;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(named),
                 [&](const CallRecord& call) { return call.name == name; });
    return named;
}

size_t CallRecorder::CountCalls(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [&](const CallRecord& call) { return call.name == name; }));
}

// Both the name and the command must match. A call made outside any command carries -1, so passing
// -1 counts only those calls.
size_t CallRecorder::CountCallsDuring(const std::string& name, int32_t command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const CallRecord& call) {
        return call.name == name && call.command == command;
    }));
}

std::vector<std::string> CallRecorder::CallNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const CallRecord& call : calls_) {
        // The begin/end markers are dropped so that a test can compare the sequence of
        // effect-facing calls on its own.
        if (call.name != calls::kCommandBegin && call.name != calls::kCommandEnd) {
            names.push_back(call.name);
        }
    }
    return names;
}

// Only the call log is emptied; violations are kept until ClearViolations is called.
void CallRecorder::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void CallRecorder::AddViolation(std::string violation) {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::move(violation));
}

std::vector<std::string> CallRecorder::Violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

void CallRecorder::ClearViolations() {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.clear();
}

} // namespace testhost
