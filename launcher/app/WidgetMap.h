// What the Launcher's windows show, written to a file for the window tests, which drive the real
// program with the mouse from outside and must know where its controls are (the toolkit's
// widgets are no windows of the display server, so no outside tool can find them).
//
// Only while the environment variable QUILLMAR_LAUNCHER_WIDGET_MAP names a file: every 100 ms
// the map of the visible top-level windows and their controls is made, and when it changed it
// replaces the file whole (written beside, renamed over). One line per thing, fields separated
// by tabs, positions in screen coordinates:
//
//   window    <object name>  <x> <y> <width> <height>  <enabled>  <-/checked>  <title>
//   button    ... (push buttons; "checked" when checked)
//   check     ... (check boxes and radio buttons, likewise)
//   progress  ... <value>/<maximum> in place of the checked field
//   edit      ... (line edits: their text)
//   view      ... (web views: the licence, the news)
//   label     ... (labels with a text)
//   menu      ... (the entries of a menu bar and of an open menu: their text, "-" as state)
//
// Texts have their tabs and line feeds turned into blanks. Without the variable nothing runs and
// nothing is written. The map is made on the GUI thread.
#pragma once

class QApplication;

namespace Corvane {

// Starts the map's timer when the variable is set; the timer lives as long as the application.
void StartWidgetMapForTesting(QApplication& application);

}  // namespace Corvane
