/*
 * Builds a tree of log nodes and carries formatted lines and failures through it. Each node keeps
 * non-owning lists of its children and its parents, and AttachChild and DetachChild keep both
 * sides in step. The destructor unlinks a node in both directions, so no list is left holding a
 * pointer to it. Dispatch and DispatchFailure recurse into the children before the node's own
 * Write or Failed. LogMessage, LogFailure and FailWith format into a fixed buffer through Send.
 * Send dispatches the line and then, for a failure, a Result carrying the same text.
 */
#include "log/log_target.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kMessageBufferSize = 4096;

// Removes the first occurrence only, keeping the order of the rest.
void RemoveFirst(std::vector<CLogTarget*>& list, CLogTarget* target) {
    auto it = std::find(list.begin(), list.end(), target);
    if (it != list.end()) list.erase(it);
}

bool Contains(const std::vector<CLogTarget*>& list, const CLogTarget* target) {
    return std::find(list.begin(), list.end(), target) != list.end();
}

}  // namespace

// LOG_INFO has no case and falls to the empty default, as does a combined value such as 6 (warning
// and error together).
const char* LogLevelName(int level) {
    switch (level) {
        case LOG_UNKNOWN:
            return "unknown";
        case LOG_WARNING:
            return "warning";
        case LOG_ERROR:
            return "error";
        case LOG_CRITICAL:
            return "critical";
        case LOG_DEBUG:
            return "debug";
        case LOG_LOG:
            return "log";
        default:
            return "";
    }
}

CLogTarget::~CLogTarget() {
    DetachFromParents();
    DetachAllChildren();
}

void CLogTarget::Write(const char*, int) {}

void CLogTarget::Failed(const Result&) {}

void CLogTarget::DispatchFailure(const Result& result) {
    // Failures pass no level mask, so every node in the subtree gets Failed.
    for (size_t i = 0; i < children.size(); ++i) children[i]->DispatchFailure(result);
    Failed(result);
}

void CLogTarget::Dispatch(int level, const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    // Index loop: a child's Write must not be able to invalidate an iterator.
    for (size_t i = 0; i < children.size(); ++i) children[i]->Dispatch(level, text);
    // The default mask of -1 passes every level. LOG_UNKNOWN is 0, so it passes no mask and is
    // never written.
    if ((level & levelMask) != 0) Write(text, level);
}

void CLogTarget::AttachChild(CLogTarget* child) {
    if (child == nullptr || Contains(children, child)) return;
    children.push_back(child);
    // The check on the child's side stops a back link that is already there from being added a
    // second time.
    if (!Contains(child->parents, this)) child->parents.push_back(this);
}

void CLogTarget::DetachChild(CLogTarget* child) {
    if (child == nullptr || !Contains(children, child)) return;
    RemoveFirst(child->parents, this);
    RemoveFirst(children, child);
}

void CLogTarget::DetachAllChildren() {
    // The loop removes only the back links; the children list itself is cleared in one step
    // afterwards, so the loop never erases from the vector it walks.
    for (CLogTarget* child : children) RemoveFirst(child->parents, this);
    children.clear();
}

void CLogTarget::DetachFromParents() {
    // Each DetachChild shortens `parents`, so always take the front.
    while (!parents.empty()) {
        CLogTarget* parent = parents.front();
        size_t before = parents.size();
        parent->DetachChild(this);
        // When the parent holds no matching child entry, DetachChild changes nothing. Erasing the
        // front here then still shortens the list, so the loop ends.
        if (parents.size() == before) parents.erase(parents.begin());
    }
}

namespace {

// Formats the message and dispatches it from `target`; then, for a failure,
// the failure with that line.
void Send(CLogTarget* target, const Failure* kind, int level, const char* format, va_list args) {
    if (target == nullptr || format == nullptr || format[0] == '\0') return;
    // vsnprintf always terminates the text within sizeof buffer, so a message longer than 4095
    // characters is cut off rather than overflowing the buffer.
    char buffer[kMessageBufferSize] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);
    target->Dispatch(level, buffer);
    // The Result carries the formatted text, possibly cut, and not the format string.
    if (kind != nullptr) target->DispatchFailure({*kind, buffer});
}

}  // namespace

void LogMessage(CLogTarget* target, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(target, nullptr, level, format, args);
    va_end(args);
}

void LogFailure(CLogTarget* target, Failure kind, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Send(target, &kind, level, format, args);
    va_end(args);
}

// The line is passed through "%s", so any % in it is printed as it stands rather than read as a
// format. The returned Result keeps the whole line even when the logged copy is cut at 4095
// characters.
Result FailWith(CLogTarget* target, Failure kind, const std::string& line) {
    LogFailure(target, kind, LOG_ERROR, "%s", line.c_str());
    return {kind, line};
}

const char* FailureName(Failure kind) {
    switch (kind) {
        case Failure::None:
            return "none";
        case Failure::NotFound:
            return "not found";
        case Failure::Exists:
            return "exists";
        case Failure::RefusedName:
            return "refused name";
        case Failure::TooLarge:
            return "too large";
        case Failure::Io:
            return "I/O error";
        case Failure::Damaged:
            return "damaged";
        case Failure::Locked:
            return "locked";
        case Failure::Refused:
            return "refused";
        case Failure::Cancelled:
            return "cancelled";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "unknown";
}
