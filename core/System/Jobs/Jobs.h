// The data-flow job system: jobs, graphs, worker pools and the controller.
#pragma once

#include "core/System/Jobs/Job.h"
#include "core/System/Jobs/JobController.h"
#include "core/System/Jobs/ThreadSafeQueue.h"
#include "core/System/Jobs/WorkerPool.h"
