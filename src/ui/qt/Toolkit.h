#pragma once

class DesktopDisplay;
class QCoreApplication;
class QIcon;
class QTranslator;

// The program's resources (the icon) live in a static library, whose
// resources are not registered by themselves: this does, once or more.
void InitResources();

// Vorn's icon: the program's own pictures at the sizes panels ask for (22 to
// 64 pixels), so that no panel enlarges a small one, until ThemedVornIcon has
// found the theme's. Made at the first call and kept as the application's
// window icon.
QIcon VornIcon();

// The icon theme's icon under the application id, where the desktop has one
// (an installed copy), made the application's window icon; a null icon where
// the theme has none. The theme's index is read at the first call: some
// 650 folders in hicolor's, a few milliseconds, so the start leaves it until
// the tray icon is in.
QIcon ThemedVornIcon();

// The toolkit's own texts (the edit fields' context menu, standard buttons) in
// Portuguese, like every other text of the program. The translation is the
// application's; deleting it takes it away again.
QTranslator* LoadToolkitTranslation(QCoreApplication& application);

// Nothing of the toolkit's diagnostics reaches the user's terminal. Where the
// toolkit is about to end the process itself (it has lost the display, or it
// cannot go on), the process ends through os::EndProcess instead, with exit
// code 0 and one line. Which of the two it is, is told by the display's state
// and the message's kind, never by the toolkit's words.
void FollowToolkitMessages(const DesktopDisplay& display);

// Once the application object exists: the display follows the toolkit's own
// connection where the toolkit names it.
void FollowToolkitConnection(DesktopDisplay& display);
