#pragma once
// Read-only reader of dBASE III/IV tables (.dbf). The files belong to the moratorium system,
// which may be writing them while we read: they are opened read-only, never locked, and read
// with pread in blocks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/FirmaArchivo.h"
#include "common/Valor.h"

namespace tpx {

struct CampoDbf {
    std::string Nombre;         // as written in the file (ASCII)
    char Tipo = 'C';            // C, N, F, D, L, M (memo reads as null; others are refused when read)
    std::uint32_t Desplazamiento = 0;  // within the record; byte 0 is the deleted flag
    std::uint32_t Longitud = 0;
    std::uint8_t Decimales = 0;

    bool EsNumero() const { return Tipo == 'N' || Tipo == 'F'; }
};

// iconv name of the code page given by the header's language driver byte (0: CP850).
const char* CodigoPaginaDbf(std::uint8_t controlador);

// Block of records read together; each cursor has its own.
struct BloqueDbf {
    std::vector<char> Datos;
    std::uint32_t Primero = 0;
    std::uint32_t Cantidad = 0;
};

class LectorDbf {
public:
    // Opens the file and checks its header strictly: the field list ends where the header length
    // says, the record length is the sum of the fields, and the file holds every record the
    // header counts (a shorter file was cut or is being written). Fails with ErrorTpx naming
    // the file and the damage.
    explicit LectorDbf(std::filesystem::path archivo);
    ~LectorDbf();
    LectorDbf(const LectorDbf&) = delete;
    LectorDbf& operator=(const LectorDbf&) = delete;

    const std::filesystem::path& Archivo() const { return archivo_; }
    const std::vector<CampoDbf>& Campos() const { return campos_; }
    int IndiceCampo(std::string_view nombre) const;  // letter case ignored; -1 if none
    // Records the header counts (the file holds at least these; later ones are not committed).
    std::uint32_t Registros() const { return registros_; }
    std::uint32_t LongitudRegistro() const { return longitudRegistro_; }
    const char* CodigoPagina() const { return codigoPagina_; }
    const FirmaArchivo& Firma() const { return firma_; }
    // Whether the open file (the same inode, even if another file took its name since) was
    // written since it was opened: its size, modification time or, while it still has a name,
    // change time differ. A file merely replaced by another is not changed.
    bool CambioDesdeApertura() const;

    // Bytes of record `n` (0-based), read through `bloque`; nullptr when the record is deleted.
    // Fails when a record of the block read does not start with a deleted flag (' ' or '*').
    // `secuencial` reads a large block ahead (full scans), otherwise a small one.
    const char* Registro(std::uint32_t n, BloqueDbf& bloque, bool secuencial) const;

    // Value of field `campo` of a record's bytes; `n` (0-based) only names the record in errors.
    // A malformed number or date, or a field type this reader does not know, fails with
    // ErrorTpx naming the file, the record, the field and the text as found.
    Valor Campo(const char* registro, std::size_t campo, std::uint32_t n) const;
    // Text of a C/M field converted to UTF-8, trailing blanks removed (empty = null).
    std::string Texto(std::string_view bytes) const;

    // Every live record, in file order (small files, tests and tools).
    std::vector<std::vector<Valor>> LeoTodo() const;

    // Error text naming the file, the record (1-based) and the field.
    [[noreturn]] void FallaCampo(std::uint32_t n, std::size_t campo, const std::string& que) const;

private:
    void LeoCabecera();
    void VerificoFinRegistros(std::uint64_t finRegistros, std::uint64_t tamanio) const;

    std::filesystem::path archivo_;
    int fd_ = -1;
    FirmaArchivo firma_;
    std::vector<CampoDbf> campos_;
    std::uint32_t registros_ = 0;
    std::uint32_t longitudRegistro_ = 0;
    std::uint32_t longitudCabecera_ = 0;
    const char* codigoPagina_ = "CP850";
    // UTF-8 of each byte 0x80..0xFF in the file's code page (all supported pages are single-byte).
    std::array<std::string, 128> alto_;
};

}  // namespace tpx
