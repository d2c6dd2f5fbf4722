// A minimal client of KWin's screenshot service, for the KDE benchmark: the
// primary screen through org.kde.KWin.ScreenShot2, one libjpeg-turbo call at
// quality 45, the file. Exit code 0 once the file is written, 1 when KWin
// refuses or fails.
// Usage: kwin_grab FILE
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <fstream>

#include "core/Exception.h"
#include "core/JpegEncoder.h"
#include "platform/ScreenGrabber.h"
#include "platform/kwin/KWin.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int noArguments = 1;
  QGuiApplication application(noArguments, argv);
  const std::string output =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->name().toStdString() : std::string();
  try {
    // The frame is the grabber's memory: the grabber stays while it is encoded.
    const auto grabber = kwin::CreateScreenShotGrabber([output] { return output; }, nullptr);
    const Frame frame = grabber->Grab();
    JpegEncoder encoder(1);
    const auto data = encoder.Encode(frame, 45);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return file ? 0 : 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "kwin_grab: %s\n", e.what());
    return 1;
  }
}
