/*
 * Writes a dBASE table to disk in one forward pass. The constructor checks and normalises the
 * field list, creates the file and reserves a zeroed header. Agregar lays each row out as a
 * fixed-width record in a memory buffer, with EscriboTexto and EscriboNumero doing the
 * conversions, and Vuelco sends that buffer to the file when the next record would not fit. Cerrar
 * adds the end mark, flushes, and goes back to the start to write the real header, since the
 * record count is only known then. Rows can be added only before Cerrar.
 */
#include "db/EscritorDbf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "common/CarpetaCompartida.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"
#include "common/Moneda.h"

namespace tpx {
namespace {

constexpr std::size_t TamanoBufer = 1 << 20;
// Once the cache holds this many texts it takes no more; later new texts are converted each time,
// so memory stays bounded.
constexpr std::size_t MaximoConvertidos = 4096;

// A null result means the driver byte is not supported, and the constructor refuses it before
// creating the file.
const char* CodigoPaginaDe(std::uint8_t idioma) {
    switch (idioma) {
        case 0x01: return "CP437";
        case 0x02: return "CP850";
        case 0x03: return "CP1252";
        case 0x57: return "CP1252";
        case 0x64: return "CP852";
        case 0x65: return "CP866";
        case 0x66: return "CP865";
        case 0x67: return "CP861";
        case 0xC8: return "CP1250";
        case 0xC9: return "CP1251";
        default: return nullptr;
    }
}

// Low byte first whatever the machine's own byte order, as the header requires: 300 goes out as
// 0x2C 0x01.
void Pongo16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void Pongo32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

bool EsAscii(const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decimal digits of |v| into the end of `fin`, backwards; returns the count.
int DigitosAlReves(char* fin, unsigned __int128 v) {
    // The do-while loops give zero one digit, "0", instead of an empty number.
    int n = 0;
    // 64-bit division is far cheaper than 128-bit; nearly every value fits.
    if (v <= std::numeric_limits<std::uint64_t>::max()) {
        std::uint64_t w = static_cast<std::uint64_t>(v);
        do {
            *--fin = static_cast<char>('0' + static_cast<int>(w % 10));
            w /= 10;
            ++n;
        } while (w != 0);
        return n;
    }
    do {
        *--fin = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
        ++n;
    } while (v != 0);
    return n;
}

}  // namespace

EscritorDbf::EscritorDbf(const std::filesystem::path& archivo, std::vector<CampoDbf> campos,
                         std::uint8_t idioma)
    : archivo_(archivo), campos_(std::move(campos)), idioma_(idioma), fechaActualizacion_(Fecha::Hoy()) {
    codigoPagina_ = CodigoPaginaDe(idioma);
    if (!codigoPagina_)
        throw ErrorTpx("Controlador de idioma dBASE desconocido (" + std::to_string(idioma) +
                       ") para el archivo " + archivo_.string() + ".");
    if (campos_.empty() || campos_.size() > 255)
        throw ErrorTpx("Cantidad de campos no válida para el archivo " + archivo_.string() + ".");
    // All checks come before fopen, because "wb" empties an existing file: a bad field list leaves
    // it untouched.
    for (auto& c : campos_) {
        if (c.Nombre.empty() || c.Nombre.size() > 10)
            throw ErrorTpx("Nombre de campo no válido: \"" + c.Nombre + "\" (de 1 a 10 caracteres).");
        for (char& ch : c.Nombre) {
            auto u = static_cast<unsigned char>(ch);
            // The test for 0x80 and above comes first, so no locale can let an accented letter
            // into a name.
            if (u >= 0x80 || !(std::isalnum(u) || ch == '_'))
                throw ErrorTpx("Nombre de campo no válido: \"" + c.Nombre + "\".");
            ch = static_cast<char>(std::toupper(u));
        }
        c.Tipo = static_cast<char>(std::toupper(static_cast<unsigned char>(c.Tipo)));
        switch (c.Tipo) {
            case 'C':
                if (c.Largo < 1 || c.Largo > 254) FallaCampo(c, "largo fuera de 1 a 254");
                c.Decimales = 0;
                break;
            case 'N':
            case 'F':
                if (c.Largo < 1 || c.Largo > 20) FallaCampo(c, "largo fuera de 1 a 20");
                // Two places are kept for a leading digit and the point: width 5 takes 3 decimals
                // ("0.123"), width 4 does not. A minus sign needs one place more, which is checked
                // per value.
                if (c.Decimales < 0 || c.Decimales > 15 || (c.Decimales > 0 && c.Decimales > c.Largo - 2))
                    FallaCampo(c, "decimales que no caben en el largo");
                break;
            case 'D': c.Largo = 8; c.Decimales = 0; break;
            case 'L': c.Largo = 1; c.Decimales = 0; break;
            default: FallaCampo(c, std::string("tipo '") + c.Tipo + "' no admitido");
        }
        // The total starts at 1 for the deletion mark, so fields C 10, N 8 and D 8 give a record
        // of 1 + 10 + 8 + 8 = 27 bytes.
        largoRegistro_ += static_cast<std::size_t>(c.Largo);
    }
    if (largoRegistro_ > 65535) throw ErrorTpx("Registro demasiado largo para " + archivo_.string() + ".");

    f_ = std::fopen(archivo_.c_str(), "wb");
    if (!f_) throw ErrorTpx("No se pudo crear el archivo " + archivo_.string() + ".");
    AbroAlGrupo(::fileno(f_), archivo_.parent_path());  // in a folder its group shares, the group's too
    // A record is at most 65535 bytes, less than the buffer, so one flush always makes room for
    // the next.
    bufer_.resize(std::max(TamanoBufer, largoRegistro_ + 1));
    // Room for the header now; its final form is written by Cerrar.
    std::size_t encabezado = 32 + 32 * campos_.size() + 1;
    // Must have the same size that EscriboEncabezado computes, or the final header would overlap
    // the first record or leave a gap. Three fields take 32 + 96 + 1 = 129 bytes.
    std::vector<char> ceros(encabezado, 0);
    if (std::fwrite(ceros.data(), 1, ceros.size(), f_) != ceros.size()) {
        // The destructor does not run when the constructor throws, so the file is closed here.
        std::fclose(f_);
        f_ = nullptr;
        throw ErrorTpx("No se pudo escribir el archivo " + archivo_.string() + ".");
    }
}

EscritorDbf::~EscritorDbf() {
    try {
        Cerrar();
    } catch (...) {
        // A destructor cannot report; Cerrar called explicitly does.
    }
}

void EscritorDbf::FallaCampo(const CampoDbf& campo, const std::string& motivo) const {
    throw ErrorTpx("Campo " + campo.Nombre + " (" + campo.Tipo + " " + std::to_string(campo.Largo) + "," +
                   std::to_string(campo.Decimales) + ") del archivo " + archivo_.filename().string() +
                   ": " + motivo + ".");
}

void EscritorDbf::Agregar(const std::vector<Valor>& fila, bool borrado) {
    if (!f_) throw ErrorTpx("El archivo " + archivo_.string() + " ya está cerrado.");
    if (fila.size() != campos_.size())
        throw ErrorTpx("La fila tiene " + std::to_string(fila.size()) + " valores y el archivo " +
                       archivo_.filename().string() + " " + std::to_string(campos_.size()) + " campos.");
    // The header holds the record count in 32 bits; one more row would wrap it to zero.
    if (registros_ == 0xFFFFFFFFu) throw ErrorTpx("Demasiados registros para " + archivo_.string() + ".");
    if (bufer_.size() - usado_ < largoRegistro_) Vuelco();

    char* registro = bufer_.data() + usado_;
    // Blanks everywhere first: a null field is simply skipped below, and short texts and numbers
    // come out already padded.
    std::memset(registro, ' ', largoRegistro_);
    registro[0] = borrado ? '*' : ' ';
    char* p = registro + 1;
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        const CampoDbf& c = campos_[i];
        const Valor& v = fila[i];
        if (!v.EsNulo()) {
            switch (c.Tipo) {
                case 'C': EscriboTexto(p, c, v); break;
                case 'N':
                case 'F': EscriboNumero(p, c, v); break;
                case 'D': {
                    if (!v.EsFecha() && !v.EsTexto()) FallaCampo(c, "el valor no es una fecha");
                    Fecha d = v.AFecha(c.Nombre);
                    if (!d.Valida() || d.Anio > 9999) FallaCampo(c, "fecha no válida");
                    int yyyymmdd = d.Anio * 10000 + d.Mes * 100 + d.Dia;
                    // Fills the eight places from the last digit back, so early years keep their
                    // leading zeros: 5 March 2024 becomes 20240305.
                    for (int k = 7; k >= 0; --k, yyyymmdd /= 10) p[k] = static_cast<char>('0' + yyyymmdd % 10);
                    break;
                }
                case 'L': {
                    if (v.EsNumero()) {
                        *p = v.ADouble() != 0 ? 'T' : 'F';
                    } else if (v.EsTexto() && !v.ATexto().empty() &&
                               std::strchr("TtYyFfNn", v.ATexto()[0])) {
                        *p = std::strchr("TtYy", v.ATexto()[0]) ? 'T' : 'F';
                    } else {
                        FallaCampo(c, "el valor no es lógico");
                    }
                    break;
                }
            }
        }
        p += c.Largo;
    }
    // The record counts only from here. If a field fails above, neither total has moved and the
    // next row overwrites the half-built one.
    usado_ += largoRegistro_;
    ++registros_;
}

void EscritorDbf::EscriboTexto(char* destino, const CampoDbf& campo, const Valor& v) {
    if (v.EsBytes()) FallaCampo(campo, "datos binarios en un campo de texto");
    std::string utf8 = v.ATexto();
    const std::string* bytes = &utf8;
    std::string convertido;
    // ASCII characters have the same bytes in all the supported code pages, so such texts skip
    // both conversion and cache.
    if (!EsAscii(utf8)) {
        auto it = convertidos_.find(utf8);
        if (it == convertidos_.end()) {
            convertido = DesdeUtf8(utf8, codigoPagina_);
            if (convertidos_.size() < MaximoConvertidos) it = convertidos_.emplace(utf8, convertido).first;
        }
        bytes = it != convertidos_.end() ? &it->second : &convertido;
    }
    // The cut is made after conversion, so the width counts bytes of the file's code page: "Año"
    // takes 3 in CP850 though it is 4 in UTF-8.
    std::memcpy(destino, bytes->data(), std::min<std::size_t>(bytes->size(), campo.Largo));
}

void EscritorDbf::EscriboNumero(char* destino, const CampoDbf& campo, const Valor& v) {
    if (!v.EsNumero()) FallaCampo(campo, "el valor no es un número");
    // The value scaled by 10^decimals, as a whole number.
    __int128 escalado = 0;
    if (v.EsEntero()) {
        escalado = v.AEntero();
        // Cannot overflow: a 64-bit integer times 10^15, the most decimals allowed, stays far
        // below the 128-bit limit.
        for (int i = 0; i < campo.Decimales; ++i) escalado *= 10;
    } else if (campo.Decimales <= 8) {
        try {
            escalado = EscaladoEntero(v.ADouble(), campo.Decimales);
        } catch (const ErrorDesbordamiento&) {
            FallaCampo(campo, "el número no cabe");
        }
    } else {
        // Large enough for any double: about 309 digits before the point, 15 after, and a sign.
        char tmp[512];
        int n = std::snprintf(tmp, sizeof tmp, "%.*f", campo.Decimales, v.ADouble());
        if (n < 0 || n > campo.Largo) FallaCampo(campo, "el número " + v.ATexto() + " no cabe");
        std::memcpy(destino + (campo.Largo - n), tmp, static_cast<std::size_t>(n));
        return;
    }
    bool negativo = escalado < 0;
    unsigned __int128 magnitud = negativo ? static_cast<unsigned __int128>(-escalado)
                                          : static_cast<unsigned __int128>(escalado);
    // The text is built from the end backwards. For -0.05 with 2 decimals the magnitude 5 gives
    // "5", padding makes "005", the point "0.05" and the sign "-0.05".
    char tmp[64];
    char* fin = tmp + sizeof tmp;
    int n = DigitosAlReves(fin, magnitud);
    char* inicio = fin - n;
    if (campo.Decimales > 0) {
        // At least one digit before the point: 0.05, not .05.
        while (n < campo.Decimales + 1) {
            *--inicio = '0';
            ++n;
        }
        char* punto = fin - campo.Decimales;
        // Shifts only the whole part one place left, opening the gap for the point; the decimals
        // stay where they are.
        std::memmove(inicio - 1, inicio, static_cast<std::size_t>(punto - inicio));
        --inicio;
        *(punto - 1) = '.';
        ++n;
    }
    if (negativo) {
        *--inicio = '-';
        ++n;
    }
    // Checked before copying, since a longer number would run into the neighbouring field. A
    // number is refused, never cut as a text is.
    if (n > campo.Largo) FallaCampo(campo, "el número " + v.ATexto() + " no cabe");
    std::memcpy(destino + (campo.Largo - n), inicio, static_cast<std::size_t>(n));
}

void EscritorDbf::Vuelco() {
    if (usado_ == 0) return;
    if (std::fwrite(bufer_.data(), 1, usado_, f_) != usado_)
        throw ErrorTpx("No se pudo escribir el archivo " + archivo_.string() + ".");
    usado_ = 0;
}

void EscritorDbf::EscriboEncabezado() {
    std::vector<unsigned char> e(32 + 32 * campos_.size() + 1, 0);
    e[0] = 0x03;
    // One byte holds the years since 1900, so 2024 is stored as 124; the clamp keeps other years
    // within the byte.
    e[1] = static_cast<unsigned char>(std::clamp(fechaActualizacion_.Anio - 1900, 0, 255));
    e[2] = static_cast<unsigned char>(fechaActualizacion_.Mes);
    e[3] = static_cast<unsigned char>(fechaActualizacion_.Dia);
    Pongo32(&e[4], registros_);
    Pongo16(&e[8], static_cast<std::uint32_t>(e.size()));
    Pongo16(&e[10], static_cast<std::uint32_t>(largoRegistro_));
    e[29] = idioma_;
    for (std::size_t i = 0; i < campos_.size(); ++i) {
        unsigned char* d = &e[32 + 32 * i];
        // Names have at most 10 characters and the header starts zeroed, so a zero always follows
        // the name before the type at byte 11.
        std::memcpy(d, campos_[i].Nombre.data(), campos_[i].Nombre.size());
        d[11] = static_cast<unsigned char>(campos_[i].Tipo);
        d[16] = static_cast<unsigned char>(campos_[i].Largo);
        d[17] = static_cast<unsigned char>(campos_[i].Decimales);
    }
    e.back() = 0x0D;
    if (std::fseek(f_, 0, SEEK_SET) != 0 || std::fwrite(e.data(), 1, e.size(), f_) != e.size())
        throw ErrorTpx("No se pudo escribir el encabezado de " + archivo_.string() + ".");
}

void EscritorDbf::Cerrar() {
    if (!f_) return;
    // f_ stays set during the last writes because Vuelco and EscriboEncabezado use it. It is
    // cleared on success and failure alike, so a second call, or the destructor, does nothing.
    std::FILE* f = f_;
    try {
        if (bufer_.size() - usado_ < 1) Vuelco();
        bufer_[usado_++] = 0x1A;
        Vuelco();
        EscriboEncabezado();
    } catch (...) {
        std::fclose(f);
        f_ = nullptr;
        throw;
    }
    f_ = nullptr;
    // The C library may still hold unwritten data, so a full disk can show up only at this point.
    if (std::fclose(f) != 0) throw ErrorTpx("No se pudo cerrar el archivo " + archivo_.string() + ".");
}

}  // namespace tpx
