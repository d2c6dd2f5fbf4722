#pragma once

// How the process ends when something other than the program's own return
// ends it (the display gone, a library giving up during start-up, a crash that
// follows from either): with exit code 0, as every end of the program has, and
// one line on standard error, "Vorn: <why>.", said once however many parts
// notice the same end. Every such end goes through here.
namespace os {

// Says why the process is ending, unless a reason was said already. Safe to
// call from a signal handler.
void SayWhyOnce(const char* why);

// Says why (once) and ends the process at once with exit code 0. Safe to call
// from a signal handler.
[[noreturn]] void EndProcess(const char* why);

// Ends the process at once with that exit code, once what standard output
// and standard error hold is written: nothing the process loaded (a toolkit)
// is torn down.
[[noreturn]] void EndNow(int exitCode);

// From now on an exit() anywhere in the process, a library's included, ends it
// with exit code 0 (what it has buffered still written).
void EndEveryExitWithCodeZero();

}  // namespace os
