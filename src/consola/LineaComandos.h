#pragma once
// The command line: every command, its words and its options declared in one table, read
// strictly (a mistake is told in one line and ends with exit code 1); the commands answer it
// (Ordenes.h).
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpx {

// Exit codes of the commands.
inline constexpr int SalidaHecha = 0;
inline constexpr int SalidaUso = 1;      // a command line mistake
inline constexpr int SalidaRechazo = 2;  // the request was refused by its checks
inline constexpr int SalidaFalla = 3;    // any other failure
// "tpx verificar": 0 the coupon is on the register and still holds, 1 it is on the register but
// changed since, 4 it is not on the register; 2 a command line mistake or input that is no
// coupon, 3 the files or the register cannot be read.
inline constexpr int SalidaCuponCambiado = 1;
inline constexpr int SalidaVerificarIlegible = 2;
inline constexpr int SalidaFueraDeRegistro = 4;

// The exit code of a command line mistake in `orden` (verificar's 1 tells a changed coupon).
int SalidaDeUso(const std::string& orden);

// A command line mistake; its text is one Spanish line that names the word at fault.
struct ErrorUso : std::runtime_error {
    using std::runtime_error::runtime_error;
    std::string Orden;  // the command read before the mistake, for the hint
};

struct LineaComandos {
    std::string Orden;                             // "" opens the desktop program
    std::vector<std::string> Palabras;             // the words after the command ("crear", a file)
    std::map<std::string, std::string> Opciones;  // by name without "--"; a flag has the value ""

    // Reads argv against the table. "--nombre valor" and "--nombre=valor"; "-h" and "--help" are
    // "--ayuda". ErrorUso for an unknown command or option, an option the command does not take,
    // a missing or empty value, a value that is an option, a repeated option, a word too many,
    // a missing option the command needs, or a value out of its form (law, numbers, dates).
    static LineaComandos Leo(int argc, char** argv);

    bool Tiene(const std::string& opcion) const { return Opciones.count(opcion) > 0; }
    std::string Valor(const std::string& opcion) const;  // "" when absent

private:
    static void LeoEn(LineaComandos& l, int argc, char** argv);
};

// One command of the table as plain data, for the documents that list it (the manual page and
// the README's usage block are checked against these).
struct OrdenDeclarada {
    std::string Nombre;                 // "" opens the desktop program
    std::vector<std::string> Palabras;  // the fixed words after the command
    std::vector<std::string> Opciones;  // names without "--": required ones first, then optional
};
std::vector<OrdenDeclarada> OrdenesDeclaradas();

// The options every command takes besides its own ("ayuda", "version").
std::vector<std::string> OpcionesGenerales();

// The usage of every command, or of one ("tpx cupon --ayuda").
std::string TextoAyuda(const std::string& orden = "");

// The hint that follows a mistake: where to read the usage.
std::string PistaAyuda(const std::string& orden);

// JSON text of a UTF-8 string, quotes included.
std::string TextoJson(const std::string& s);

}  // namespace tpx
