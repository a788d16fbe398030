#pragma once

#include <string>
#include <vector>

#include "document/document.h"
#include "log/log_target.h"

// Lines and failures kept as they come, to be told later in one piece: work
// that runs on several threads tells each item's lines in the items' order.
class LineKeeper : public CLogTarget {
public:
    void Write(const char* text, int level) override { events.push_back({level, text, {}}); }
    void Failed(const Result& result) override { events.push_back({0, {}, result}); }

    // Tells `to` every line and failure kept, in order, and forgets them.
    void Replay(CLogTarget& to) {
        for (const Event& event : events) {
            if (event.failure.Ok()) {
                LogMessage(&to, event.level, "%s", event.text.c_str());
            } else {
                to.DispatchFailure(event.failure);
            }
        }
        events.clear();
    }

private:
    struct Event {
        int level;
        std::string text;
        Result failure;
    };
    std::vector<Event> events;
};

// A document's lines sent to `to` as well, for a scope.
class LogThrough {
public:
    LogThrough(Document& from, CLogTarget& to) : doc(from), target(to) {
        doc.Log().AttachChild(&target);
    }
    ~LogThrough() { doc.Log().DetachChild(&target); }
    LogThrough(const LogThrough&) = delete;
    LogThrough& operator=(const LogThrough&) = delete;

private:
    Document& doc;
    CLogTarget& target;
};
