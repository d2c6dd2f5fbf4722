// Asks the desktop portal for one picture, waiting askMs at most while the user
// is asked, prints the outcome ("1920x1080", or the error) and goes on running
// its event loop until ended, as the program does after a failed capture (the
// benchmark's direct portal call ends at once).
// Usage: portal_grab ASK_MS [--once]   (--once: ends after the one capture)
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "core/Exception.h"
#include "platform/ScreenGrabber.h"
#include "platform/portal/Portal.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int askMs = argc > 1 ? std::stoi(argv[1]) : 60000;
  auto grabber = portal::CreateScreenshotGrabber({}, 1000, askMs);
  try {
    const Frame frame = grabber->Grab();
    std::printf("%dx%d\n", frame.width, frame.height);
  } catch (const Exception& e) {
    std::printf("%s\n", e.what());
  }
  std::fflush(stdout);
  if (argc > 2 && std::string(argv[2]) == "--once") return 0;
  return application.exec();
}
