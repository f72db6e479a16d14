#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Valor.h"

namespace tpx {

// The reader has a CampoDbf of its own (db/LectorDbf.h); this one lives in an inline namespace
// so the two are different types for the linker (one name, two layouts would break the
// one-definition rule), while tpx::CampoDbf still names it where this header is included.
inline namespace escritura {

// One column of a dBASE file: name (up to 10 characters, stored upper case), type
// C (text), N or F (number), D (date, always 8 wide) or L (logical, always 1 wide).
struct CampoDbf {
    std::string Nombre;
    char Tipo = 'C';
    int Largo = 0;
    int Decimales = 0;
};

}  // namespace escritura

// Writes a dBASE IV table (no memo) row by row through a large buffer, so millions of
// rows go out quickly. The header is finished by Cerrar (or the destructor).
class EscritorDbf {
public:
    // `idioma` is the language driver byte of the header, which fixes the code page of
    // the texts: 0x01 CP437, 0x02 CP850, 0x03 CP1252, 0x57 CP1252, 0x64 CP852,
    // 0x65 CP866, 0x66 CP865, 0x67 CP861, 0xC8 CP1250, 0xC9 CP1251.
    EscritorDbf(const std::filesystem::path& archivo, std::vector<CampoDbf> campos,
                std::uint8_t idioma = 0x02);
    ~EscritorDbf();
    EscritorDbf(const EscritorDbf&) = delete;
    EscritorDbf& operator=(const EscritorDbf&) = delete;

    // Appends one record, one value per field in field order. A null leaves the field
    // blank; texts (UTF-8) are converted to the file's code page and cut or blank-padded;
    // numbers are right-aligned with the field's decimals (one that does not fit fails
    // with ErrorTpx); dates go as YYYYMMDD; logicals as 'T'/'F'. `borrado` marks the
    // record deleted, as dBASE leaves it until the table is packed.
    void Agregar(const std::vector<Valor>& fila, bool borrado = false);

    // Date written as the last update in the header; today's date unless set.
    void FijoFechaActualizacion(const Fecha& fecha) { fechaActualizacion_ = fecha; }

    // Writes the remaining rows, the end-of-file byte and the final header. Idempotent.
    void Cerrar();

    std::uint32_t Registros() const { return registros_; }

private:
    void Vuelco();
    void EscriboEncabezado();
    void EscriboTexto(char* destino, const CampoDbf& campo, const Valor& v);
    void EscriboNumero(char* destino, const CampoDbf& campo, const Valor& v);
    [[noreturn]] void FallaCampo(const CampoDbf& campo, const std::string& motivo) const;

    std::filesystem::path archivo_;
    std::vector<CampoDbf> campos_;
    std::uint8_t idioma_;
    const char* codigoPagina_ = nullptr;
    std::FILE* f_ = nullptr;
    std::vector<char> bufer_;
    std::size_t usado_ = 0;
    std::size_t largoRegistro_ = 1;
    std::uint32_t registros_ = 0;
    Fecha fechaActualizacion_;
    std::unordered_map<std::string, std::string> convertidos_;  // non-ASCII texts already converted
};

}  // namespace tpx
