#pragma once
#include <cstdint>
#include <string>

namespace tpx {

class BaseDatos;
struct PerfilLey;

// The request window's steps that need no widget: the window and the command line share them.

// The load step: reads (or adds) the law's `Camino` row, sets `rutaActual` to its data folder
// and attaches the six tables when the folder holds the law's presentations file.
struct EstadoCarga {
    std::string Carpeta;  // the folder shown in the folder box
    bool Correcta = false;
};
EstadoCarga CargoCamino(BaseDatos& base, const PerfilLey& perfil, std::string& rutaActual);

// "Vincular": attaches the six tables again from the folder typed in `textoCamino` and stores it.
// On success `textoCamino` holds the stored folder: a relative folder made absolute (from the
// current folder), one trailing separator removed. On failure nothing changes but `rutaActual`.
bool VinculoCarpeta(BaseDatos& base, const PerfilLey& perfil, std::string& textoCamino, std::string& rutaActual);

// A law's folder, its data folder or its plans' table that is there but cannot be read: the
// sentence that says which, and why; empty when none (a missing one is told as missing). Both
// faces add it to their message for a folder that cannot be linked.
std::string CarpetaIlegible(const PerfilLey& perfil, const std::string& carpeta);

// The reasons a request is refused, with their messages.
enum class Rechazo {
    Ninguno,
    PresentacionNoIngresada,
    CuotaNoIngresada,
    PresentacionInexistente,
    NoFinanciada,
    CuotaInexistente,
};
const char* MensajeRechazo(Rechazo r);
bool FocoEnPresentacion(Rechazo r);  // else the installment box takes the focus

// A plan of 1 to 6 digits and an installment of 1 to 3, both positive, as the window's boxes take them.
Rechazo ValidoEntrada(std::int64_t presentacion, std::int64_t cuota);
// Fails with ErrorTpx (naming the table and the cause) when the law's tables cannot be read,
// and when the plan, or the installment, appears more than once in its file (ExijoClaveUnica).
Rechazo VerificoCuota(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion, std::int64_t cuota);

// A plan, installment or locality is one record of its file: when the records of the attached
// `tabla` that match `donde` are more than one, fails with ErrorTpx naming `que` (the key, in
// words: "La cuota 3 de la presentación 100101"), the file and the record numbers, since either
// could be the true one. `campo` is any field of the file (to find the file's path).
void ExijoClaveUnica(BaseDatos& base, const std::string& tabla, const std::string& campo, const std::string& donde,
                     const std::string& que);

}  // namespace tpx
