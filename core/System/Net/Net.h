// Sockets and named pipes of the core library.
#pragma once

#include "core/System/Net/NamedPipe.h"
#include "core/System/Net/Socket.h"
