#include "ui/common/MainFormHandlers.h"

void MainFormHandlers::LoadOptions() {
  const StoredOptions options = logic_.LoadOptions();
  Fill(options.destination, options.quality);
}

void MainFormHandlers::btCloseClick() {
  LoadOptions();
  CloseWindow();
}

void MainFormHandlers::Sair1Click() {
  logic_.Quit();
  CloseWindow();
}

void MainFormHandlers::SelDirDestino() {
  const std::string folder = ChooseFolder(Destination());
  // The quality box has had its value brought into range when the focus left it.
  if (!folder.empty()) Fill(folder, Quality());
  logic_.ChooserClosed();
}
