#pragma once
// Small dBASE tables for the index tests, written by the program's EscritorDbf. Apart from the
// tests so that the writer's field type and the reader's never meet in one file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Valor.h"

namespace prueba {

struct FilaIndice {
    std::optional<std::int64_t> Clave = std::nullopt;
    std::string Texto = {};
    std::optional<tpx::Fecha> Vence = std::nullopt;
    bool Borrada = false;
};

// A table NCLAVE N(8), CTEXTO C(10), FVENCE D with the given rows (blank where unset).
void EscriboTablaIndice(const std::filesystem::path& archivo, const std::vector<FilaIndice>& filas);

// The same table with `filas` rows keyed 1, 1, 2, 2, ... (two records a key, in key order as
// the moratorium system writes them), texts "R<record>".
void EscriboTablaIndiceGrande(const std::filesystem::path& archivo, std::uint32_t filas);

}  // namespace prueba
