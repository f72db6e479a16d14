#pragma once
// A file written whole or not at all. The contents go to a file with no name (or a hidden
// temporary name) in the final name's folder, every write is checked, the data reach the disk,
// and only then does the file take its final name. A run that fails, or is killed, leaves any
// earlier file of that name as it was and never a half-written one under it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tpx {

// The system's reason for an error number, in Spanish ("no queda espacio en el disco").
std::string MotivoSistema(int numero);

class ArchivoNuevo {
public:
    // Whether an existing file of the final name may be replaced.
    enum class Reemplazo { Permitido, Prohibido };

    // Opens the new contents for `destino`. Fails with ErrorTpx naming the file and the reason
    // when its folder is missing or cannot be written, or when `destino` is a folder. A device
    // or a pipe under that name (/dev/stdout, /dev/full) is written in place, every write checked.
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
    int fd_ = -1;
    bool enSuLugar_ = false;  // a device or pipe, written in place
    int error_ = 0;
};

// Removes the temporary files that runs killed while writing `destino` left in its folder.
// A temporary still held by a live run is kept. Called by every ArchivoNuevo.
void LimpioTemporalesHuerfanos(const std::filesystem::path& destino);

}  // namespace tpx
