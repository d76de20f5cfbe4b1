// The operating system requirements of the install data: which of the versions the product data
// list applies to the running system, and whether the system meets the supported and the
// recommended version. The running version comes from the platform's system facts
// (GetSystemOSVersion).
//
// A version list is entries separated by ":" (empty entries skipped), each
// "major[,minor[,build[,revision]]][-SPn[,m]]" with optional free text after white space, as in
// "10,4:10,5,8:10,6 Snow Leopard". An entry written otherwise (such as "10.5") is passed over.
//
// Read the process-wide product data table: call them on the installer's threads.
#pragma once

#include <string_view>

#include "shared/System/System.h"

namespace Installer {

// Always true on this platform.
bool IsAdministrator();
// The entry of the list that applies to the running system: the first whose major and minor
// equal the system's; else the lowest entry listed; {99, 99, 0, 0, 0, 0} when none is readable.
OSVersion SelectOSVersion(std::string_view list);
// The running system is at least the entry chosen from the product data's "MacOS_SupportedOS";
// false when that is not defined.
bool CheckSupportedOS();
// True when the product data do not define "MacOS_RecommendedOS"; else the running system is at
// least the entry chosen from it.
bool CheckRecommendedOS();

}  // namespace Installer
