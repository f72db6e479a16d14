#pragma once
// A folder shared by the members of a group (the installed program's /var/lib/tpx: owned by the
// group, group-writable, with the set-group-ID bit so what is made in it takes the group). What
// the program makes there must stay usable by every member, whatever the creator's umask; files
// written anywhere else keep the mode the umask gives them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tpx {

// True when `carpeta` is shared by its group: set-group-ID and writable by the group.
bool CarpetaDeGrupo(const std::filesystem::path& carpeta);

// Gives the group read and write on the open file `fd` (a folder: also search) when it lies in a
// folder shared by its group. Returns false only when that change was needed and failed.
bool AbroAlGrupo(int fd, const std::filesystem::path& carpeta);

// Makes `carpeta` and any missing folder above it, as create_directories does; each new folder
// whose parent is shared by its group is opened to the group too. Returns the system's error of
// the folder that could not be made (none when all are there).
std::error_code CreoCarpetas(const std::filesystem::path& carpeta);

// What stands between a user and a file (or folder) that the group could use, as needed to tell
// them what to ask the administrator for.
struct AccesoArchivo {
    mode_t Modo = 0;   // st_mode of the file or folder
    uid_t Duenio = 0;  // its owner
    gid_t Grupo = 0;   // its group
    uid_t Usuario = 0;                  // the running user (effective)
    std::vector<gid_t> GruposProceso;   // the process's groups (effective and supplementary)
    std::string NombreUsuario;          // login name of Usuario
    std::string NombreGrupo;            // name of Grupo
    bool MiembroDeclarado = false;      // the group's member list names the user (a later login has it)
};

// The sentence that tells the user they are outside the group that shares `que` (the file or
// folder named in it) and what the administrator runs, or empty when the group is not what
// keeps them out (they own it, are in the group, or the group has no read and write on it).
std::string FueraDelGrupo(const AccesoArchivo& a, const std::string& que);

// FueraDelGrupo for the real file or folder `ruta` and the running process; empty when it
// cannot be looked at.
std::string FueraDelGrupo(const std::filesystem::path& ruta, const std::string& que);

// When `ruta` is there but the running user cannot read it (a folder: list and enter it), the
// sentence that says so, naming it, its owner, its group and its permissions, and what to ask the
// administrator for; empty when it can be read or is not there.
std::string NoSePuedeLeer(const std::filesystem::path& ruta);

// The system's reason for a failed read in Spanish ("no hay permiso para leerlo").
std::string MotivoLectura(int numero);

}  // namespace tpx
