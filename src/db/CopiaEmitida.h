#pragma once
// A copy on the register of issued coupons, and what a list of them is filtered by: the data the
// local register (Historial.h) and the office's server (RegistroOficina.h) both hand out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/Moneda.h"
#include "common/Valor.h"

namespace tpx {

// How the copy left the program.
enum class ViaCopia {
    Cupon,        // the request window or "tpx cupon"
    Reimpresion,  // "Reimprimir" of the register's window
    Talonario,    // a booklet: one file or one job with many coupons
    Lote,         // a batch: one file per plan
};

// One copy that went out.
struct CopiaEmitida {
    std::int64_t Momento = 0;  // seconds since 1970-01-01 UTC
    std::string Usuario;       // login name
    std::string Maquina;       // host name
    int Ley = 0;
    std::int64_t Presentacion = 0;
    std::int64_t Cuota = 0;
    std::string Copia;  // the copy's label ("P/T.P.X.", "P/Contribuyente"; " " for a preview copy)
    ViaCopia Via = ViaCopia::Cupon;
    std::string Impresora;           // the print queue, empty when the copy went to a file
    std::optional<int> Trabajo;      // the print system's job number
    std::filesystem::path Archivo;   // the PDF, booklet or batch file, empty when it went to a queue
    Moneda Total;                    // the amount to pay
    Fecha Vencimiento;
    bool CondicionInteres = false;   // the financing interest is in the total (charged, not just asked)
    std::string LineaPago;           // the 45 digits of the payment line
    std::string Identificador;       // unique across PCs (given when the row is written)
    std::int64_t Llegada = 0;        // when the office's server took it (UTC seconds), 0 before
};

// What to list; an empty field does not filter. The dates are local calendar days, both ends in.
struct FiltroHistorial {
    std::optional<int> Ley;
    std::optional<std::int64_t> Presentacion;
    std::optional<Fecha> Desde;
    std::optional<Fecha> Hasta;
    std::string Usuario;  // part of the login name, letter case ignored
    std::string Maquina;  // part of the host name, letter case ignored
};

}  // namespace tpx
