#pragma once
// The register's rows of booklets and batches: each installment's copies, gathered as they go
// into the file and put on record once the file is done.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Historial.h"

namespace tpx {

class BaseDatos;
struct PerfilLey;
struct ValoresCupon;

// The rows of one installment's copies (`leyendas`), from the form values of its last formula load.
void AgregoCopiasCuota(std::vector<CopiaEmitida>& emitidas, ViaCopia via, const PerfilLey& perfil,
                       std::int64_t presentacion, std::int64_t cuota, const ValoresCupon& v,
                       const std::vector<std::string>& leyendas);

// The rows on record in one transaction. ErrorTpx naming the file when they could not be written.
void AnotoEmitidas(BaseDatos& base, const std::vector<CopiaEmitida>& emitidas);

// The rows of a file about to take its name, written as intended; and confirmed once it took it.
// A failure of either is ErrorDisco naming the local database (a full disk, a lock held past the
// wait): it stops a batch, as every later plan would fail the same way.
std::vector<std::int64_t> AnotoPrevistas(BaseDatos& base, std::vector<CopiaEmitida>& emitidas);
void ConfirmoPrevistas(BaseDatos& base, const std::vector<std::int64_t>& ids, const std::vector<CopiaEmitida>& emitidas);
// Intended rows left by a killed run, confirmed or dropped; a failure is left for the next run.
void RevisoPrevistas(BaseDatos& base);

}  // namespace tpx
