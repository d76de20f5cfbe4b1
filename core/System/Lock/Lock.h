// The synchronisation layer of the core library: atomics, recursive mutexes, the run-once
// guard, events, and reference counting.
#pragma once

#include "core/System/Lock/Atomic.h"
#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/Once.h"
#include "core/System/Lock/RefCounted.h"
