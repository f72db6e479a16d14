#pragma once
// Byte-level dBASE files for the tests that need what a normal writer never produces
// (damaged headers, overflow stars, leading blanks, a given language driver).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace prueba {

struct CampoArmado {
    std::string Nombre;
    char Tipo;
    int Largo;
    int Decimales = 0;
};

// A record from its field texts: numbers right-aligned, the rest left-aligned; '*' as first
// text of `borrado` marks it deleted.
inline std::string FilaDbf(const std::vector<CampoArmado>& campos, const std::vector<std::string>& valores,
                           bool borrado = false) {
    std::string r(1, borrado ? '*' : ' ');
    for (std::size_t i = 0; i < campos.size(); ++i) {
        std::string v = i < valores.size() ? valores[i] : "";
        v.resize(std::min<std::size_t>(v.size(), campos[i].Largo));
        std::string relleno(campos[i].Largo - v.size(), ' ');
        r += (campos[i].Tipo == 'N' || campos[i].Tipo == 'F') ? relleno + v : v + relleno;
    }
    return r;
}

// The whole file: header, descriptors, terminator, records and the end-of-file byte.
inline std::string ArmoDbf(const std::vector<CampoArmado>& campos, const std::vector<std::string>& filas,
                           std::uint8_t controlador = 0x02, bool finArchivo = true) {
    std::uint16_t largoRegistro = 1;
    for (const auto& c : campos) largoRegistro += static_cast<std::uint16_t>(c.Largo);
    const std::uint16_t largoCabecera = static_cast<std::uint16_t>(32 + 32 * campos.size() + 1);
    std::string s(32, '\0');
    s[0] = 0x03;
    s[1] = 124; s[2] = 1; s[3] = 15;
    const std::uint32_t n = static_cast<std::uint32_t>(filas.size());
    for (int i = 0; i < 4; ++i) s[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    s[8] = static_cast<char>(largoCabecera & 0xFF); s[9] = static_cast<char>(largoCabecera >> 8);
    s[10] = static_cast<char>(largoRegistro & 0xFF); s[11] = static_cast<char>(largoRegistro >> 8);
    s[29] = static_cast<char>(controlador);
    for (const auto& c : campos) {
        std::string d(32, '\0');
        for (std::size_t i = 0; i < c.Nombre.size() && i < 10; ++i) d[i] = c.Nombre[i];
        d[11] = c.Tipo;
        d[16] = static_cast<char>(c.Largo);
        d[17] = static_cast<char>(c.Decimales);
        s += d;
    }
    s += '\x0D';
    for (const auto& f : filas) s += f;
    if (finArchivo) s += '\x1A';
    return s;
}

inline void GraboArchivo(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs datos/genero_dbf.py (python3-dbf) to write the fixture set `que` into `carpeta`;
// no shell is involved, so the folder may hold any character. True when it worked.
inline bool GeneroConPython(const std::filesystem::path& carpeta, const char* que, const std::filesystem::path& fuentes) {
    std::string python = "/usr/bin/python3";
    std::string guion = (fuentes / "tests/db/datos/genero_dbf.py").string();
    std::string dir = carpeta.string();
    std::string q = que;
    char* argv[] = {python.data(), guion.data(), dir.data(), q.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int estado = 0;
    if (waitpid(pid, &estado, 0) != pid) return false;
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

}  // namespace prueba
