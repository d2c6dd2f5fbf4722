// The capture service: every request carried out once, in order, one at a
// time, each with its own outcome; a failure's box before the next capture.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "core/Exception.h"
#include "platform/null/Null.h"
#include "ui/common/CaptureService.h"

namespace {

// A screen that keeps the event loop going while it "waits" for its picture,
// as the desktop portal does; meanwhile runs in that wait. A grab that starts
// while another waits is recorded as an overlap.
class LoopingScreen : public TinyScreen {
public:
  std::function<void()> meanwhile;
  int grabs = 0;
  bool overlapped = false;
  int releases = 0;
  int grabsAtRelease = 0;

  void ReleaseBuffers() override {
    ++releases;
    grabsAtRelease = grabs;
  }

  Frame Grab() override {
    if (grabbing_) overlapped = true;
    grabbing_ = true;
    ++grabs;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      // Once: what it does may ask for more grabs.
      if (auto once = std::exchange(meanwhile, nullptr)) once();
      loop.quit();
    });
    loop.exec();
    grabbing_ = false;
    return Picture();
  }

private:
  bool grabbing_ = false;
};

// A signal that records which kind it gave and whether the whole one was over.
class RecordingSignal : public CaptureSignal {
public:
  explicit RecordingSignal(std::vector<std::string>& log) : log_(log) {}
  void Signal() override {
    QThread::msleep(30);
    whole = true;
  }
  void Start() override { log_.push_back("signal"); }
  bool Detach() override {
    if (detachable) log_.push_back("detached");
    return detachable;
  }
  std::atomic<bool> whole{false};
  bool detachable = false;

private:
  std::vector<std::string>& log_;
};

}  // namespace

