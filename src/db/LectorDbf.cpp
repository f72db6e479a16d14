/*
 * Opens a dBASE table, proves that its header and its length agree, and turns record bytes into
 * typed values. The constructor does the checks once through LeoCabecera and VerificoFinRegistros,
 * which fix the field layout, the record count and the code page table. From then on callers ask
 * Registro for a record's bytes and pass them to Campo, one field at a time; LeoTodo is that loop
 * over the whole table. Those methods leave the reader unchanged, since pread takes its own offset
 * and the bytes live in the caller's BloqueDbf.
 */
#include "db/LectorDbf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "common/CarpetaCompartida.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"
#include "common/Nombres.h"

namespace tpx {
namespace {

// Sizes in bytes, which Registro divides by the record length: with records of 100 bytes a scan
// loads 10485 at a time and a lookup 81.
constexpr std::size_t BloqueSecuencial = 1 << 20;  // full scans
constexpr std::size_t BloqueAleatorio = 8 << 10;   // index lookups: neighbours often follow
// Seconds an append may stay uncounted in the header while its writer finishes it.
constexpr int EsperaAgregados = 10;

std::string Nombre(const std::filesystem::path& p) { return p.string(); }

// Fields may be padded with NUL instead of spaces, so both count as blank.
bool EsBlanco(char c) { return c == ' ' || c == '\0'; }

// Narrows the view without copying, so the result lives only as long as the bytes it was given.
std::string_view SinBlancosFinales(std::string_view s) {
    while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view SinBlancos(std::string_view s) {
    // A field of blanks alone is already empty after this, which Campo reads as null.
    s = SinBlancosFinales(s);
    while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
    return s;
}

// UTF-8 of the bytes 0x80..0xFF of a single-byte code page, built once per page.
const std::array<std::string, 128>& TablaAlta(const char* codigo) {
    // The lock is held during the conversion too, so two readers opened at once do not build the
    // same page twice. The map erases nothing and std::map does not move its elements, so the
    // returned reference outlives the lock.
    static std::mutex m;
    static std::map<std::string, std::array<std::string, 128>> tablas;
    std::lock_guard<std::mutex> l(m);
    auto it = tablas.find(codigo);
    if (it != tablas.end()) return it->second;
    std::array<std::string, 128> t;
    std::string todos;
    // All 128 high bytes are converted in one call; the split below relies on the characters
    // coming back in byte order.
    for (int b = 0x80; b <= 0xFF; ++b) todos.push_back(static_cast<char>(b));
    std::string utf8 = AUtf8(todos, codigo);
    // Split the converted text into one UTF-8 character per input byte.
    std::size_t i = 0, k = 0;
    while (i < utf8.size() && k < 128) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length of the character. In CP850 the byte 0x82 is é, two bytes
        // in UTF-8 (C3 A9): its lead 0xC3 gives n = 2 and it lands in t[2], that is 0x82 - 0x80.
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        t[k++] = utf8.substr(i, n);
        i += n;
    }
    // Anything but exactly 128 characters means that input bytes and characters do not pair one to
    // one, and every entry after the mismatch would be shifted. Each byte is then converted alone,
    // overwriting the whole table.
    if (k != 128 || i != utf8.size()) {
        for (int b = 0; b < 128; ++b) t[b] = AUtf8(std::string(1, static_cast<char>(0x80 + b)), codigo);
    }
    // Stored only once complete: if a conversion throws, the page stays out of the map and the
    // next reader tries again.
    return tablas.emplace(codigo, std::move(t)).first->second;
}

// Blank aside, a number is an optional sign, digits and at most one decimal point; a float
// field may add an exponent. Anything else (overflow stars, "+-1", "1.2.3") is not a number.
bool NumeroBienFormado(std::string_view t, bool exponente) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
    std::size_t digitos = 0;
    bool punto = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') ++digitos;
        else if (t[i] == '.' && !punto) punto = true;
        else break;
    }
    if (digitos == 0) return false;
    // With `exponente` false the scan stops at the 'e' and the final test fails: "1e5" is refused
    // in an N field and accepted in an F field.
    if (i < t.size() && exponente && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t inicio = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        // An exponent needs at least one digit: "1e" and "1e+" are refused.
        if (i == inicio) return false;
    }
    // Whatever stopped the scan early is still unread here: "1.2.3" stops at the second point with
    // i = 3 of 5.
    return i == t.size();
}

