#!/bin/sh
# Stands in for the Windows lane where this machine has no Wine to run it: a
# skip where the release offers no Wine (Debian testing at times), a failure
# where it does and Wine is merely missing. Either way it says why.
if apt-cache policy wine 2>/dev/null | awk '/Candidate:/ && $2 != "(none)" { found = 1 } END { exit !found }'; then
  echo "Wine is not installed, though this release offers it (scripts/deps --test installs it): the Windows lane cannot run"
  exit 1
fi
echo "This release offers no Wine: the Windows lane (the Windows build's tests, vorn.exe and its setup under Wine) is skipped"
exit 77