class TestCaptureService : public QObject {
  Q_OBJECT

private slots:
  void requestsRunInOrderEachWithItsOutcomeAndItsBox() {
    TempDir dir;
    std::vector<std::string> log;
    auto screen = std::make_unique<LoopingScreen>();
    LoopingScreen* screenSeen = screen.get();
    CaptureService* service = nullptr;
    CaptureService captures(std::move(screen), std::make_unique<RecordingSignal>(log), [&](const std::string& error) {
      log.push_back("box: " + error);
      // While the box is up, a new request waits until it is closed.
      service->Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 50},
                      [&](const CaptureOutcome& outcome) { log.push_back("after box: " + outcome.path); });
      QCoreApplication::processEvents();
      log.push_back("box closed");
    });
    service = &captures;
    const std::string missing = dir.Folder() + "missing/";
    auto record = [&](const char* name) {
      return [&log, name](const CaptureOutcome& outcome) {
        log.push_back(std::string(name) + ": " + (outcome.written ? outcome.path : "failed " + outcome.error));
      };
    };
    // The first capture's wait lets three more requests in: one of them fails.
    screenSeen->meanwhile = [&] {
      captures.Submit(CaptureService::Signal::Start, CaptureOptions{dir.Folder(), 45}, record("second"));
      captures.Submit(CaptureService::Signal::None, CaptureOptions{missing, 45}, record("third"));
      captures.Submit(CaptureService::Signal::None, std::nullopt, record("fourth"));
    };
    captures.OptionsInForce([&] { return CaptureOptions{dir.Folder(), 120}; });
    captures.Submit(CaptureService::Signal::Start, CaptureOptions{dir.Folder(), -5}, record("first"));
    QCOMPARE(log.size(), std::size_t(2));  // the first is done before Submit returns
    QTRY_COMPARE(log.size(), std::size_t(9));
    const std::string failure = "Cannot create file \"" + missing + "00000002.jpg\". No such file or directory";
    const std::vector<std::string> expected = {
        "signal", "first: " + dir.Folder() + "00000000.jpg", "signal", "second: " + dir.Folder() + "00000001.jpg",
        // the outcome is given before the box comes up
        "third: failed " + failure, "box: " + failure,
        // the request made while the box was up waited for it
        "box closed",
        // the failed capture left its number free
        "fourth: " + dir.Folder() + "00000002.jpg", "after box: " + dir.Folder() + "00000003.jpg"};
    QCOMPARE(log, expected);
    QCOMPARE(screenSeen->grabs, 5);
    QVERIFY(!screenSeen->overlapped);
    QCOMPARE(captures.NextIndex(), 4);
    QVERIFY(!captures.Busy());
  }

  // A request is asked at its turn whether it is still wanted (its requester
  // may have given up while those before it ran): one no longer wanted is
  // dropped without a capture, a signal or an outcome, and the next one
  // takes the number it would have had.
  void aRequestNoLongerWantedAtItsTurnIsDropped() {
    for (const bool wantedAtTurn : {true, false}) {
      TempDir dir;
      std::vector<std::string> log;
      auto screen = std::make_unique<LoopingScreen>();
      LoopingScreen* screenSeen = screen.get();
      CaptureService captures(std::move(screen), std::make_unique<RecordingSignal>(log));
      bool wanted = true;
      int asked = 0;
      auto record = [&log](const char* name) {
        return [&log, name](const CaptureOutcome& outcome) { log.push_back(std::string(name) + ": " + outcome.path); };
      };
      const auto stillWanted = [&] {
        ++asked;
        return wanted;
      };
      // Wanted when asked for, and no more (or still) by its turn.
      screenSeen->meanwhile = [&] {
        captures.Submit(CaptureService::Signal::Start, CaptureOptions{dir.Folder(), 45}, record("second"), stillWanted);
        captures.Submit(CaptureService::Signal::Start, CaptureOptions{dir.Folder(), 45}, record("third"));
        wanted = wantedAtTurn;
      };
      captures.Submit(CaptureService::Signal::Start, CaptureOptions{dir.Folder(), 45}, record("first"));
      QTRY_VERIFY(!captures.Busy());
      std::vector<std::string> expected = {"signal", "first: " + dir.Folder() + "00000000.jpg"};
      if (wantedAtTurn) expected.insert(expected.end(), {"signal", "second: " + dir.Folder() + "00000001.jpg"});
      expected.insert(expected.end(),
                      {"signal", "third: " + dir.Folder() + (wantedAtTurn ? "00000002.jpg" : "00000001.jpg")});
      QCOMPARE(log, expected);
      QCOMPARE(screenSeen->grabs, wantedAtTurn ? 3 : 2);
      QCOMPARE(asked, 1);
      QCOMPARE(std::filesystem::exists(dir.Folder() + "00000002.jpg"), wantedAtTurn);
    }
  }

  // A process that captures once and ends waits for its signal to be over
  // (Scroll Lock would stay pressed); without a box, the outcome says why.
  void aWholeSignalIsOverWithTheOutcomeAndFailuresNeedNoBox() {
    TempDir dir;
    std::vector<std::string> log;
    auto signal = std::make_unique<RecordingSignal>(log);
    RecordingSignal* signalSeen = signal.get();
    CaptureService captures(std::make_unique<LoopingScreen>(), std::move(signal));
    CaptureOutcome outcome;
    captures.Submit(CaptureService::Signal::Whole, CaptureOptions{dir.Folder(), 45},
                    [&](const CaptureOutcome& o) { outcome = o, outcome.written &= signalSeen->whole.load(); });
    QVERIFY(outcome.written);
    QVERIFY(std::filesystem::file_size(outcome.path) > 0);
    captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder() + "no/", 45},
                    [&](const CaptureOutcome& o) { outcome = o; });
    QVERIFY(!outcome.written);
    QVERIFY(outcome.error.find("no/00000001.jpg") != std::string::npos);
    QVERIFY(log.empty());
  }

  // A signal that a process of its own finishes is not waited for; where
  // there can be none, the whole signal is over with the outcome.
  void anOutlivingSignalIsLeftToItsProcessOrElseGivenWhole() {
    for (const bool detachable : {true, false}) {
      TempDir dir;
      std::vector<std::string> log;
      auto signal = std::make_unique<RecordingSignal>(log);
      RecordingSignal* signalSeen = signal.get();
      signalSeen->detachable = detachable;
      CaptureService captures(std::make_unique<LoopingScreen>(), std::move(signal));
      bool wholeAtOutcome = false;
      captures.Submit(CaptureService::Signal::Outliving, CaptureOptions{dir.Folder(), 45},
                      [&](const CaptureOutcome& o) {
                        QVERIFY(o.written);
                        wholeAtOutcome = signalSeen->whole.load();
                      });
      QCOMPARE(wholeAtOutcome, !detachable);
      QCOMPARE(log, detachable ? std::vector<std::string>{"detached"} : std::vector<std::string>{});
    }
  }

  // What the captures hold goes once none has come for a while: once after a
  // burst, never while captures come; the next capture makes it anew.
  void buffersGoOnceCapturesStop() {
    TempDir dir;
    auto screen = std::make_unique<LoopingScreen>();
    LoopingScreen* screenSeen = screen.get();
    CaptureService captures(std::move(screen), null::CreateCaptureSignal());
    for (int i = 0; i < 3; ++i) captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 45});
    QCOMPARE(screenSeen->grabs, 3);
    QTRY_COMPARE_WITH_TIMEOUT(screenSeen->releases, 1, 10000);
    QCOMPARE(screenSeen->grabsAtRelease, 3);
    CaptureOutcome outcome;
    captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 45},
                    [&](const CaptureOutcome& o) { outcome = o; });
    QVERIFY(outcome.written);
    QCOMPARE(outcome.path, dir.Folder() + "00000003.jpg");
    QVERIFY(std::filesystem::file_size(outcome.path) > 0);
    QCOMPARE(screenSeen->releases, 1);
    QTRY_COMPARE_WITH_TIMEOUT(screenSeen->releases, 2, 10000);
    QCOMPARE(screenSeen->grabsAtRelease, 4);
  }

  // Once the capture objects have gone, waiting requests are dropped and new
  // ones fail.
  void afterCloseNothingIsCaptured() {
    TempDir dir;
    auto screen = std::make_unique<LoopingScreen>();
    LoopingScreen* screenSeen = screen.get();
    CaptureService captures(std::move(screen), null::CreateCaptureSignal());
    int dropped = 0;
    screenSeen->meanwhile = [&] {
      captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 45},
                      [&](const CaptureOutcome&) { ++dropped; });
    };
    captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 45});
    QCOMPARE(screenSeen->grabs, 1);
    captures.Close();
    QCoreApplication::processEvents();
    QCOMPARE(dropped, 0);
    CaptureOutcome outcome;
    captures.Submit(CaptureService::Signal::None, CaptureOptions{dir.Folder(), 45},
                    [&](const CaptureOutcome& o) { outcome = o; });
    QVERIFY(!outcome.written);
    QCOMPARE(std::filesystem::exists(dir.Folder() + "00000001.jpg"), false);
  }
};

QTEST_GUILESS_MAIN(TestCaptureService)
#include "test_capture_service.moc"
