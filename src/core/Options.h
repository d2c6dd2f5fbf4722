#pragma once

#include <string>

// The options file: section "Opcoes", keys "Destino" and "Qualidade", in an INI
// file named like the executable with the extension "ini".

std::string OptionsFilePath(const std::string& executablePath);

// The options file in use: the one beside the executable when it is there (a
// portable copy, as always), or when it can be made there; otherwise the same
// name in a "vorn" folder of the user's settings folder (an installed copy,
// whose folder the user may not write). settingsFolder ends with its
// separator; "" keeps the file beside the executable.
std::string OptionsFileInUse(const std::string& executablePath, const std::string& settingsFolder);

// Whether the options were ever saved: the options file exists (a folder of
// that name does not count).
bool OptionsFileExists(const std::string& file);

struct StoredOptions {
  std::string destination;  // defaultDestination when none is stored
  int quality;              // 45 when none, or no usable number, is stored
  // When the file is there but was not read because others could have written
  // it or it is far too large: one line that says so, for the terminal.
  std::string ignored;
};

// defaultDestination is the user's documents folder, which only the desktop knows.
StoredOptions ReadOptions(const std::string& file, const std::string& defaultDestination);

// Writes the destination and the quality in one replacement of the file, so it
// never holds one new value beside an old one; EIniFileException when that fails.
void WriteOptions(const std::string& file, const std::string& destination, int quality);
