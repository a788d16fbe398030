/*
 * Turns names that a user typed into archive entry names. WildcardMatch matches '*' and '?',
 * FindNamed looks up one name and retries it with backslashes, and ExpandNames applies both to a
 * list, logging patterns that match nothing.
 */
#include "document/name_lookup.h"

#include <algorithm>
#include <unordered_set>

#include "archive/big_format.h"
#include "log/log_target.h"
#include "paths/name_text.h"

bool IsWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Folded, with '/' as '\\': names are typed with either separator.
    auto fold = [](char c) {
        return c == '/' ? '\\' : bigformat::FoldAscii(static_cast<unsigned char>(c));
    };
    // Greedy matching with one backtrack point: the last '*' seen.
    size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // A mismatch later returns here, and the star takes one more character. For example,
            // with "*.w3d" against "a.b.w3d", the first '.' fails at 'b', so the match resumes one
            // character on until the second '.' lines up.
            star = p++;
            resume = n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int FindNamed(Document& doc, const std::string& name) {
    const int index = doc.Find(name);
    // The second lookup runs only for a name that holds '/', after the first one missed.
    if (index != -1 || name.find('/') == std::string::npos) return index;
    std::string backslashed = name;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    return doc.Find(backslashed);
}

std::vector<std::string> ExpandNames(Document& doc, const std::vector<std::string>& names,
                                     bool& missed) {
    CLogTarget* log = &doc.Log();
    std::vector<std::string> out;
    // Each name once; names that differ in case are different entries.
    const int count = doc.EntryCount();
    // Duplicates are dropped by their exact bytes, but a name not found is added as typed every
    // time.
    std::unordered_set<std::string_view> taken;
    auto take = [&](int index) {
        if (taken.insert(doc.NameAt(index)).second) out.emplace_back(doc.NameAt(index));
    };
    missed = false;
    for (const std::string& text : names) {
        std::string name;
        if (!EntryNameFromText(log, text, name)) {
            missed = true;
            continue;
        }
        if (!IsWildcard(name)) {
            const int index = FindNamed(doc, name);
            if (index == -1) {
                out.push_back(name);  // the engine names it in its error
            } else {
                take(index);
            }
            continue;
        }
        bool any = false;
        // Each wildcard scans every entry in index order, so its matches come in directory order.
        // An entry that two patterns match appears once, where it was first taken.
        for (int i = 0; i < count; ++i) {
            if (!WildcardMatch(name, doc.NameAt(i))) continue;
            any = true;
            take(i);
        }
        if (!any) {
            LogFailure(log, Failure::NotFound, LOG_ERROR, "No entry matches %s", text.c_str());
            missed = true;
        }
    }
    return out;
}
