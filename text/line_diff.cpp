#include "text/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

namespace {

// Myers' "middle snake" search over the lines as numbers, recursing on each
// half: memory in the lines' count, time in their count times the edits.
class Differ {
public:
    Differ(std::vector<uint32_t> left, std::vector<uint32_t> right, LineEdits& out)
        : a(std::move(left)), b(std::move(right)), edits(out) {
        // Diagonals run from -(n + m) to n + m, and a search goes half that
        // beyond its box's own.
        const size_t most = 2 * (a.size() + b.size()) + 4;
        forward.resize(2 * most + 1);
        backward.resize(2 * most + 1);
        offset = static_cast<ptrdiff_t>(most);
    }

    void Compare(ptrdiff_t a0, ptrdiff_t a1, ptrdiff_t b0, ptrdiff_t b1) {
        // The lines both ends share are no edits.
        while (a0 < a1 && b0 < b1 && a[a0] == b[b0]) ++a0, ++b0;
        while (a0 < a1 && b0 < b1 && a[a1 - 1] == b[b1 - 1]) --a1, --b1;
        if (a0 == a1 || b0 == b1) {
            for (ptrdiff_t x = a0; x < a1; ++x) edits.removed[x] = true;
            for (ptrdiff_t y = b0; y < b1; ++y) edits.added[y] = true;
            return;
        }
        ptrdiff_t x = 0, y = 0;
        MiddleSnake(a0, a1, b0, b1, x, y);
        Compare(a0, x, b0, y);
        Compare(x, a1, y, b1);
    }

private:
    ptrdiff_t& F(ptrdiff_t k) { return forward[offset + k]; }
    ptrdiff_t& B(ptrdiff_t k) { return backward[offset + k]; }

    // A point (x, y) on a shortest path through the box, that splits it into
    // two smaller ones: both ends differ, so the path holds an edit.
    void MiddleSnake(ptrdiff_t a0, ptrdiff_t a1, ptrdiff_t b0, ptrdiff_t b1, ptrdiff_t& outX,
                     ptrdiff_t& outY) {
        const ptrdiff_t n = a1 - a0, m = b1 - b0;
        const ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonal k holds the points with x - y = k (relative to a0, b0);
        // F keeps the furthest x reached forward, B the least x backward.
        F(1) = 0;
        B(delta + 1) = n + 1;
        for (ptrdiff_t d = 0; d <= (n + m + 1) / 2; ++d) {
            for (ptrdiff_t k = -d; k <= d; k += 2) {
                ptrdiff_t x =
                    (k == -d || (k != d && F(k - 1) < F(k + 1))) ? F(k + 1) : F(k - 1) + 1;
                ptrdiff_t y = x - k;
                while (x < n && y < m && a[a0 + x] == b[b0 + y]) ++x, ++y;
                F(k) = x;
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && x >= B(k)) {
                    outX = a0 + x;
                    outY = b0 + y;
                    return;
                }
            }
            for (ptrdiff_t k = delta - d; k <= delta + d; k += 2) {
                ptrdiff_t x = (k == delta - d || (k != delta + d && B(k + 1) <= B(k - 1)))
                                  ? B(k + 1) - 1
                                  : B(k - 1);
                ptrdiff_t y = x - k;
                while (x > 0 && y > 0 && a[a0 + x - 1] == b[b0 + y - 1]) --x, --y;
                B(k) = x;
                if (!odd && k >= -d && k <= d && x <= F(k)) {
                    outX = a0 + x;
                    outY = b0 + y;
                    return;
                }
            }
        }
        outX = a0 + n / 2;  // not reached: the paths always meet
        outY = b0 + m / 2;
    }

    const std::vector<uint32_t> a, b;
    LineEdits& edits;
    std::vector<ptrdiff_t> forward, backward;
    ptrdiff_t offset = 0;
};

}  // namespace

LineEdits DiffLines(const std::vector<std::string_view>& a,
                    const std::vector<std::string_view>& b) {
    // Lines as numbers: equal lines, equal numbers.
    std::unordered_map<std::string_view, uint32_t> ids;
    auto number = [&ids](const std::vector<std::string_view>& lines) {
        std::vector<uint32_t> out;
        out.reserve(lines.size());
        for (const std::string_view line : lines)
            out.push_back(ids.emplace(line, static_cast<uint32_t>(ids.size())).first->second);
        return out;
    };
    LineEdits edits;
    edits.removed.assign(a.size(), false);
    edits.added.assign(b.size(), false);
    std::vector<uint32_t> left = number(a);
    std::vector<uint32_t> right = number(b);
    Differ differ(std::move(left), std::move(right), edits);
    differ.Compare(0, static_cast<ptrdiff_t>(a.size()), 0, static_cast<ptrdiff_t>(b.size()));
    return edits;
}

namespace {

struct Step {
    char kind;    // ' ' both, '-' a alone, '+' b alone
    size_t a, b;  // the line of each side at this step (before it, for the other side)
};

// The script as steps, in order; in each run of changes the removals come
// before the additions, as diff prints them.
std::vector<Step> StepsOf(const LineEdits& edits) {
    std::vector<Step> steps;
    const size_t n = edits.removed.size(), m = edits.added.size();
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !edits.removed[i] && !edits.added[j]) {
            steps.push_back({' ', i++, j++});
            continue;
        }
        while (i < n && edits.removed[i]) steps.push_back({'-', i++, j});
        while (j < m && edits.added[j]) steps.push_back({'+', i, j++});
    }
    return steps;
}

std::string Range(size_t first, size_t count) {
    // An empty range names the line before it.
    if (count == 1) return std::to_string(first + 1);
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

void AppendLine(std::string& out, char kind, std::string_view line) {
    out += kind;
    if (!line.empty() && line.back() == '\n') {
        out.append(line);
    } else {
        out.append(line);
        out += "\n\\ No newline at end of file\n";
    }
}

}  // namespace

std::string UnifiedDiff(std::string_view a, std::string_view b, const std::string& labelA,
                        const std::string& labelB, size_t context) {
    const std::vector<std::string_view> left = SplitLines(a), right = SplitLines(b);
    const std::vector<Step> steps = StepsOf(DiffLines(left, right));
    std::string out;
    size_t at = 0;
    while (at < steps.size()) {
        if (steps[at].kind == ' ') {
            ++at;
            continue;
        }
        // A hunk: this change, with the changes whose runs of common lines
        // between are at most twice the context, and the context around.
        const size_t first = at > context ? at - context : 0;
        size_t last = at;  // the hunk's last change
        for (size_t k = at + 1; k < steps.size() && k <= last + 2 * context + 1; ++k) {
            if (steps[k].kind != ' ') last = k;
        }
        const size_t end = std::min(steps.size(), last + context + 1);
        size_t countA = 0, countB = 0;
        for (size_t k = first; k < end; ++k) {
            countA += steps[k].kind != '+';
            countB += steps[k].kind != '-';
        }
        if (out.empty()) out = "--- " + labelA + "\n+++ " + labelB + "\n";
        out +=
            "@@ -" + Range(steps[first].a, countA) + " +" + Range(steps[first].b, countB) + " @@\n";
        for (size_t k = first; k < end; ++k) {
            const Step& step = steps[k];
            AppendLine(out, step.kind, step.kind == '+' ? right[step.b] : left[step.a]);
        }
        at = end;
    }
    return out;
}
