#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "common/Error.h"

namespace tpx {

std::string MotivoSistema(int numero) {
    switch (numero) {
        case ENOSPC: return "no queda espacio en el disco";
        case EDQUOT: return "se agotó la cuota de disco del usuario";
        case EFBIG: return "el archivo supera el tamaño que el sistema permite";
        case EACCES:
        case EPERM: return "no hay permiso para escribir allí";
        case ENOENT: return "la carpeta no existe";
        case ENOTDIR: return "una parte de la ruta no es una carpeta";
        case EISDIR: return "es una carpeta";
        case EROFS: return "el disco es de solo lectura";
        case ENAMETOOLONG: return "el nombre es demasiado largo";
        case ELOOP: return "la ruta tiene demasiados enlaces";
        case EEXIST: return "ya existe un archivo con ese nombre";
        case EIO: return "falla de lectura o escritura del disco";
        case EMFILE:
        case ENFILE: return "hay demasiados archivos abiertos";
        case ENOMEM: return "falta memoria";
        case EPIPE: return "el destino se cerró antes de terminar";
        case ETXTBSY: return "el archivo está en uso";
        case EXDEV: return "el archivo temporal quedó en otro disco";
        default: return "falla del sistema número " + std::to_string(numero);
    }
}

namespace {

std::string Sufijo() {
    // One generator a thread: files may be confirmed in several threads at once.
    static thread_local std::mt19937_64 azar{std::random_device{}()};
    static const char letras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += letras[azar() % (sizeof letras - 1)];
    return s;
}

// Hidden, beside the final name, recognisable by the cleaner of orphans. Short whatever the
// final name: a name of the system's largest length still has a temporary name.
const std::string PrefijoTemporal = ".tpx-tmp-";

bool EscriboTodo(int fd, const char* p, std::size_t largo, int& error) {
    while (largo > 0) {
        const ssize_t n = ::write(fd, p, largo);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        p += n;
        largo -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ArchivoNuevo::ArchivoNuevo(std::filesystem::path destino, Reemplazo reemplazo)
    : destino_(std::move(destino)), reemplazo_(reemplazo) {
    if (destino_.empty() || !destino_.has_filename())
        throw ErrorTpx("No se puede escribir el archivo \"" + destino_.string() + "\": falta su nombre.");
    // A link to a file: the file it names is the one replaced, the link stays; a dangling
    // link names the file to create.
    std::error_code ec;
    if (std::filesystem::is_symlink(destino_, ec)) destino_ = DestinoReal(destino_);
    struct stat st {};
    if (::stat(destino_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Fallo("escribir", EISDIR);
        if (S_ISREG(st.st_mode)) modo_ = static_cast<int>(st.st_mode & 07777);
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe cannot be replaced: it is written in place.
            if (reemplazo_ == Reemplazo::Prohibido) Fallo("escribir", EEXIST);
            fd_ = ::open(destino_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) Fallo("escribir", errno);
            enSuLugar_ = true;
            return;
        }
    }
    carpeta_ = destino_.parent_path();
    if (carpeta_.empty()) carpeta_ = ".";
    LimpioTemporalesHuerfanos(destino_);

    // A file with no name vanishes by itself if the run is killed before it is named.
    fd_ = ::open(carpeta_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
        if (::access("/proc/self/fd", X_OK) == 0) {
            // In a folder the group shares, every member can replace it later.
            AbroAlGrupo(fd_, carpeta_);
            return;
        }
        ::close(fd_);
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        FalloAlCrear(errno);
    }
    // File systems without nameless files: a hidden name, locked while this run lives.
    for (int intento = 0; fd_ < 0; ++intento) {
        temporal_ = carpeta_ / (PrefijoTemporal + Sufijo());
        fd_ = ::open(temporal_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0) {
            const int e = errno;
            temporal_.clear();
            if (e == EEXIST && intento < 100) continue;
            FalloAlCrear(e);
        }
        ::flock(fd_, LOCK_EX);
        // A cleaner that took the lock first removed the file: start again with another name.
        struct stat propio {};
        if (::fstat(fd_, &propio) == 0 && propio.st_nlink == 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    AbroAlGrupo(fd_, carpeta_);
}

ArchivoNuevo::~ArchivoNuevo() { Descarto(); }

void ArchivoNuevo::Descarto() noexcept {
    if (!temporal_.empty()) ::unlink(temporal_.c_str());
    temporal_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ArchivoNuevo::Fallo(const std::string& que, int numero) {
    Descarto();
    throw ErrorDisco("No se pudo " + que + " el archivo " + destino_.string() + ": " + MotivoSistema(numero) + ".");
}

void ArchivoNuevo::FalloAlCrear(int numero) {
    // "No such file" in a folder that is there: a folder where no file can be made (/proc).
    std::error_code ec;
    if (numero == ENOENT && std::filesystem::is_directory(carpeta_, ec)) {
        Descarto();
        throw ErrorDisco("No se pudo escribir el archivo " + destino_.string() + ": la carpeta " + carpeta_.string() +
                       " no admite archivos nuevos.");
    }
    Fallo("escribir", numero);
}

void ArchivoNuevo::Escribo(const void* datos, std::size_t largo) {
    if (error_ != 0) return;
    if (fd_ < 0) {
        error_ = EBADF;
        return;
    }
    EscriboTodo(fd_, static_cast<const char*>(datos), largo, error_);
}

std::vector<std::uint8_t> ArchivoNuevo::Releo() {
    if (error_ != 0) Fallo("escribir", error_);
    if (fd_ < 0 || enSuLugar_) Fallo("leer", EBADF);
    std::vector<std::uint8_t> leidos;
    std::uint8_t bloque[65536];
    for (off_t desde = 0;;) {
        const ssize_t n = ::pread(fd_, bloque, sizeof bloque, desde);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fallo("leer", errno);
        }
        if (n == 0) break;
        leidos.insert(leidos.end(), bloque, bloque + n);
        desde += n;
    }
    return leidos;
}

void ArchivoNuevo::Confirmo() {
    if (fd_ < 0) Fallo("escribir", EBADF);
    if (error_ != 0) Fallo("escribir", error_);
    if (enSuLugar_) {
        const int r = ::close(fd_);
        fd_ = -1;
        if (r != 0 && errno != EINTR) Fallo("escribir", errno);
        return;
    }
    if (modo_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(modo_)) != 0) Fallo("escribir", errno);
    if (::fsync(fd_) != 0) Fallo("escribir", errno);
    if (temporal_.empty()) {
        // The nameless file takes a hidden name first; the final name comes last, in one step.
        const std::string propio = "/proc/self/fd/" + std::to_string(fd_);
        for (int intento = 0;; ++intento) {
            temporal_ = carpeta_ / (PrefijoTemporal + Sufijo());
            if (::linkat(AT_FDCWD, propio.c_str(), AT_FDCWD, temporal_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            const int e = errno;
            temporal_.clear();
            if (e == EEXIST && intento < 100) continue;
            Fallo("escribir", e);
        }
    }
    // The close is checked before the naming; a second descriptor keeps the lock meanwhile, so
    // no cleaner takes the named temporary for an orphan.
    const int guarda = ::dup(fd_);
    const int cierre = ::close(fd_);
    fd_ = guarda;
    if (cierre != 0 && errno != EINTR) Fallo("escribir", errno);

    if (reemplazo_ == Reemplazo::Permitido) {
        if (::rename(temporal_.c_str(), destino_.c_str()) != 0) Fallo("escribir", errno);
    } else {
        // A name another run took meanwhile: the next one proposed, when there is a next one.
        for (int intento = 0;; ++intento) {
            int e = 0;
            if (::renameat2(AT_FDCWD, temporal_.c_str(), AT_FDCWD, destino_.c_str(), RENAME_NOREPLACE) != 0) {
                e = errno;
                // A file system without that kind of rename: a second name never replaces one either.
                if (e == EINVAL || e == ENOSYS) {
                    if (::link(temporal_.c_str(), destino_.c_str()) == 0) {
                        ::unlink(temporal_.c_str());
                        e = 0;
                    } else {
                        e = errno;
                    }
                }
            }
            if (e == 0) break;
            if (e != EEXIST || !siguiente_ || intento >= 10000) Fallo("escribir", e);
            const auto otro = siguiente_();
            if (otro.parent_path() != destino_.parent_path()) Fallo("escribir", e);
            destino_ = otro;
        }
    }
    temporal_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The new name itself reaches the disk.
    const int dir = ::open(carpeta_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void LimpioTemporalesHuerfanos(const std::filesystem::path& destino) {
    std::filesystem::path carpeta = destino.parent_path();
    if (carpeta.empty()) carpeta = ".";
    // Once per folder and process: a batch of many files never lists its folder again.
    {
        static std::mutex mutex;
        static std::set<std::string> limpias;
        std::error_code ec;
        const auto clave = std::filesystem::weakly_canonical(carpeta, ec).string();
        std::lock_guard<std::mutex> l(mutex);
        if (!limpias.insert(ec ? carpeta.string() : clave).second) return;
    }
    const std::string anterior = "." + destino.filename().string() + ".tmp-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        // Today's short names, and those of earlier versions for this name (".<name>.tmp-").
        if (nombre.rfind(PrefijoTemporal, 0) != 0 && nombre.rfind(anterior, 0) != 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        // Its run holds the lock while it lives: a free lock means the run is gone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
        ::close(fd);
    }
}

std::filesystem::path DestinoReal(const std::filesystem::path& destino) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(destino, ec);
    if (ec) p = destino;
    // At most as many links as the system follows.
    for (int saltos = 0; saltos < 40; ++saltos) {
        if (!std::filesystem::is_symlink(p, ec)) break;
        const auto apunta = std::filesystem::read_symlink(p, ec);
        if (ec) break;
        p = apunta.is_absolute() ? apunta : p.parent_path() / apunta;
    }
    const auto normal = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : normal;
}

}  // namespace tpx
