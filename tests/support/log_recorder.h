#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log/log_target.h"

// Collects every message that reaches it, with its level.
class LogRecorder : public CLogTarget {
public:
    void Write(const char* text, int level) override { lines.emplace_back(level, text); }

    std::vector<std::pair<int, std::string>> lines;

    // "level:text" per line, for compact expectations.
    std::vector<std::string> Flat() const {
        std::vector<std::string> out;
        for (const auto& [level, text] : lines) out.push_back(std::to_string(level) + ":" + text);
        return out;
    }
    void Clear() { lines.clear(); }
};
