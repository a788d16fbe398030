#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/result.h"

// Log levels are single bits so that a mask can select any set of them.
enum LogLevel : int32_t {
    LOG_UNKNOWN = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 4,
    LOG_CRITICAL = 8,
    LOG_DEBUG = 16,
    LOG_LOG = 32,
};

// The name a sink writes before a line of this level; empty for LOG_INFO and
// for every value without a name.
const char* LogLevelName(int level);

// A node of the message tree. A message dispatched to a node reaches every
// descendant first (depth-first, in attachment order), then the node's own
// Write when the level passes its mask. Nodes never own one another: each is
// embedded in its owner and unlinks itself when destroyed.
class CLogTarget {
public:
    CLogTarget() = default;
    CLogTarget(const CLogTarget&) = delete;
    CLogTarget& operator=(const CLogTarget&) = delete;
    virtual ~CLogTarget();

    virtual void SetLevelMask(int32_t mask) { levelMask = mask; }
    virtual void Write(const char* text, int level);
    // A failure, after its line was written: its kind and that line.
    virtual void Failed(const Result& result);

    void Dispatch(int level, const char* text);
    // Reaches every descendant, then this node, as Dispatch does.
    void DispatchFailure(const Result& result);

    void AttachChild(CLogTarget* child);
    void DetachChild(CLogTarget* child);
    void DetachAllChildren();
    void DetachFromParents();

    int32_t LevelMask() const { return levelMask; }
    const std::vector<CLogTarget*>& Children() const { return children; }
    const std::vector<CLogTarget*>& Parents() const { return parents; }

private:
    int32_t levelMask = -1;
    std::vector<CLogTarget*> children;
    std::vector<CLogTarget*> parents;
};

// Formats a printf-style message (at most 4095 characters; longer texts are
// cut) and dispatches it from target down its tree. A null or empty format
// produces no message at all.
#if defined(__MINGW32__)
// MinGW formats through its own C99 printf (%zu and all), not msvcrt's.
__attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void LogMessage(CLogTarget* target, int level, const char* format, ...);

// LogMessage for a failure: writes the same line, then tells the tree the
// failure's kind with that line, so that callers act on the kind and never
// on the text.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 4, 5)))
#elif defined(__GNUC__)
__attribute__((format(printf, 4, 5)))
#endif
void LogFailure(CLogTarget* target, Failure kind, int level, const char* format, ...);

// LogFailure of one ready line at LOG_ERROR, giving the failure it told.
Result FailWith(CLogTarget* target, Failure kind, const std::string& line);
