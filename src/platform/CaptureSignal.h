#pragma once

// The capture's confirmation: a beep, then Scroll Lock pressed twice 100 ms
// apart, so its light blinks once and ends as it was. Runs to completion.
void SignalCapture();

// Runs SignalCapture on a short-lived detached thread; if none can be started,
// the signal is left out silently.
void StartCaptureSignal();
