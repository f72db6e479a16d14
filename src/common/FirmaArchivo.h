#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace tpx {

// What tells one version of a file from the next: size and modification time, and the file
// itself (device, inode) and its change time, which no copy or restore can set back.
struct FirmaArchivo {
    std::int64_t Tamanio = -1;
    std::int64_t ModificadoNs = 0;
    std::int64_t CambiadoNs = 0;
    std::uint64_t Dispositivo = 0;
    std::uint64_t Inodo = 0;
    bool operator==(const FirmaArchivo&) const = default;
};

// The signature of what `stat` or `fstat` found.
FirmaArchivo FirmaDe(const struct stat& st);
// The file's signature now; Tamanio = -1 when it cannot be looked up.
FirmaArchivo FirmaDe(const std::filesystem::path& archivo);

}  // namespace tpx
