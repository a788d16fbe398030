#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "threads/pipeline.h"

// A batch's operations, one per item, run ahead of their turns on the
// engine's threads: an operation is started on the batch's thread (`start`,
// which may read the archive and gives the bytes it will hold, or nothing
// to leave the item to its turn) and prepared on any (`prepare`, which
// touches only the operation and gives what it holds then). At its turn an
// item's operation is applied on the batch's thread, in the batch's order,
// so the lines, the bytes and what a stop or a failure leaves are those of
// one thread. Each operation is released (Release) once its turn is over.
template <class Op>
class OpsAhead {
public:
    using Start = std::function<std::optional<int64_t>(size_t i, Op&)>;
    using Prepare = std::function<int64_t(Op&, bool ahead)>;

    OpsAhead(std::vector<Op> operations, unsigned threads, Start start, Prepare prepare)
        : ops(std::move(operations)),
          pipeline(
              ops.size(), threads,
              {.start = [this, begin = std::move(start)](size_t i) { return begin(i, ops[i]); },
               .prepare = [this, work = std::move(prepare)](
                              size_t i, bool ahead) { return work(ops[i], ahead); },
               .release = [this](size_t i) { ops[i].Release(); }}) {}

    // Item i's operation, as far along as it got before its turn.
    Op& At(size_t i) {
        pipeline.Wait(i);
        return ops[i];
    }

private:
    std::vector<Op> ops;
    Pipeline pipeline;  // last: its threads use the operations
};
