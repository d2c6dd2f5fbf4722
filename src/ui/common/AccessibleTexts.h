#pragma once

// What screen readers say of the two windows' controls, on both toolkits: a
// name where the visible text says too little ("...") or nothing (a field
// beside its label), and a description of what the control does. The visible
// texts stay as they are.
#include <string>

namespace accessible {

// The configuration window.
inline constexpr char kMainDescription[] = "Configurar: a pasta e a qualidade das capturas";
inline constexpr char kDestinationName[] = "Salvar imagens em";
inline constexpr char kDestinationDescription[] = "Pasta onde as capturas são salvas; um clique a troca";
inline constexpr char kChooseName[] = "Escolher a pasta";
inline constexpr char kQualityName[] = "Qualidade";
inline constexpr char kQualityDescription[] = "Qualidade JPEG das capturas, de 0 a 100, em passos de 5";
inline constexpr char kSaveDescription[] = "Salva a pasta e a qualidade";
inline constexpr char kCloseDescription[] = "Desfaz o que não foi salvo e fecha a janela";
inline constexpr char kHelpDescription[] = "Abre a ajuda (F1)";

// The "..." button's description: which folder is chosen now.
inline std::string ChooseDescription(const std::string& folder) {
  return folder.empty() ? "Nenhuma pasta escolhida" : "Pasta escolhida: " + folder;
}

// The folder chooser.
inline constexpr char kPathName[] = "Caminho da pasta";
inline constexpr char kPathDescription[] = "Um caminho digitado leva a lista até a pasta";
inline constexpr char kListName[] = "Pastas";
inline constexpr char kListDescription[] = "Alt+Seta para baixo abre a pasta realçada; Enter escolhe a pasta aberta";
inline constexpr char kDriveName[] = "Unidade";
inline constexpr char kDriveDescription[] = "Leva a lista à pasta aberta por último nesta unidade";
inline constexpr char kOkDescription[] = "Escolhe a pasta aberta na lista";
inline constexpr char kCancelDescription[] = "Fecha sem trocar a pasta";

// A folder list entry's description: its depth in the tree, from 1 at the root.
inline std::string LevelDescription(int depth) { return "nível " + std::to_string(depth + 1); }

}  // namespace accessible
