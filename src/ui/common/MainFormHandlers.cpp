#include "ui/common/MainFormHandlers.h"

void MainFormHandlers::LoadOptions() {
  const StoredOptions options = logic_.LoadOptions();
  SetDestination(options.destination);
  SetQuality(options.quality);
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
  if (!folder.empty()) SetDestination(folder);
  logic_.ChooserClosed();
}
