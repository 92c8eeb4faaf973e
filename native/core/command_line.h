#pragma once

// What the program says on its terminal: the usage text of `ruvo --help`, and the one line of
// a second start that handed its command line to the running program. In the program's
// language, as the window is.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace ruvo {

inline constexpr std::string_view kUsageText =
    "Uso: ruvo [ruvo://join/CÓDIGO]\n"
    "\n"
    "Assista com amigos ao mesmo título, cada um no seu computador, no mesmo ritmo.\n"
    "Um link de convite (ruvo://join/CÓDIGO) abre a sala desse código; com o ruvo já\n"
    "aberto, o link vai para a janela aberta.\n"
    "\n"
    "Variáveis de ambiente:\n"
    "  RUVO_ROOMS     endereço do servidor de salas: https://…, ou http://127.0.0.1… e\n"
    "                 http://localhost… para desenvolvimento\n"
    "  RUVO_DEV_USER  uid:nome de um usuário de desenvolvimento (só com servidor local)\n"
    "  RUVO_ROOM      código de uma sala para abrir ao iniciar\n"
    "  RUVO_SRC       endereço https:// de um vídeo para tocar ao iniciar\n"
    "  RUVO_MULTI     com qualquer valor, abre outra janela em vez de usar a já aberta\n";

inline constexpr std::string_view kHandedLinkLine = "ruvo já está aberto: o link foi entregue à janela aberta.";
inline constexpr std::string_view kHandedStartLine = "ruvo já está aberto: a janela aberta foi trazida para a frente.";
inline constexpr std::string_view kUnansweredStartLine = "ruvo já está aberto, mas a janela aberta não respondeu.";

// Whether the command line (program path first) asks for the usage text.
inline bool asks_for_usage(std::span<const std::string> args) {
    return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

}  // namespace ruvo
