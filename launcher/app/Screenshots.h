// Screenshots of the Launcher's windows for a run without a display: with
// QT_QPA_PLATFORM=offscreen nobody sees the screens, so the demo asks for a picture of each one.
//
// When the environment names a folder in QM_LAUNCHER_SCREENSHOTS, every visible top-level window
// is grabbed twice a second and written there as "<n>-<window>.png" whenever it looks different
// from the last picture of it. GUI thread only; the timer lives as long as the application.
#pragma once

class QApplication;

namespace Corvane {

// Starts the screenshots when QM_LAUNCHER_SCREENSHOTS names a folder (made when missing).
void StartScreenshotsFromEnvironment(QApplication& application);

}  // namespace Corvane
