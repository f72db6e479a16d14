#pragma once
// The files the program reads, so that no output lands on one of them: the linked tables of each
// law, the local database with its companions, the templates.
#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tpx {

struct EntornoPrograma;

class EntradasPrograma {
public:
    // Every input of the program run in `entorno`, read without adding anything to its database.
    static EntradasPrograma De(const EntornoPrograma& entorno);

    void Agrego(const std::filesystem::path& archivo);

    // ErrorTpx naming both when `destino` is (by device and inode, or, not there yet, by the
    // path it resolves to) one of the program's inputs.
    void Exijo(const std::filesystem::path& destino) const;

private:
    struct Entrada {
        std::filesystem::path Ruta, Resuelta;
        bool Existe = false;
        dev_t Dispositivo = 0;
        ino_t Inodo = 0;
    };
    std::vector<Entrada> entradas_;
};

}  // namespace tpx
