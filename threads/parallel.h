#pragma once

#include <cstddef>
#include <functional>

// Work spread over cores. What runs in parallel must not depend on how many
// threads run it: callers split their work into a fixed set of jobs and put
// the results together in the jobs' order.

// The cores this process may run on: its affinity where the system says,
// else the machine's count; at least 1.
unsigned UsableCores();

// The thread count a setting asks for: 0 means every usable core.
unsigned ThreadsFor(unsigned setting);

// Runs job(0) to job(count - 1), taken in order by up to `threads` threads
// (the caller's among them), and returns once every job has run. A job must
// not throw.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job);
