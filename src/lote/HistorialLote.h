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

}  // namespace tpx
