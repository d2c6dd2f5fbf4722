#include <gtest/gtest.h>

#include "ui/qt/NotifyIcon.h"

using R = QSystemTrayIcon::ActivationReason;

struct Step {
  R reason;
  std::int64_t at;
  bool fires;
};

// Each row is a sequence of activations from one kind of tray host.
TEST(DoubleClickDetector, Sequences) {
  const std::vector<std::vector<Step>> cases = {
      // XEmbed: press, then a real double click.
      {{R::Trigger, 0, false}, {R::DoubleClick, 150, true}},
      // StatusNotifierItem: two activations, one per press.
      {{R::Trigger, 0, false}, {R::Trigger, 200, true}},
      // ... and hosts that add a third activation for the double press.
      {{R::Trigger, 0, false}, {R::Trigger, 200, true}, {R::Trigger, 210, false}},
      // Two slow single clicks are not a double click.
      {{R::Trigger, 0, false}, {R::Trigger, 800, false}, {R::Trigger, 1000, true}},
      // A triple click captures once; a later double click captures again.
      {{R::Trigger, 0, false},
       {R::Trigger, 100, true},
       {R::Trigger, 200, false},
       {R::Trigger, 1000, false},
       {R::Trigger, 1100, true}},
      // Double clicks in quick succession (clicks 80 ms apart, every 189 ms) all count.
      {{R::Trigger, 0, false},
       {R::DoubleClick, 80, true},
       {R::Trigger, 189, false},
       {R::DoubleClick, 269, true},
       {R::Trigger, 378, false},
       {R::DoubleClick, 458, true}},
      {{R::Trigger, 0, false},
       {R::Trigger, 80, true},
       {R::Trigger, 189, false},
       {R::Trigger, 269, true},
       {R::Trigger, 378, false},
       {R::Trigger, 458, true}},
      // Only the left button captures; the right one opens the menu.
      {{R::MiddleClick, 0, false}, {R::MiddleClick, 150, false}},
      {{R::Context, 0, false}, {R::Context, 100, false}},
      // A left click followed by a middle one is not a double click.
      {{R::Trigger, 0, false}, {R::MiddleClick, 100, false}, {R::Trigger, 150, false}},
      // A single click does nothing.
      {{R::Trigger, 0, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DoubleClickDetector detector(400);
    for (const auto& step : cases[i])
      EXPECT_EQ(detector.Activated(step.reason, step.at), step.fires) << "case " << i << " at " << step.at;
  }
}

// A capture holds the event loop; the host's extra activation that waited for
// it is still recognised, a new press after it is not mistaken for one.
TEST(DoubleClickDetector, ExtraActivationCountsFromTheEndOfTheCapture) {
  DoubleClickDetector detector(400);
  EXPECT_FALSE(detector.Activated(R::Trigger, 0));
  EXPECT_TRUE(detector.Activated(R::Trigger, 80));
  detector.Handled(160);                              // an 80 ms capture
  EXPECT_FALSE(detector.Activated(R::Trigger, 165));  // queued during the capture
  EXPECT_FALSE(detector.Activated(R::Trigger, 300));
  EXPECT_TRUE(detector.Activated(R::Trigger, 380));
}

// A host that reports double clicks itself (GNOME Shell's extension) sends one
// activation for each: every one captures, however close together; other
// reasons (the menu) still do not.
TEST(DoubleClickDetector, HostThatReportsDoubleClicks) {
  DoubleClickDetector detector(400);
  EXPECT_TRUE(detector.Activated(R::Trigger, 0, true));
  detector.Handled(100);
  EXPECT_TRUE(detector.Activated(R::Trigger, 600, true));
  detector.Handled(700);
  EXPECT_TRUE(detector.Activated(R::Trigger, 900, true));
  EXPECT_FALSE(detector.Activated(R::Context, 1500, true));
}
