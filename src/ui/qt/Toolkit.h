#pragma once

class DesktopDisplay;
class QCoreApplication;

// The program's resources (the icon) live in a static library, whose
// resources are not registered by themselves: this does, once or more.
void InitResources();

// The toolkit's own texts (the edit fields' context menu, standard buttons) in
// Portuguese, like every other text of the program.
void LoadToolkitTranslation(QCoreApplication& application);

// Nothing of the toolkit's diagnostics reaches the user's terminal. A lost
// display connection, after which the toolkit ends the process, is told in one
// line of our own.
void QuietToolkitMessages();

// The display library's own handler for a lost connection, which prints its own
// lines, is replaced by one that says the same single line. Called once the
// application object exists: the toolkit installs its handler while it connects.
void ReportDisplayLoss(DesktopDisplay& display);
