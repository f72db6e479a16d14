#pragma once
// A file written whole or not at all. The contents go to a file with no name (or a hidden
// temporary name) in the final name's folder, every write is checked, the data reach the disk,
// and only then does the file take its final name. A run that fails, or is killed, leaves any
// earlier file of that name as it was and never a half-written one under it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Error.h"

namespace tpx {

// A file that could not be written (a full disk, a folder gone, no permission): the run that
// writes many files stops at once rather than fail plan after plan.
class ErrorDisco : public ErrorTpx {
public:
    using ErrorTpx::ErrorTpx;
};

// The system's reason for an error number, in Spanish ("no queda espacio en el disco").
std::string MotivoSistema(int numero);

class ArchivoNuevo {
public:
    // Whether an existing file of the final name may be replaced.
    enum class Reemplazo { Permitido, Prohibido };

    // Opens the new contents for `destino`. Fails with ErrorTpx naming the file and the reason
    // when its folder is missing or cannot be written, or when `destino` is a folder. A device
    // or a pipe under that name (/dev/stdout, /dev/full) is written in place, every write checked.
    // A link is written through to the file it names (created when the link dangles), and a
    // file replaced keeps its permissions, as cp does.
    explicit ArchivoNuevo(std::filesystem::path destino, Reemplazo reemplazo = Reemplazo::Permitido);
    // Without Confirmo the new contents are dropped and the final name is left untouched.
    ~ArchivoNuevo();
    ArchivoNuevo(const ArchivoNuevo&) = delete;
    ArchivoNuevo& operator=(const ArchivoNuevo&) = delete;

    // Appends bytes; the first failure is kept and reported by Confirmo (a full disk included).
    void Escribo(const void* datos, std::size_t largo);
    // The contents written so far, read back from the disk before the file takes its name.
    // Fails with ErrorTpx (with the reason) for a device or a pipe, or when the read fails.
    std::vector<std::uint8_t> Releo();
    // False once a write has failed.
    bool Correcto() const { return error_ == 0; }

    // Makes the contents durable and gives them the final name. Fails with ErrorTpx naming the
    // file and the system's reason when any write, the flush or the naming failed; with
    // Reemplazo::Prohibido also when the name was taken meanwhile (errno EEXIST).
    void Confirmo();

    // With Reemplazo::Prohibido: when the name is taken by the time Confirmo names the file,
    // the contents take the name `siguiente` proposes then (in the same folder), and so on; no
    // file is ever replaced. Destino() tells the name taken.
    void OtroNombreSiOcupado(std::function<std::filesystem::path()> siguiente) { siguiente_ = std::move(siguiente); }

    const std::filesystem::path& Destino() const { return destino_; }
    // The error number of the first failure (0 while none).
    int Error() const { return error_; }

private:
    void Descarto() noexcept;
    [[noreturn]] void Fallo(const std::string& que, int numero);
    [[noreturn]] void FalloAlCrear(int numero);

    std::filesystem::path destino_;
    std::filesystem::path carpeta_;
    std::filesystem::path temporal_;  // empty while the contents have no name
    Reemplazo reemplazo_;
    std::function<std::filesystem::path()> siguiente_;
    int fd_ = -1;
    int modo_ = -1;           // the permissions of the file replaced, kept
    bool enSuLugar_ = false;  // a device or pipe, written in place
    int error_ = 0;
};

// Removes the temporary files that killed runs left in the folder of `destino`. A temporary
// still held by a live run is kept. Called by the first ArchivoNuevo of each folder in a process.
void LimpioTemporalesHuerfanos(const std::filesystem::path& destino);

// The file that writing `destino` reaches: links followed as cp follows them, a dangling one
// included (to the file it names, not there yet), the path made absolute and normal.
std::filesystem::path DestinoReal(const std::filesystem::path& destino);

}  // namespace tpx
