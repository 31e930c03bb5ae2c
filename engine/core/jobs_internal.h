#pragma once
// Job-pool hooks for the engine's own tests; not part of the engine's interface.

namespace velko {

// From now on, a Jobs constructor fails to start the worker with this index and every later
// one, as if the system had refused the thread. A negative index switches the hook off.
void setJobsWorkerStartFailureForTesting(int index);

// The cores the calling thread may run on (its affinity mask), else the hardware threads;
// 0 when neither is known. The process-wide pool has one worker fewer.
unsigned usableCores();

}  // namespace velko