// Little-endian whatever the machine: bytes 10 27 00 00 give 0x2710 = 10000. The top byte is
// widened to unsigned before the shift, because 0x80 or more shifted by 24 would reach the sign
// bit of an int.
std::uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }


}  // namespace

// Returns string literals, so the reader can keep the bare pointer in codigoPagina_. The name is
// also the key of the table cache, so drivers that share a page share one table.
const char* CodigoPaginaDbf(std::uint8_t controlador) {
    switch (controlador) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18:
    case 0x19: case 0x1B:
        return "CP437";
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A:
    case 0x1D: case 0x25: case 0x37:
        return "CP850";
    case 0x03: case 0x57: case 0x58: case 0x59:
        return "CP1252";
    case 0x04: return "MACINTOSH";
    case 0x08: case 0x17: case 0x66: return "CP865";
    case 0x1C: return "CP863";
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: return "CP852";
    case 0x24: return "CP860";
    case 0x26: case 0x65: return "CP866";
    case 0x67: return "CP861";
    case 0x6A: return "CP737";
    case 0x6B: return "CP857";
    case 0x7D: return "CP1255";
    case 0x7E: return "CP1256";
    case 0xC8: return "CP1250";
    case 0xC9: return "CP1251";
    case 0xCA: return "CP1254";
    case 0xCB: return "CP1253";
    default:
        // No driver (0) or one we do not know: the DOS page of a Spanish-language office.
        return "CP850";
    }
}

