// What both toolkits' windows do with the options file of an installed copy:
// saved into the user's settings folder, made at the first save, and the help
// that opens until then follows that file and is the installed copy's own
// (in share/vorn).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Fakes.h"
#include "TempDir.h"
#include "platform/null/Null.h"
#include "platform/posix/Posix.h"
#include "ui/common/MainFormLogic.h"

TEST(FormLogic, AnInstalledCopyKeepsItsOptionsInTheUsersSettings) {
  TempDir dir;
  std::filesystem::create_directories(dir / "usr/lib/vorn");
  std::filesystem::create_directories(dir / "usr/share/vorn");
  WriteFile(dir / "usr/share/vorn/Vorn.chm", "");
  // The installed program's folder is not the user's to write, whoever runs this.
  ::chmod((dir / "usr/lib/vorn").c_str(), 0555);
  std::filesystem::create_directories(dir / "home");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "home").c_str(), 65534, 65534), 0);  // the unprivileged user's
  }
  EXPECT_TRUE(AsUnprivilegedUser([&] {
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // The window's logic for the installed program; helpOpened counts the help's openings.
    std::string helpFolder;
    auto logic = [&](int* helpOpened = nullptr) {
      MainFormPlatform platform;
      platform.screen = null::CreateScreenGrabber();
      platform.signal = null::CreateCaptureSignal();
      auto opener = std::make_unique<RecordingOpener>();
      const RecordingOpener* calls = opener.get();
      platform.opener = std::move(opener);
      platform.documents = posix::CreateDocumentsFolder();
      platform.drives = null::CreateMountPoints();
      platform.executablePath = dir / "usr/lib/vorn/Vorn";
      auto made = std::make_unique<MainFormLogic>(std::move(platform));
      made->FormCreate();
      if (helpOpened) *helpOpened = int(calls->calls.size());
      if (!calls->calls.empty()) helpFolder = calls->calls[0].second;
      return made;
    };
    int help = 0;
    const std::string file = logic(&help)->OptionsFile();
    if (!Same(file, dir / "home/.config/vorn/Vorn.ini", "the options file") || !Same(help, 1, "help opened at start") ||
        !Same(helpFolder, dir / "usr/share/vorn/", "the help's folder"))
      return false;
    logic()->SaveOptions("/pictures/", 70);
    if (!Same(ReadFile(file), "[Opcoes]\nDestino=/pictures/\nQualidade=70\n", "the options written")) return false;
    logic(&help);
    return Same(help, 0, "help opened once saved") &&
           Same(std::filesystem::exists(dir / "usr/lib/vorn/Vorn.ini"), false, "an options file beside the program");
  }));
}
