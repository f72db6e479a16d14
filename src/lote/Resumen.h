#pragma once
// The batch folder's summary: one row per plan, as CSV.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Moneda.h"

namespace tpx {

// The summary row of a plan.
struct FilaResumen {
    int Ley = 0;
    std::int64_t Presentacion = 0;
    int Cuotas = 0;          // installments built into the file
    Moneda Total;            // the sum of their amounts to pay (once per installment)
    std::filesystem::path Archivo;  // empty when nothing was built
    std::string Observacion;        // refused installments, or why there is no file
    bool Conservado = false;        // the file of an earlier run, kept: nothing was written
    std::string Pedido;             // the request the row answers (law, period, plans, options)
};

// The summary as CSV text (UTF-8, header line, CRLF line ends, law and plan order as given)
// and written whole to `archivo` as a new regular file: a link, pipe or device planted under its
// name is replaced, never written through.
// A link, pipe or device under one of the batch's own names goes (a folder stays, and fails
// later naming it): the batch writes only regular files of its own.
void QuitoSiNoEsArchivo(const std::filesystem::path& archivo);

std::string TextoResumen(const std::vector<FilaResumen>& filas);
void EscriboResumen(const std::filesystem::path& archivo, const std::vector<FilaResumen>& filas);

}  // namespace tpx
