#pragma once
#include <filesystem>
#include <string>

namespace tpx {

// A private folder under the system's temporary folder ("<prefijo>-XXXXXX", mode 0700), removed
// with everything in it when the object goes; locked while it lives, so that the first of a
// later process removes those that killed runs left. ErrorTpx when it cannot be made.
class CarpetaPasajera {
public:
    explicit CarpetaPasajera(const std::string& prefijo);
    ~CarpetaPasajera();
    CarpetaPasajera(const CarpetaPasajera&) = delete;
    CarpetaPasajera& operator=(const CarpetaPasajera&) = delete;
    const std::filesystem::path& Ruta() const { return ruta_; }

private:
    std::filesystem::path ruta_;
    int cerrojo_ = -1;
};

}  // namespace tpx