LectorDbf::LectorDbf(std::filesystem::path archivo) : archivo_(std::move(archivo)) {
    // O_NONBLOCK: a pipe under the table's name must not hold the open (plain files ignore it).
    fd_ = ::open(archivo_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        if (errno == ENOENT)
            throw ErrorTpx("No se encuentra el archivo " + Nombre(archivo_) + ".");
        // Kept because the calls that follow may overwrite errno before the message is put
        // together.
        const int error = errno;
        if (error == EACCES || error == EPERM)
            if (std::string m = NoSePuedeLeer(archivo_); !m.empty()) throw ErrorTpx(m);
        throw ErrorTpx("No se puede abrir el archivo " + Nombre(archivo_) + ": " + MotivoLectura(error) + ".");
    }
    // The destructor does not run for an object whose constructor throws, so a rejected header
    // must close the descriptor here or it would leak.
    try {
        LeoCabecera();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

bool LectorDbf::CambioDesdeApertura() const {
    struct stat st {};
    // When the state cannot be read the file counts as changed, so the caller does not go on
    // trusting old data.
    if (::fstat(fd_, &st) != 0) return true;
    const FirmaArchivo ahora = FirmaDe(st);
    // Losing its last name (replaced or removed) changes the change time, not the content.
    return ahora.Tamanio != firma_.Tamanio || ahora.ModificadoNs != firma_.ModificadoNs ||
           (st.st_nlink > 0 && ahora.CambiadoNs != firma_.CambiadoNs);
}

LectorDbf::~LectorDbf() {
    if (fd_ >= 0) ::close(fd_);
}

void LectorDbf::LeoCabecera() {
    // The order of the checks matters: each length is validated before it is used to size a
    // buffer, bound a loop or divide.
    const std::string n = Nombre(archivo_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw ErrorTpx("No se puede leer el archivo " + n + ": " + MotivoLectura(errno) + ".");
    // A pipe or device that the non-blocking open let through is turned away here.
    if (!S_ISREG(st.st_mode)) throw ErrorTpx("El archivo " + n + " no es un archivo común.");
    // Signature and size come from the same fstat, made before any byte is read, so a write that
    // lands during the checks still shows up later in CambioDesdeApertura.
    firma_ = FirmaDe(st);
    const auto tamanio = static_cast<std::uint64_t>(st.st_size);
    if (tamanio < 32 + 1)
        throw ErrorTpx("El archivo " + n + " está dañado: es demasiado corto para una tabla dBASE (" +
                       std::to_string(tamanio) + " bytes).");

    unsigned char base[32];
    if (::pread(fd_, base, 32, 0) != 32) throw ErrorTpx("No se puede leer la cabecera del archivo " + n + ".");
    const unsigned version = base[0];
    // The low three bits hold the family and the others are flags: 0x83 & 7 is 3, so it is
    // accepted like 0x03. The values 0x30 to 0x32 give 0 to 2 and have to be matched whole.
    const unsigned familia = version & 0x07;
    // dBASE 7 describes its fields in 48 bytes: read as 32 it would give wrong fields.
    if (familia == 4)
        throw ErrorTpx("El archivo " + n + " es una tabla dBASE 7, que este programa no lee.");
    if (!(familia == 3 || familia == 5 || version == 0x30 || version == 0x31 || version == 0x32))
        throw ErrorTpx("El archivo " + n + " no es una tabla dBASE (versión " + std::to_string(version) + ").");
    // Positions in the fixed 32-byte header: record count at 4, header length at 8, record length
    // at 10, language driver at 29.
    const std::uint32_t registrosCabecera = Le32(base + 4);
    longitudCabecera_ = Le16(base + 8);
    longitudRegistro_ = Le16(base + 10);
    codigoPagina_ = CodigoPaginaDbf(base[29]);

    // The smallest header is 65 bytes: the fixed part, one field descriptor and the terminator.
    if (longitudCabecera_ < 32 + 32 + 1 || longitudCabecera_ > tamanio)
        throw ErrorTpx("El archivo " + n + " está dañado: la cabecera declara un largo de " +
                       std::to_string(longitudCabecera_) + " bytes y el archivo tiene " +
                       std::to_string(tamanio) + ".");
    // The deleted flag and at least one byte of data. It also keeps the divisions by this length
    // in VerificoFinRegistros and Registro away from zero.
    if (longitudRegistro_ < 2)
        throw ErrorTpx("El archivo " + n + " está dañado: largo de registro " +
                       std::to_string(longitudRegistro_) + " inválido.");

    std::vector<unsigned char> cab(longitudCabecera_);
    if (::pread(fd_, cab.data(), cab.size(), 0) != static_cast<ssize_t>(cab.size()))
        throw ErrorTpx("No se puede leer la cabecera del archivo " + n + ".");

    // Starts at 1 because byte 0 of a record is the deleted flag. Fields of 10 and 8 bytes get
    // offsets 1 and 11, and the final value, 19, is the record length to be matched below.
    std::uint32_t desplazamiento = 1;
    std::size_t pos = 32;
    bool terminado = false;
    while (pos < cab.size()) {
        // Looked for before asking for 32 more bytes, since the terminator may be the header's
        // last byte: with two fields it stands at 32 + 2 * 32 = 96, in a header of 97.
        if (cab[pos] == 0x0D) {
            terminado = true;
            break;
        }
        // A tail too short for a descriptor ends the loop with `terminado` still false, which is
        // reported as a missing terminator.
        if (pos + 32 > cab.size()) break;
        const unsigned char* d = &cab[pos];
        CampoDbf c;
        std::size_t largoNombre = 0;
        while (largoNombre < 11 && d[largoNombre] != 0) ++largoNombre;
        c.Nombre.assign(reinterpret_cast<const char*>(d), largoNombre);
        while (!c.Nombre.empty() && c.Nombre.back() == ' ') c.Nombre.pop_back();
        // Upper-cased because Campo and EsNumero compare with capital letters only.
        c.Tipo = static_cast<char>(std::toupper(d[11]));
        c.Longitud = d[16];
        c.Decimales = d[17];
        c.Desplazamiento = desplazamiento;
        if (c.Nombre.empty())
            throw ErrorTpx("El archivo " + n + " está dañado: el campo " + std::to_string(campos_.size() + 1) +
                           " no tiene nombre.");
        // Campo reads b[0] of a logical field without asking for its length, so a zero width must
        // not get past this point.
        if (c.Longitud == 0 || (c.Tipo == 'D' && c.Longitud != 8) || (c.Tipo == 'L' && c.Longitud != 1))
            throw ErrorTpx("El archivo " + n + " está dañado: el campo " + c.Nombre + " (tipo " +
                           std::string(1, c.Tipo) + ") tiene un largo inválido de " +
                           std::to_string(c.Longitud) + ".");
        desplazamiento += c.Longitud;
        campos_.push_back(std::move(c));
        pos += 32;
    }
    if (!terminado)
        throw ErrorTpx("El archivo " + n +
                       " está dañado: falta el terminador (0x0D) de la lista de campos en la cabecera.");
    if (campos_.empty()) throw ErrorTpx("El archivo " + n + " está dañado: la tabla no tiene campos.");
    // dBASE III and IV put the records right after the terminator (a writer may pad with zeros);
    // any other byte there means the declared header length does not match the field list.
    const bool foxPro = version == 0x30 || version == 0x31 || version == 0x32;
    // Visual FoxPro keeps an area of its own after the terminator, where bytes other than zero are
    // normal, so its tables skip this test.
    if (!foxPro)
        for (std::size_t i = pos + 1; i < cab.size(); ++i)
            if (cab[i] != 0x00)
                throw ErrorTpx("El archivo " + n + " está dañado: la cabecera declara un largo de " +
                               std::to_string(longitudCabecera_) + " bytes y la lista de campos termina en el byte " +
                               std::to_string(pos + 1) + ".");
    // `desplazamiento` is now 1 plus the sum of the widths. Equality guarantees that each field
    // Campo slices out lies inside the record.
    if (desplazamiento != longitudRegistro_)
        throw ErrorTpx("El archivo " + n + " está dañado: los campos ocupan " + std::to_string(desplazamiento) +
                       " bytes por registro y la cabecera declara registros de " +
                       std::to_string(longitudRegistro_) + ".");

    // A file shorter than its header says was cut, or is being written: reading fewer records
    // would build a coupon from part of the table. Records past the count are appends the
    // writer has not committed yet.
    const std::uint64_t necesario =
        static_cast<std::uint64_t>(longitudCabecera_) + std::uint64_t{registrosCabecera} * longitudRegistro_;
    // The product is made in 64 bits, since a 32-bit count times the record length can pass 4 GB.
    // For a header of 97 and 1000 records of 19 bytes, `necesario` is 19097.
    if (tamanio < necesario)
        throw ErrorTpx("El archivo " + n + " está incompleto: la cabecera declara " +
                       std::to_string(registrosCabecera) + " registros (" + std::to_string(necesario) +
                       " bytes) y el archivo tiene " + std::to_string(tamanio) +
                       " bytes; fue cortado o se está escribiendo.");
    // Set before the call below, which uses the count both in its messages and to know whether
    // there is a last record.
    registros_ = registrosCabecera;
    VerificoFinRegistros(necesario, tamanio);

    // A copy for this reader, so Texto needs neither the lock nor the shared map.
    alto_ = TablaAlta(codigoPagina_);
}

// A byte added or lost among the records shifts every record after it by that much: each
// field then reads part of its neighbour, often still a valid number. The end of the records
// shows it: right after them comes the end-of-file mark (0x1A), or whole records appended and
// not yet counted, or nothing; the mark never stands inside the last record.
void LectorDbf::VerificoFinRegistros(std::uint64_t finRegistros, std::uint64_t tamanio) const {
    const std::string n = Nombre(archivo_);
    unsigned char c = 0;
    if (tamanio > finRegistros) {
        // One byte just past the counted records tells the cases apart: the end mark, or the
        // deleted flag of an appended record.
        if (::pread(fd_, &c, 1, static_cast<off_t>(finRegistros)) != 1)
            throw ErrorTpx("No se puede leer el archivo " + n + ".");
        const std::uint64_t sobra = tamanio - finRegistros;
        // The remainder may be 1 because an end mark can follow the appended records: with records
        // of 50 bytes, 101 spare bytes are two records and the mark. A single stray byte before
        // the mark leaves 2 spare bytes, which fit neither form.
        const bool agregados = (c == ' ' || c == '*') && (sobra % longitudRegistro_ == 0 || sobra % longitudRegistro_ == 1);
        if (c != 0x1A && !agregados)
            throw ErrorTpx("El archivo " + n + " está dañado: tras los " + std::to_string(registros_) +
                           " registros que declara la cabecera hay " + std::to_string(sobra) +
                           " bytes que no son la marca de fin de archivo ni registros completos (¿un byte de más entre los registros?).");
        // Records the header does not count yet are an append under way: the writer counts them
        // at once. Left uncounted long after the last write, the count itself is wrong, and
        // reading only the counted records would leave rows out of the coupon.
        const std::uint64_t enteros = sobra / longitudRegistro_;
        const std::int64_t ahora = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch()).count();
        // Inside the waiting time the extra records are accepted but not read, because registros_
        // stays at the header's count. A modification time ahead of the clock gives a negative age
        // and also passes.
        if (c != 0x1A && enteros > 0 && ahora - firma_.ModificadoNs > EsperaAgregados * 1000000000LL)
            throw ErrorTpx("El archivo " + n + " está dañado: tiene " + std::to_string(enteros) +
                           " registros más de los " + std::to_string(registros_) +
                           " que declara su cabecera, y nadie lo está escribiendo.");
    } else if (registros_ > 0) {
        // The size matches exactly, so there is no spare byte to look at. When one byte was lost
        // among the records, the end mark has moved back into this position, the last byte of the
        // last record.
        if (::pread(fd_, &c, 1, static_cast<off_t>(finRegistros - 1)) != 1)
            throw ErrorTpx("No se puede leer el archivo " + n + ".");
        if (c == 0x1A)
            throw ErrorTpx("El archivo " + n + " está dañado: la marca de fin de archivo está dentro del último "
                           "registro (¿falta un byte entre los registros?).");
    }
}

// Linear search; if two fields have the same name the first one wins. Callers must test for -1
// before using the result as a field number.
int LectorDbf::IndiceCampo(std::string_view nombre) const {
    for (std::size_t i = 0; i < campos_.size(); ++i)
        if (IgualSinCaso(campos_[i].Nombre, nombre)) return static_cast<int>(i);
    return -1;
}

// The pointer returned points into `bloque` and holds until a call refills that block. The block
// does not record which file it came from, so it must not be passed from one reader to another.
const char* LectorDbf::Registro(std::uint32_t n, BloqueDbf& bloque, bool secuencial) const {
    if (n >= registros_)
        throw ErrorTpx("El archivo " + Nombre(archivo_) + ": el registro " + std::to_string(n + 1) +
                       " no existe.");
    // A new block has Cantidad 0, so no record falls inside it and the first call reads.
    if (n < bloque.Primero || n >= bloque.Primero + bloque.Cantidad) {
        const std::size_t tam = secuencial ? BloqueSecuencial : BloqueAleatorio;
        // At least one record, even when it is longer than the block: 8192 / 20000 is 0 and
        // becomes 1.
        std::uint32_t cantidad = static_cast<std::uint32_t>(std::max<std::size_t>(1, tam / longitudRegistro_));
        // Stops at the header's count, so appended records that are not counted yet stay out of
        // the block. The check above makes the difference at least 1.
        cantidad = std::min(cantidad, registros_ - n);
        const std::size_t bytes = static_cast<std::size_t>(cantidad) * longitudRegistro_;
        // The buffer only grows, so a cursor reuses its memory from one block to the next.
        if (bloque.Datos.size() < bytes) bloque.Datos.resize(bytes);
        const off_t inicio = static_cast<off_t>(longitudCabecera_) + static_cast<off_t>(n) * longitudRegistro_;
        std::size_t leidos = 0;
        // pread may return fewer bytes than asked or be interrupted by a signal, so it is repeated
        // from where it stopped.
        while (leidos < bytes) {
            ssize_t r = ::pread(fd_, bloque.Datos.data() + leidos, bytes - leidos, inicio + leidos);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0)
                throw ErrorTpx("Error al leer el archivo " + Nombre(archivo_) + ": " + MotivoLectura(errno) + ".");
            // End of file before the block is full: the file has shrunk since its header was
            // checked.
            if (r == 0) break;
            leidos += static_cast<std::size_t>(r);
        }
        if (leidos < longitudRegistro_) {
            // The buffer has been overwritten, so the block is emptied to keep a later call from
            // finding old record numbers over new bytes.
            bloque.Cantidad = 0;
            throw ErrorTpx("El archivo " + Nombre(archivo_) + " se acortó mientras se leía: falta el registro " +
                           std::to_string(n + 1) + ".");
        }
        bloque.Primero = n;
        // Only whole records count. If the read was cut after record n, the later ones are asked
        // for again when their turn comes, and fail then if they are still missing.
        bloque.Cantidad = static_cast<std::uint32_t>(leidos / longitudRegistro_);
        // Every record starts with its deleted flag: anything else means the records are not
        // where the header says (misaligned or damaged file).
        for (std::uint32_t i = 0; i < bloque.Cantidad; ++i) {
            const char marca = bloque.Datos[static_cast<std::size_t>(i) * longitudRegistro_];
            if (marca != ' ' && marca != '*') {
                // Emptied so that a caller who catches the error cannot get records of this block
                // without the check. Primero stays, as the message needs it.
                bloque.Cantidad = 0;
                char hex[8];
                // Without the cast a negative char would be printed with its sign extended, as
                // eight hexadecimal digits.
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(marca));
                throw ErrorTpx("El archivo " + Nombre(archivo_) + " está dañado: el registro " +
                               std::to_string(bloque.Primero + i + 1) + " empieza con el byte " + hex +
                               " en lugar de la marca de borrado (' ' o '*').");
            }
        }
    }
    const char* r = bloque.Datos.data() + static_cast<std::size_t>(n - bloque.Primero) * longitudRegistro_;
    // The pointer includes the flag byte, which is why field offsets start at 1.
    return r[0] == '*' ? nullptr : r;
}

