#pragma once

// Digests, hash functions, bit operations and small helpers of the core
// library, in one include.

#include "core/System/Hash/Hex.h"
#include "core/System/Hash/Jenkins.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Hash/MD5Table.h"
#include "core/System/Hash/SHA1.h"
