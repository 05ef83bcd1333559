// How many CPUs this process may keep busy at once.
#pragma once

namespace corvane::platform {

// The CPUs the process may run on, as nproc and Go's runtime count them:
// the fewest of its affinity mask, its cgroup's CPU quota (rounded up; the
// tightest of its cgroup and their parents, cgroup v2 or v1) and, where it
// is set, SLURM_CPUS_PER_TASK. At least 1. The machine's processors are no
// guide under `taskset`, in a container or in a scheduler's task, where
// one thread per processor only queues.
unsigned UsableCpus();

}  // namespace corvane::platform
