#pragma once

#include <cstddef>
#include <memory>

#include "log/log_target.h"

// What the sink needs of the text widget that shows its buffer.
class OutputWindow {
public:
    virtual ~OutputWindow() = default;
    virtual void SetText(const char* text) = 0;  // replace the whole text
    virtual void ScrollToEnd() = 0;              // make the last line visible
};

// Keeps the last 16 KB of messages as "\r\n"-terminated lines and shows them
// in its window. Old lines are dropped whole from the front when a new one
// does not fit.
class COutputSink : public CLogTarget {
public:
    static constexpr size_t kBufferSize = 0x4000;
    // The last text byte a line may occupy before its "\r\n" and NUL.
    static constexpr size_t kTextLimit = 0x3FFD;

    COutputSink();
    ~COutputSink() override = default;

    void Write(const char* text, int level) override;
    void Clear();

    OutputWindow* window = nullptr;

    const char* Text() const { return buffer.get(); }
    size_t Length() const { return length; }

private:
    void DropOldLines(size_t needed);

    std::unique_ptr<char[]> buffer;
    size_t length = 0;
};