// Takes the record 0-based and shows it 1-based; `campo` must be a valid field number.
void LectorDbf::FallaCampo(std::uint32_t n, std::size_t campo, const std::string& que) const {
    throw ErrorTpx("El archivo " + Nombre(archivo_) + " tiene un dato inválido en el registro " +
                   std::to_string(n + 1) + ", campo " + campos_[campo].Nombre + ": " + que + ".");
}

std::string LectorDbf::Texto(std::string_view bytes) const {
    // Only the end is trimmed: leading blanks are part of the text and are kept.
    bytes = SinBlancosFinales(bytes);
    std::string s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            s.push_back(ch);
        else
            s += alto_[c - 0x80];
    }
    return s;
}

// `registro` must come from Registro of this same reader and not be null: deleted records have to
// be skipped first, as LeoTodo does.
Valor LectorDbf::Campo(const char* registro, std::size_t campo, std::uint32_t n) const {
    const CampoDbf& c = campos_[campo];
    std::string_view b(registro + c.Desplazamiento, c.Longitud);
    switch (c.Tipo) {
    case 'C': {
        std::string s = Texto(b);
        // A blank text field is null, not an empty string.
        if (s.empty()) return {};
        return Valor(std::move(s));
    }
    case 'N':
    case 'F': {
        std::string_view t = SinBlancos(b);
        if (t.empty()) return {};
        if (!NumeroBienFormado(t, c.Tipo == 'F'))
            FallaCampo(n, campo, "número mal formado \"" + std::string(t) + "\"");
        // from_chars takes a leading '-' but not a '+'.
        std::string_view cuerpo = t.front() == '+' ? t.substr(1) : t;
        // Whole numbers are parsed as integers so that long ones keep all their digits; a double
        // is exact only up to 2^53. If the number does not fit in 64 bits the code falls through
        // to the double below.
        if (c.Decimales == 0 && cuerpo.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(cuerpo.data(), cuerpo.data() + cuerpo.size(), v);
            if (ec == std::errc() && p == cuerpo.data() + cuerpo.size()) return Valor(v);
        }
        double v = 0;
        auto [p, ec] = std::from_chars(cuerpo.data(), cuerpo.data() + cuerpo.size(), v);
        if (ec != std::errc() || p != cuerpo.data() + cuerpo.size() || !std::isfinite(v))
            FallaCampo(n, campo, "número fuera de rango \"" + std::string(t) + "\"");
        // A field without decimals still gives an integer when it was written as "12." or "1e3".
        // The limit lies just under 2^63 (about 9.223e18), past which the cast would be undefined;
        // a 20-digit number therefore stays a double.
        if (c.Decimales == 0 && v == std::trunc(v) && std::fabs(v) < 9.2e18)
            return Valor(static_cast<std::int64_t>(v));
        return Valor(v);
    }
    case 'D': {
        std::string_view t = SinBlancos(b);
        // A date of zeros is read as no date, the same as a blank one.
        if (t.empty() || t == "00000000") return {};
        // Eight characters must remain after trimming, so a date with a blank at either end is an
        // error and not a shorter date.
        bool digitos = t.size() == 8 && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        Fecha f;
        if (digitos) {
            // "20240315" gives 2024, 3 and 15.
            f.Anio = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
            f.Mes = (t[4] - '0') * 10 + (t[5] - '0');
            f.Dia = (t[6] - '0') * 10 + (t[7] - '0');
        }
        if (!digitos || !f.Valida()) FallaCampo(n, campo, "fecha inválida \"" + std::string(b) + "\"");
        return Valor(f);
    }
    case 'L':
        switch (b[0]) {
        case 'T': case 't': case 'Y': case 'y': return Valor(std::int64_t{1});
        case 'F': case 'f': case 'N': case 'n': return Valor(std::int64_t{0});
        // '?' is how dBASE writes a logical value not yet set, so it is null and not false.
        case '?': case ' ': case '\0': return {};
        // FallaCampo does not return, so control cannot run on into the memo case.
        default: FallaCampo(n, campo, "valor lógico inválido \"" + std::string(b) + "\"");
        }
    case 'M':
        // The memo's .dbt is not read.
        return {};
    default:
        // Reading an unknown type as empty would turn amounts into zeros.
        throw ErrorTpx("El archivo " + Nombre(archivo_) + " tiene el campo " + c.Nombre + " de tipo " +
                       std::string(1, c.Tipo) + ", que este programa no sabe leer.");
    }
}

std::vector<std::vector<Valor>> LectorDbf::LeoTodo() const {
    std::vector<std::vector<Valor>> filas;
    // Declared outside the loop so that consecutive records come from the same block; inside it,
    // every record would cost a large read.
    BloqueDbf bloque;
    for (std::uint32_t n = 0; n < registros_; ++n) {
        const char* r = Registro(n, bloque, true);
        // Deleted records leave no gap, so a row's position in the result is not its record
        // number.
        if (!r) continue;
        std::vector<Valor> fila;
        fila.reserve(campos_.size());
        // One bad field makes the whole call fail: no partial list is returned.
        for (std::size_t i = 0; i < campos_.size(); ++i) fila.push_back(Campo(r, i, n));
        filas.push_back(std::move(fila));
    }
    return filas;
}

}  // namespace tpx
