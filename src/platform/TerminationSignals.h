#pragma once

#include <functional>

// Requests to end the program from outside (SIGTERM, SIGHUP, SIGINT: a logout
// or kill). Once caught, they no longer end the process on the spot.
void CatchTerminationSignals();

// True once such a request has arrived.
bool TerminationRequested();

// Calls onRequest on the event loop's thread for each request, also for one
// that came before. Needs a Qt event loop; call once.
void WatchTerminationSignals(std::function<void()> onRequest);
