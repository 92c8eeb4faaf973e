#pragma once

// What the program says on its terminal: the usage text of `ruvo --help`, the refusal of an
// option it does not know or of an argument too many, and the one line of a second start that
// handed its command line to the running program. In the program's language, as the window is.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ruvo {

// The first line of the usage text, and all that an unknown option gets after its own line.
inline constexpr std::string_view kUsageLine = "Uso: ruvo [--help | --version | ruvo://join/CÓDIGO]\n";

inline constexpr std::string_view kUsageDetails =
    "\n"
    "Assista com amigos ao mesmo título, cada um no seu computador, no mesmo ritmo.\n"
    "Um link de convite (ruvo://join/CÓDIGO) abre a sala desse código; com o ruvo já\n"
    "aberto, o link vai para a janela aberta.\n"
    "\n"
    "Opções:\n"
    "  --help, -h     mostra este texto\n"
    "  --version      mostra a versão do ruvo\n"
    "\n"
    "Variáveis de ambiente:\n"
    "  RUVO_ROOMS     endereço do servidor de salas: https://…, ou http://127.0.0.1… e\n"
    "                 http://localhost… para desenvolvimento\n"
    "  RUVO_DEV_USER  uid:nome de um usuário de desenvolvimento (só com servidor local)\n"
    "  RUVO_ROOM      código de uma sala para abrir ao iniciar\n"
    "  RUVO_SRC       endereço https:// de um vídeo para tocar ao iniciar\n"
    "  RUVO_MULTI     com qualquer valor, abre outra janela em vez de usar a já aberta\n";

inline constexpr std::string_view kUnknownOption = "ruvo: opção desconhecida: ";    // + the option
inline constexpr std::string_view kExtraArgument = "ruvo: argumento inesperado: ";  // + the argument

inline constexpr std::string_view kHandedLinkLine = "ruvo já está aberto: o link foi entregue à janela aberta.";
inline constexpr std::string_view kHandedStartLine = "ruvo já está aberto: a janela aberta foi trazida para a frente.";
inline constexpr std::string_view kUnansweredStartLine = "ruvo já está aberto, mas a janela aberta não respondeu.";

// What the command line (program path first) asks of the program before it starts. Help wins
// wherever it stands; otherwise the first option it does not know is refused, and so is any
// argument beyond the one it takes (an option or a room-join link).
enum class Asked { start, usage, version, unknown_option, extra_argument };

struct CommandLineAsk {
    Asked asked = Asked::start;
    std::string argument;  // the unknown option, or the first argument too many
};

inline CommandLineAsk read_command_line(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--help" || args[i] == "-h") return {Asked::usage, {}};
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].starts_with('-') && args[i] != "--version") return {Asked::unknown_option, args[i]};
    if (args.size() > 2) return {Asked::extra_argument, args[2]};
    if (args.size() == 2 && args[1] == "--version") return {Asked::version, {}};
    return {};
}

}  // namespace ruvo
