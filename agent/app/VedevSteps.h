// The Vedev's start-up as the program runs it: every module's steps, in the order of
// agent/app/Startup.h. The program's main adds them and runs the process life; a test
// program adds its own steps after them.
#pragma once

namespace Vedev {

class ServiceSteps;

void AddVedevSteps(ServiceSteps& steps);

}  // namespace Vedev
