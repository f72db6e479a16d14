/*
 * Lets several users work in one folder through its group, and words the reason when one of them
 * is shut out. A folder counts as shared when it carries both the setgid bit and group write; new
 * files and folders made inside it then get their group bits widened to match. The diagnosis runs
 * apart from that: the file's mode and owners and the process's identity are gathered first, then
 * judged by a function that makes no system calls. An empty text from the diagnosis means it has
 * nothing to explain.
 */
#include "common/CarpetaCompartida.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>


namespace tpx {

bool CarpetaDeGrupo(const std::filesystem::path& carpeta) {
    struct stat st {};
    // An empty path, such as the parent of a bare file name, means the current folder. The
    // conditional yields a temporary path, which the reference keeps alive to the end of the
    // function.
    const auto& ruta = carpeta.empty() ? std::filesystem::path(".") : carpeta;
    return ::stat(ruta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) &&
           (st.st_mode & S_IWGRP);
}

// True also when nothing had to change; false only when the mode could not be read or set.
bool AbroAlGrupo(int fd, const std::filesystem::path& carpeta) {
    if (!CarpetaDeGrupo(carpeta)) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Bits are only added: a file created 0666 under umask 022 is 0644 and becomes 0664. The umask
    // does not apply to fchmod.
    mode_t quiero = st.st_mode | S_IRGRP | S_IWGRP;
    // Setgid on the new folder makes it shared in turn, so 0755 becomes 02775 and the next level
    // down inherits the group.
    if (S_ISDIR(st.st_mode)) quiero |= S_IXGRP | S_ISGID;
    if ((quiero & 07777) == (st.st_mode & 07777)) return true;
    return ::fchmod(fd, quiero & 07777) == 0;
}

// Parents are made first, so each new level can take its sharing from the one above.
std::error_code CreoCarpetas(const std::filesystem::path& carpeta) {
    std::error_code ec;
    if (carpeta.empty() || std::filesystem::is_directory(carpeta, ec)) return {};
    const auto padre = carpeta.parent_path();
    if (!padre.empty() && padre != carpeta)
        if (auto error = CreoCarpetas(padre)) return error;
    // Another process may create the folder after the check above, so EEXIST is accepted. If a
    // plain file holds the name, the open with O_DIRECTORY fails and reports it.
    if (::mkdir(carpeta.c_str(), 0777) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    AbroAlGrupo(fd, padre);
    ::close(fd);
    return {};
}

std::string FueraDelGrupo(const AccesoArchivo& a, const std::string& que) {
    const bool carpeta = S_ISDIR(a.Modo);
    // What the group's bits must allow for a member to use it: read and write, and a folder's search.
    const mode_t necesario = carpeta ? (S_IRGRP | S_IWGRP | S_IXGRP) : (S_IRGRP | S_IWGRP);
    // Group membership explains nothing when the group's own bits are too narrow, or for root and
    // the owner, whom those bits do not govern.
    if ((a.Modo & necesario) != necesario || a.Usuario == 0 || a.Usuario == a.Duenio) return {};
    if (std::find(a.GruposProceso.begin(), a.GruposProceso.end(), a.Grupo) != a.GruposProceso.end()) return {};
    if (a.NombreUsuario.empty() || a.NombreGrupo.empty()) return {};
    // A process gets its groups at login, so the group database can list a user whom this session
    // does not yet count.
    if (a.MiembroDeclarado)
        return "El usuario " + a.NombreUsuario + " ya es miembro del grupo " + a.NombreGrupo + ", que comparte " + que +
               ", pero esta sesión empezó antes de que lo agregaran: cierre la sesión y vuelva a entrar.";
    return "El usuario " + a.NombreUsuario + " no es miembro del grupo " + a.NombreGrupo + ", que comparte " + que +
           ". Pida al administrador que ejecute: adduser " + a.NombreUsuario + " " + a.NombreGrupo +
           " (vale desde el próximo inicio de sesión del usuario).";
}

std::string NoSePuedeLeer(const std::filesystem::path& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return {};
    const bool carpeta = S_ISDIR(st.st_mode);
    if (::access(ruta.c_str(), carpeta ? (R_OK | X_OK) : R_OK) == 0) return {};
    std::string usuario = std::to_string(::geteuid()), duenio = std::to_string(st.st_uid),
                grupo = std::to_string(st.st_gid);
    // Each name is copied at once, since the next getpwuid call may overwrite the returned record.
    // An id with no entry stays a number.
    if (const passwd* pw = ::getpwuid(::geteuid())) usuario = pw->pw_name;
    if (const passwd* pw = ::getpwuid(st.st_uid)) duenio = pw->pw_name;
    if (const group* gr = ::getgrgid(st.st_gid)) grupo = gr->gr_name;
    char permisos[10];
    const char* letras = "rwxrwxrwx";
    // The mask moves from owner read (0400) to others' execute (0001): mode 0640 gives
    // "rw-r-----".
    for (int i = 0; i < 9; ++i) permisos[i] = (st.st_mode & (0400 >> i)) ? letras[i] : '-';
    permisos[9] = '\0';
    const std::string que = carpeta ? "La carpeta " : "El archivo ";
    std::string texto = que + ruta.string() + " está, pero el usuario " + usuario + " no puede " +
                        (carpeta ? "leerla" : "leerlo") + " (dueño " + duenio + ", grupo " + grupo + ", permisos " +
                        permisos + ").";
    const std::string fuera = FueraDelGrupo(ruta, ruta.string());
    if (!fuera.empty()) return texto + " " + fuera;
    return texto + " Pida al administrador que dé permiso de lectura " + (carpeta ? "de la carpeta" : "del archivo") +
           " al grupo " + grupo + " y que el usuario " + usuario + " sea miembro de ese grupo.";
}

std::string MotivoLectura(int numero) {
    switch (numero) {
        case EACCES:
        case EPERM: return "no hay permiso para leerlo";
        case ENOENT: return "no existe";
        case EISDIR: return "es una carpeta";
        case EIO: return "falla de lectura del disco";
        case EMFILE:
        case ENFILE: return "hay demasiados archivos abiertos";
        case ENOMEM: return "falta memoria";
        case ELOOP: return "la ruta tiene demasiados enlaces";
        case ENAMETOOLONG: return "el nombre es demasiado largo";
        default: return "falla del sistema número " + std::to_string(numero);
    }
}

std::string FueraDelGrupo(const std::filesystem::path& ruta, const std::string& que) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return {};
    AccesoArchivo a;
    a.Modo = st.st_mode;
    a.Duenio = st.st_uid;
    a.Grupo = st.st_gid;
    a.Usuario = ::geteuid();
    // Added separately because getgroups need not include the effective group.
    a.GruposProceso.push_back(::getegid());
    const int cuantos = ::getgroups(0, nullptr);
    if (cuantos > 0) {
        std::vector<gid_t> grupos(static_cast<std::size_t>(cuantos));
        const int n = ::getgroups(cuantos, grupos.data());
        if (n > 0) a.GruposProceso.insert(a.GruposProceso.end(), grupos.begin(), grupos.begin() + n);
    }
    if (const passwd* pw = ::getpwuid(a.Usuario)) a.NombreUsuario = pw->pw_name;
    if (const group* gr = ::getgrgid(a.Grupo)) {
        a.NombreGrupo = gr->gr_name;
        for (char** m = gr->gr_mem; m && *m; ++m) a.MiembroDeclarado = a.MiembroDeclarado || a.NombreUsuario == *m;
    }
    return FueraDelGrupo(a, que);
}

}  // namespace tpx
