#pragma once

#include <QString>

#include "log/log_target.h"

// The error lines of work, kept to be shown in a box when it ends.
class FailureLines : public CLogTarget {
public:
    void Write(const char* text, int level) override {
        if (level == LOG_ERROR || level == LOG_CRITICAL) lines += QString::fromUtf8(text) + "\n";
    }
    QString lines;
};
