#include "common/CarpetaPasajera.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <set>

#include "common/Error.h"

namespace tpx {
namespace {

// The folders of this prefix that killed runs left behind: a live run holds its folder's lock,
// and a folder just made (not locked yet) is young. Once per prefix and process.
void BarroHuerfanas(const std::string& prefijo) {
    static std::mutex mutex;
    static std::set<std::string> barridos;
    {
        std::lock_guard<std::mutex> l(mutex);
        if (!barridos.insert(prefijo).second) return;
    }
    std::error_code ec;
    const auto temporal = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    const std::string inicio = prefijo + "-";
    for (std::filesystem::directory_iterator it(temporal, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        if (nombre.size() != inicio.size() + 6 || nombre.rfind(inicio, 0) != 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool propia = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
        const bool vieja = propia && std::time(nullptr) - st.st_mtim.tv_sec > 60;
        if (vieja && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code borrado;
            std::filesystem::remove_all(it->path(), borrado);
        }
        ::close(fd);
    }
}

}  // namespace

CarpetaPasajera::CarpetaPasajera(const std::string& prefijo) {
    BarroHuerfanas(prefijo);
    std::string modelo = (std::filesystem::temp_directory_path() / (prefijo + "-XXXXXX")).string();
    if (!::mkdtemp(modelo.data())) throw ErrorTpx("No se puede crear la carpeta temporal " + modelo + ".");
    ruta_ = modelo;
    // Held while this object lives: the sweep of a later run leaves the folder alone.
    cerrojo_ = ::open(ruta_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cerrojo_ >= 0) ::flock(cerrojo_, LOCK_EX);
}

CarpetaPasajera::~CarpetaPasajera() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
    if (cerrojo_ >= 0) ::close(cerrojo_);
}

}  // namespace tpx
