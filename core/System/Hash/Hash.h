#pragma once

// Digests and hash functions of the core library, in one include.

#include "core/System/Hash/Jenkins.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Hash/MD5Table.h"
#include "core/System/Hash/SHA1.h"
