/*
 * Builds the list of files the program reads and refuses a destination that matches one of them.
 * Each input is taken down with its resolved path and, when it exists, its device and inode; the
 * check then uses whichever of the two can be compared. The list is a snapshot of the moment it
 * was filled, while the destination is looked at afresh on each check.
 */
#include "corrida/EntradasPrograma.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "common/ArchivoNuevo.h"
#include "common/Error.h"
#include "corrida/Entorno.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"

namespace tpx {
namespace {

std::string Minusculas(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

void EntradasPrograma::Agrego(const std::filesystem::path& archivo) {
    Entrada e;
    e.Ruta = archivo;
    e.Resuelta = DestinoReal(archivo);
    struct stat st {};
    // stat follows symbolic links, so a linked table is known by the file it leads to.
    if (::stat(archivo.c_str(), &st) == 0) {
        e.Existe = true;
        e.Dispositivo = st.st_dev;
        e.Inodo = st.st_ino;
    }
    entradas_.push_back(std::move(e));
}

void EntradasPrograma::Exijo(const std::filesystem::path& destino) const {
    struct stat st {};
    const bool existe = ::stat(destino.c_str(), &st) == 0;
    const auto resuelto = DestinoReal(destino);
    for (const auto& e : entradas_) {
        // Two existing files are compared by identity, which catches a hard link under another
        // name; if either is missing, only the resolved paths can tell.
        const bool igual = existe && e.Existe ? st.st_dev == e.Dispositivo && st.st_ino == e.Inodo
                                              : resuelto == e.Resuelta;
        if (igual)
            throw ErrorTpx("No se escribe en " + destino.string() + ": es " + e.Ruta.string() +
                           ", uno de los archivos que lee el programa. Elija otro destino.");
    }
}

EntradasPrograma EntradasPrograma::De(const EntornoPrograma& entorno) {
    EntradasPrograma entradas;
    for (const PerfilLey* perfil : PerfilLey::Leyes()) {
        // The folder each law is linked to, read without adding anything to the local database.
        std::string carpeta;
        try {
            Resultado camino = entorno.Base().AbrirResultado(perfil->SqlCamino());
            if (camino.Fin()) continue;
            const Valor& c = camino.Campo("ccamino");
            carpeta = CarpetaDatos(c.EsNulo() ? perfil->CarpetaPorDefecto : c.ATexto());
        } catch (const ErrorTpx&) {
            continue;
        }
        std::vector<std::string> tablas;
        for (const auto& t : perfil->Tablas()) tablas.push_back(Minusculas(t + ".dbf"));
        std::error_code ec;
        for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            // Names compare in lower case because the file system may tell X.DBF from x.dbf; the
            // entry keeps the spelling found on disk.
            const std::string nombre = Minusculas(it->path().filename().string());
            if (std::find(tablas.begin(), tablas.end(), nombre) != tablas.end()) entradas.Agrego(it->path());
        }
    }
    const auto base = entorno.ArchivoBaseDatos();
    entradas.Agrego(base);
    // SQLite creates and removes these beside the database, so they are listed even while absent
    // and then match by path.
    for (const char* companero : {"-wal", "-shm", "-journal"}) entradas.Agrego(base.string() + companero);
    for (std::string_view nombre : {PlantillaCupon, PlantillaTalonario}) {
        try {
            entradas.Agrego(entorno.ArchivoPlantilla(nombre));
        } catch (const std::exception&) {
            // A template that is not there is read by no one.
        }
    }
    return entradas;
}

}  // namespace tpx
