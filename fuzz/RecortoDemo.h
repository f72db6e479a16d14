#pragma once
// The demo tables cut down to the rows of the demo presentations 100101 and 100102: small
// inputs in which the coupon's statements still find their rows.
#include <cstdint>
#include <string>

#include "demo/Demo.h"

namespace fuzz {

inline unsigned Le16(const std::string& b, std::size_t i) {
    return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}

// The demo table with only the records of the two demo presentations (byte for byte as the
// program's writer left them; the header's count follows). Tables without NPRESEN stay whole.
inline std::string Recorto(const std::string& tabla) {
    const std::size_t cabecera = Le16(tabla, 8), registro = Le16(tabla, 10);
    std::size_t desplazamiento = 1, largo = 0;
    bool hallado = false;
    for (std::size_t d = 32; d + 32 <= cabecera && tabla[d] != '\x0D'; d += 32) {
        const std::string nombre = tabla.substr(d, tabla.find('\0', d) - d);
        const std::size_t l = static_cast<unsigned char>(tabla[d + 16]);
        if (nombre == "NPRESEN") {
            largo = l;
            hallado = true;
            break;
        }
        desplazamiento += l;
    }
    if (!hallado) return tabla;
    std::string r = tabla.substr(0, cabecera);
    std::uint32_t n = 0;
    for (std::size_t i = cabecera; i + registro <= tabla.size(); i += registro) {
        std::string clave = tabla.substr(i + desplazamiento, largo);
        clave.erase(0, clave.find_first_not_of(' '));
        if (clave == std::to_string(tpx::Demo::PresFinanciada) || clave == std::to_string(tpx::Demo::PresNoFinanciada)) {
            r += tabla.substr(i, registro);
            ++n;
        }
    }
    for (int k = 0; k < 4; ++k) r[4 + k] = static_cast<char>((n >> (8 * k)) & 0xFF);
    return r + '\x1A';
}

}  // namespace fuzz
