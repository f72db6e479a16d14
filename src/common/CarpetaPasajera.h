#pragma once
#include <filesystem>
#include <string>

namespace tpx {

// A private folder under the system's temporary folder ("<prefijo>-XXXXXX", mode 0700), removed
// with everything in it when the object goes. ErrorTpx when it cannot be made.
class CarpetaPasajera {
public:
    explicit CarpetaPasajera(const std::string& prefijo);
    ~CarpetaPasajera();
    CarpetaPasajera(const CarpetaPasajera&) = delete;
    CarpetaPasajera& operator=(const CarpetaPasajera&) = delete;
    const std::filesystem::path& Ruta() const { return ruta_; }

private:
    std::filesystem::path ruta_;
};

}  // namespace tpx
