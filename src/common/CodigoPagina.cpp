/*
 * Converts text between UTF-8 and a code page named for iconv. Each call opens its own conversion
 * descriptor, converts in one pass and closes it, so calls share no state. Both directions put "?"
 * where a character does not convert; a code page that iconv does not know fails before any text
 * is read.
 */
#include "common/CodigoPagina.h"

#include <iconv.h>

#include <cerrno>

#include "common/Error.h"

namespace tpx {
namespace {

// Owns one iconv descriptor. Copying is deleted because two owners would close the same
// descriptor.
class Conversor {
public:
    Conversor(const char* hacia, const char* desde) : cd_(iconv_open(hacia, desde)) {
        // Throwing here means the destructor does not run, so the invalid descriptor is never
        // passed to iconv_close.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw ErrorTpx(std::string("Código de página no disponible: ") + desde + " -> " + hacia);
    }
    ~Conversor() { iconv_close(cd_); }
    Conversor(const Conversor&) = delete;
    Conversor& operator=(const Conversor&) = delete;

    // Converts; on a character that cannot be represented, writes `reemplazo` and skips
    // one input character (`anchoEntrada` tells how to skip: 0 = one UTF-8 sequence).
    std::string Convertir(std::string_view entrada, bool entradaUtf8, const char* reemplazo) {
        std::string salida;
        salida.resize(entrada.size() * 4 + 16);
        char* in = const_cast<char*>(entrada.data());
        size_t inLeft = entrada.size();
        char* out = salida.data();
        size_t outLeft = salida.size();
        while (inLeft > 0) {
            size_t r = iconv(cd_, &in, &inLeft, &out, &outLeft);
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                // The used length is taken before resize, which may move the buffer and leave
                // `out` dangling.
                size_t usados = out - salida.data();
                salida.resize(salida.size() * 2);
                out = salida.data() + usados;
                outLeft = salida.size() - usados;
                continue;
            }
            if (!reemplazo) throw ErrorTpx("Texto con caracteres que no se pueden convertir.");
            size_t salto = 1;
            if (entradaUtf8) {
                unsigned char c = static_cast<unsigned char>(*in);
                // The lead byte gives the length, so a whole character becomes one "?": the euro
                // sign (E2 82 AC) going to CP850 skips 3 bytes.
                salto = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (salto > inLeft) salto = inLeft;
            }
            in += salto;
            inLeft -= salto;
            for (const char* r2 = reemplazo; *r2; ++r2) {
                if (outLeft == 0) break;
                *out++ = *r2;
                --outLeft;
            }
        }
        salida.resize(out - salida.data());
        return salida;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string AUtf8(std::string_view bytes, const char* codigo) {
    Conversor c("UTF-8", codigo);
    return c.Convertir(bytes, false, "?");
}

std::string DesdeUtf8(std::string_view utf8, const char* codigo) {
    Conversor c(codigo, "UTF-8");
    return c.Convertir(utf8, true, "?");
}

}  // namespace tpx
