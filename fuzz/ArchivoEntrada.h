#pragma once
// The fuzz input as a file the program opens by name: a memory file (memfd) created once per
// process and rewritten for each input, so no disk is touched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

class ArchivoEntrada {
public:
    explicit ArchivoEntrada(const char* nombre) {
        fd_ = memfd_create(nombre, MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        ruta_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~ArchivoEntrada() { ::close(fd_); }

    // Replaces the file's bytes with `datos` and gives the path to open.
    const std::string& Escribo(const std::uint8_t* datos, std::size_t tamanio) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t hecho = 0;
        while (hecho < tamanio) {
            ssize_t r = ::pwrite(fd_, datos + hecho, tamanio - hecho, static_cast<off_t>(hecho));
            if (r <= 0) std::abort();
            hecho += static_cast<std::size_t>(r);
        }
        return ruta_;
    }

private:
    int fd_ = -1;
    std::string ruta_;
};

// A broken invariant: said on stderr and reported to libFuzzer as a crash.
[[noreturn]] inline void Hallazgo(const std::string& que) {
    std::fprintf(stderr, "HALLAZGO: %s\n", que.c_str());
    std::abort();
}

// With TPX_FUZZ_CUENTO set in the environment, each refusal is told on stderr (to look at what
// an input reaches when it is run alone).
inline void Cuento(const char* que) {
    static const bool cuento = std::getenv("TPX_FUZZ_CUENTO") != nullptr;
    if (cuento) std::fprintf(stderr, "rechazo: %s\n", que);
}

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
inline bool EsUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace fuzz
