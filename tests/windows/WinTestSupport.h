#pragma once

// Files and folders for the Windows tests.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Files and folders: the same helpers as the Linux tests'.
#include "TempDir.h"
