#include <gtest/gtest.h>

#include "ui/NotifyIcon.h"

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
      {{R::Trigger, 0, false}, {R::Trigger, 200, true}, {R::DoubleClick, 210, false}},
      // Two slow single clicks are not a double click.
      {{R::Trigger, 0, false}, {R::Trigger, 800, false}, {R::Trigger, 1000, true}},
      // A triple click captures once; a later double click captures again.
      {{R::Trigger, 0, false}, {R::Trigger, 100, true}, {R::Trigger, 200, false},
       {R::Trigger, 1000, false}, {R::Trigger, 1100, true}},
      // The middle button's double click counts; the right button only opens the menu.
      {{R::MiddleClick, 0, false}, {R::MiddleClick, 150, true}},
      {{R::Context, 0, false}, {R::Context, 100, false}},
      // A left click followed by a middle one is not a double click.
      {{R::Trigger, 0, false}, {R::MiddleClick, 100, false}},
      // A single click does nothing.
      {{R::Trigger, 0, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DoubleClickDetector detector(400);
    for (const auto& step : cases[i])
      EXPECT_EQ(detector.Activated(step.reason, step.at), step.fires) << "case " << i << " at " << step.at;
  }
}
