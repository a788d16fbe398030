#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "threads/pipeline.h"

// A batch's operations, one per item (`make` builds item i's), run ahead of
// their turns on the engine's threads: an operation is started on the
// batch's thread (`start`, which may read the archive and gives the bytes it
// will hold, or nothing to leave the item to its turn) and prepared on
// another (`prepare`, which touches only the operation and the archive's
// bytes through quiet reads, and gives what it holds then). At its turn an
// item's operation is applied on the batch's thread, in the batch's order,
// so the lines, the bytes and what a stop or a failure leaves are those of
// one thread. Each operation is released (Release) once its turn is over.
// On one thread each turn builds its operation then.
template <class Op>
class OpsAhead {
public:
    using Make = std::function<Op(size_t i)>;
    using Start = std::function<std::optional<int64_t>(size_t i, Op&)>;
    using Prepare = std::function<int64_t(Op&)>;

    OpsAhead(size_t count, unsigned threads, Make make, Start start, Prepare prepare)
        : makeOp(std::move(make)),
          ops(threads > 1 ? Build(count) : std::vector<Op>()),
          pipeline(
              ops.size(), threads,
              {.start = [this, begin = std::move(start)](size_t i) { return begin(i, ops[i]); },
               .prepare = [this, work = std::move(prepare)](size_t i) { return work(ops[i]); },
               .release = [this](size_t i) { ops[i].Release(); }}) {}

    // Item i's operation, as far along as it got before its turn.
    Op& At(size_t i) {
        if (ops.empty()) return alone.emplace(makeOp(i));
        pipeline.Wait(i);
        return ops[i];
    }

private:
    std::vector<Op> Build(size_t count) const {
        std::vector<Op> built;
        built.reserve(count);
        for (size_t i = 0; i < count; ++i) built.push_back(makeOp(i));
        return built;
    }

    const Make makeOp;
    std::vector<Op> ops;      // on several threads: every item's
    std::optional<Op> alone;  // on one: the turn's
    Pipeline pipeline;        // last: its threads use the operations
};
