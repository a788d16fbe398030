/*
 * Appends each message to a fixed 16 KB text buffer as a line with a level prefix and a CRLF
 * ending, and pushes the whole buffer to the window after every write. Write first makes room
 * through DropOldLines. That function removes whole lines from the front, or empties the buffer
 * when no line feed lies far enough in.
 */
#include "log/output_sink.h"

#include <algorithm>
#include <cstring>

COutputSink::COutputSink() : buffer(new char[kBufferSize]()) {}

void COutputSink::DropOldLines(size_t needed) {
    // The first line feed at position max(1, needed) or later: everything up
    // to and including it goes, so whole lines leave and never fewer bytes
    // than the new line needs.
    char* cut = nullptr;
    for (size_t p = std::max<size_t>(1, needed); p < length; ++p) {
        if (buffer[p] == '\n') {
            cut = &buffer[p];
            break;
        }
    }
    if (cut == nullptr) {
        std::memset(buffer.get(), 0, kBufferSize);
        length = 0;
        return;
    }
    size_t kept = length - static_cast<size_t>(cut + 1 - buffer.get());
    std::memmove(buffer.get(), cut + 1, kept);
    buffer[kept] = '\0';
    length = kept;
}

void COutputSink::Write(const char* text, int level) {
    if (window == nullptr || !buffer || text == nullptr) return;
    const char* name = LogLevelName(level);
    size_t nameLength = std::strlen(name);
    size_t textLength = std::strlen(text);
    // Eight bytes cover the ": " after the name, the "\r\n" and the terminating NUL, with room to
    // spare. For example, with length 16000 and a 400-byte text, 16000 + 408 reaches 16384 or
    // more, so old lines are dropped first.
    size_t needed = textLength + nameLength + 8;
    if (length + needed >= kBufferSize) DropOldLines(needed);

    std::memcpy(&buffer[length], name, nameLength);
    length += nameLength;
    if (nameLength != 0) {
        buffer[length++] = ':';
        buffer[length++] = ' ';
    }
    // Text that would run past kTextLimit is cut, so the "\r\n" and NUL that follow always stay
    // inside the buffer. At most, the text ends at 0x3FFD, the CRLF takes the next two bytes and
    // the NUL lands at 0x3FFF.
    size_t n = std::min(textLength, kTextLimit > length ? kTextLimit - length : 0);
    std::memcpy(&buffer[length], text, n);
    length += n;
    buffer[length++] = '\r';
    buffer[length++] = '\n';
    buffer[length] = '\0';

    window->SetText(buffer.get());
    window->ScrollToEnd();
}

void COutputSink::Clear() {
    if (!buffer) return;
    std::memset(buffer.get(), 0, kBufferSize);
    length = 0;
    if (window != nullptr) window->SetText(buffer.get());
}
