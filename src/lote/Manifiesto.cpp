/*
 * Records in a text manifest which files a batch folder holds, and supplies the SHA-256 that seals
 * the manifest's lines and identifies the files. Empiezo comes first: it snapshots the existing
 * entries for Busco and appends the run's line. While plans are handled, a Reclamo claims one,
 * Vigente picks up entries appended meanwhile, and Anoto appends the result under a Cerrojo the
 * caller holds. Because lines are only appended until Cierro rewrites the manifest, the last valid
 * line of a plan is the one in force. One lock file descriptor carries both the folder-wide lock
 * and the per-plan claims, and a mutex covers threads sharing the object.
 */
#include "lote/Manifiesto.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/Error.h"
#include "lote/Resumen.h"

namespace tpx {

// ---- SHA-256 (FIPS 180-4) ----

namespace {

// The round constants of the standard. Both compressions read this table, BloquesSha four words at
// a time from K + 4 * g, so order and length are part of the algorithm.
constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. n must lie in 1..31: with 0 the left shift would be by 32 bits, which is
// undefined for a 32-bit value.
constexpr std::uint32_t Rot(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Portable compression, and the reference the accelerated path must match bit for bit. Sums wrap
// modulo 2^32 on purpose, which unsigned arithmetic guarantees.
void BloquesPlanos(std::uint32_t estado[8], const std::uint8_t* b, std::size_t bloques) {
    for (; bloques > 0; --bloques, b += 64) {
        std::uint32_t w[64];
        // Words are big-endian whatever the machine: bytes 61 62 63 80 become 0x61626380. Building
        // them by shifts also avoids any alignment demand on the input.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(b[4 * i]) << 24) | (std::uint32_t(b[4 * i + 1]) << 16) |
                   (std::uint32_t(b[4 * i + 2]) << 8) | std::uint32_t(b[4 * i + 3]);
        // Stretches the 16 message words to 64, each from words 16, 15, 7 and 2 places back, so
        // they must be computed in ascending order.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rot(w[i - 15], 7) ^ Rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rot(w[i - 2], 17) ^ Rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = estado[0], b2 = estado[1], c = estado[2], d = estado[3];
        std::uint32_t e = estado[4], f = estado[5], g = estado[6], h = estado[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (Rot(e, 6) ^ Rot(e, 11) ^ Rot(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            const std::uint32_t t2 = (Rot(a, 2) ^ Rot(a, 13) ^ Rot(a, 22)) + ((a & b2) ^ (a & c) ^ (b2 & c));
            // The eight variables move down one place per round, last first, so each is copied
            // before it is overwritten. t1 and t2 were taken from the old values above.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b2;
            b2 = a;
            a = t1 + t2;
        }
        // The block's result is added to the state it started from, not stored over it; that sum
        // is the input state of the next block.
        estado[0] += a, estado[1] += b2, estado[2] += c, estado[3] += d;
        estado[4] += e, estado[5] += f, estado[6] += g, estado[7] += h;
    }
}

#if defined(__x86_64__)
// The SHA extensions (and the SSSE3 and SSE4.1 their use needs) of this processor.
bool HayInstruccionesSha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 7 reports SHA in bit 29 of EBX; leaf 1 reports SSSE3 and SSE4.1 in bits 9 and 19 of
    // ECX. __get_cpuid_count returns 0 when the processor lacks the leaf, which counts as no
    // support.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 29))) return false;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & (1u << 9)) && (c & (1u << 19));
}

// The same compression with the SHA instructions: a file's sum and a batch's fingerprints cost
// a tenth of the plain code's time. The state sits as ABEF / CDGH, as the instructions want it.
__attribute__((target("sha,sse4.1,ssse3"))) void BloquesSha(std::uint32_t h[8], const std::uint8_t* datos,
                                                             std::size_t bloques) {
    const __m128i orden = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);  // big-endian words
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);      // CDAB
    __m128i estado1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);  // EFGH
    __m128i estado0 = _mm_alignr_epi8(tmp, estado1, 8);  // ABEF
    estado1 = _mm_blend_epi16(estado1, tmp, 0xF0);       // CDGH
    for (; bloques > 0; --bloques, datos += 64) {
        // Kept for the addition after the 64 rounds, since both registers are overwritten by them.
        const __m128i abef = estado0, cdgh = estado1;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(datos + 16 * i)), orden);
        // w is a ring of the last 16 schedule words, four per register. Groups 0 to 3 use the
        // message itself; from group 4 on, w[g % 4] holds the oldest four words and is replaced by
        // the next four.
        for (int g = 0; g < 16; ++g) {  // four rounds each
            if (g >= 4) {
                // W[t..t+3] from W[t-16..t-13], W[t-15..t-12], W[t-7..t-4] and W[t-4..t-1].
                __m128i t = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
                // Shifting the joined pair right by 4 bytes picks W[t-7..t-4], which straddles two
                // registers. msg2 then finishes the sum, including the words that depend on others
                // of this same group.
                t = _mm_add_epi32(t, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
                w[g % 4] = _mm_sha256msg2_epu32(t, w[(g + 3) % 4]);
            }
            __m128i m = _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
            // Each instruction does two rounds with the low two words of m. Its result is the new
            // ABEF, and the old ABEF serves as the new CDGH, so the two registers trade roles and
            // are back in place after the second call.
            estado1 = _mm_sha256rnds2_epu32(estado1, estado0, m);
            // Brings the upper two round words down, where the next instruction reads them.
            m = _mm_shuffle_epi32(m, 0x0E);
            estado0 = _mm_sha256rnds2_epu32(estado0, estado1, m);
        }
        estado0 = _mm_add_epi32(estado0, abef);
        estado1 = _mm_add_epi32(estado1, cdgh);
    }
    // Undoes the shuffles of the entry, so that h leaves in plain a..h order and either path can
    // continue a state the other began.
    tmp = _mm_shuffle_epi32(estado0, 0x1B);        // FEBA
    estado1 = _mm_shuffle_epi32(estado1, 0xB1);    // DCHG
    estado0 = _mm_blend_epi16(tmp, estado1, 0xF0);  // DCBA
    estado1 = _mm_alignr_epi8(estado1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), estado0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), estado1);
}
#endif

}  // namespace

// Single entry to both compressions. BloquesSha is built for instructions a processor may lack, so
// it must be reached only through this test.
void BloquesSha256(std::uint32_t h[8], const std::uint8_t* datos, std::size_t bloques, bool acelerado) {
#if defined(__x86_64__)
    // Asked of the processor once; the initialisation of a local static is thread-safe, so
    // concurrent first calls are fine.
    static const bool hay = HayInstruccionesSha();
    if (acelerado && hay) return BloquesSha(h, datos, bloques);
#endif
    (void)acelerado;
    BloquesPlanos(h, datos, bloques);
}

// The standard's starting state. pendiente_ is left unset, since only its first usados_ bytes are
// ever read.
Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

// Between calls usados_ stays below 64. With 10 bytes pending and 100 arriving, 54 complete the
// buffer and are compressed, the other 46 make no whole block and become the new pending bytes.
void Sha256::Agrego(const void* datos, std::size_t largo) {
    const auto* p = static_cast<const std::uint8_t*>(datos);
    largo_ += largo;
    if (usados_ > 0) {
        const std::size_t n = std::min(largo, sizeof pendiente_ - usados_);
        std::memcpy(pendiente_ + usados_, p, n);
        usados_ += n, p += n, largo -= n;
        // The input ran out before the block was full. Going on would reach the end with largo at
        // 0 and reset usados_, losing the pending bytes.
        if (usados_ < sizeof pendiente_) return;
        BloquesSha256(h_, pendiente_, 1);
        usados_ = 0;
    }
    const std::size_t enteros = largo / sizeof pendiente_;
    if (enteros > 0) BloquesSha256(h_, p, enteros);  // straight from the caller's bytes
    p += enteros * sizeof pendiente_, largo -= enteros * sizeof pendiente_;
    std::memcpy(pendiente_, p, largo);
    usados_ = largo;
}

// ("ab", "c") is hashed as 2:ab1:c and ("a", "bc") as 1:a2:bc, so moving a character between
// fields changes the digest.
void Sha256::Campo(std::string_view texto) {
    const std::string largo = std::to_string(texto.size()) + ":";
    Agrego(largo);
    Agrego(texto);
}

// Pads and finishes, so it can be called once per object: the padding goes into the state, and a
// second call would hash it as data.
std::string Sha256::Hex() {
    // Taken before the padding, because Agrego counts those bytes in largo_ too.
    const std::uint64_t bits = largo_ * 8;
    const std::uint8_t uno = 0x80, cero = 0;
    // A one bit, then zeros up to byte 56, leaving 8 bytes for the length. With 60 bytes pending,
    // the mark and 3 zeros fill that block and 56 more zeros start another.
    Agrego(&uno, 1);
    while (usados_ != 56) Agrego(&cero, 1);
    std::uint8_t fin[8];
    for (int i = 0; i < 8; ++i) fin[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Agrego(fin, 8);
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (std::uint32_t v : h_)
        for (int s = 28; s >= 0; s -= 4) r += hex[(v >> s) & 0xf];
    return r;
}

std::optional<std::pair<std::uint64_t, std::string>> SumaDeArchivo(const std::filesystem::path& archivo) {
    // A link is never taken for the plan's file: it could name anything.
    const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // The check is made on the open descriptor, so it concerns the very file that is read.
    // O_NONBLOCK above keeps the open from waiting on a pipe that has no writer.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Sha256 sha;
    std::uint64_t tamano = 0;
    std::uint8_t bloque[65536];
    for (;;) {
        const ssize_t n = ::read(fd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        sha.Agrego(bloque, static_cast<std::size_t>(n));
        // The size is the count of bytes hashed, not what fstat said, so size and sum describe the
        // same bytes even if the file changes while it is read.
        tamano += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return std::make_pair(tamano, sha.Hex());
}

bool ArchivoIntacto(const std::filesystem::path& archivo, std::uint64_t tamano, const std::string& suma) {
    struct stat st {};
    // The cheap test comes first: a file of another size is refused without reading it. The size
    // is compared again below, as the file may change in between.
    if (::lstat(archivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != tamano)
        return false;
    const auto leida = SumaDeArchivo(archivo);
    return leida && leida->first == tamano && leida->second == suma;
}

// ---- The manifest ----

namespace {

// Tabs separate fields and newlines separate lines, so neither may appear raw. The backslash is
// doubled so that a text holding a backslash and a t does not come back as a tab.
std::string Escapo(std::string_view t) {
    std::string r;
    for (char c : t) {
        if (c == '\\') r += "\\\\";
        else if (c == '\t') r += "\\t";
        else if (c == '\n') r += "\\n";
        else if (c == '\r') r += "\\r";
        else r += c;
    }
    return r;
}

// Inverse of Escapo. A lone backslash at the end or an unknown escape gives false, and r then
// holds only the part decoded so far.
bool Desescapo(std::string_view t, std::string& r) {
    r.clear();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\') {
            r += t[i];
            continue;
        }
        if (++i == t.size()) return false;
        switch (t[i]) {
            case '\\': r += '\\'; break;
            case 't': r += '\t'; break;
            case 'n': r += '\n'; break;
            case 'r': r += '\r'; break;
            default: return false;
        }
    }
    return true;
}

// Each line ends with a check of its own text: a line cut by a kill, or edited, is not trusted.
std::string Verificacion(std::string_view linea) {
    Sha256 sha;
    sha.Agrego(linea);
    // The first 16 hex digits, 64 bits of the digest, are kept to shorten the line. Changing this
    // length makes every line already written fail its check.
    return sha.Hex().substr(0, 16);
}

std::string ConVerificacion(const std::string& linea) { return linea + "\t" + Verificacion(linea) + "\n"; }

// Empty fields are kept: "a", tab, tab, "b" gives three parts. The result has at least one part,
// so p[0] exists even for an empty line. The views point into the caller's text and must not
// outlive it.
std::vector<std::string_view> Partes(std::string_view linea) {
    std::vector<std::string_view> partes;
    for (std::size_t desde = 0;;) {
        const auto tab = linea.find('\t', desde);
        partes.push_back(linea.substr(desde, tab == std::string_view::npos ? std::string_view::npos : tab - desde));
        if (tab == std::string_view::npos) return partes;
        desde = tab + 1;
    }
}

// Accepts only a text that is a number from end to end: "12x", an empty field, a leading space or
// a value too large for T gives false.
template <typename T>
bool Numero(std::string_view t, T& v) {
    if (t.empty()) return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Thirteen fields whose order Interpreto reads by index, so both must change together. Pedido,
// Datos, Corrida and Suma go unescaped and so must hold no tab or line break.
std::string LineaEntrada(const EntradaManifiesto& e) {
    return "plan\t" + std::to_string(e.Ley) + "\t" + std::to_string(e.Presentacion) + "\t" + e.Pedido + "\t" + e.Datos +
           "\t" + e.Corrida + "\t" + std::to_string(e.Cuotas) + "\t" + std::to_string(e.Total.Diezmilesimos()) + "\t" +
           Escapo(e.Archivo) + "\t" + std::to_string(e.Tamano) + "\t" + e.Suma + "\t" + (e.ConRechazos ? "1" : "0") +
           "\t" + Escapo(e.Observacion);
}

std::string LineaCorrida(const CorridaManifiesto& c) {
    // The request is a fourth field only when there is one; Interpreto accepts both lengths. The
    // Id goes unescaped.
    return "corrida\t" + c.Id + "\t" + Escapo(c.Descripcion) + (c.Pedido.empty() ? "" : "\t" + Escapo(c.Pedido));
}

const char* const Cabecera = "tpx-manifiesto 1\n";

// Where the entries begin: after the first line, a BOM before it and a CR at its end taken as an
// editor leaves them. npos when the text does not begin as a manifest.
std::size_t InicioEntradas(const std::string& texto) {
    // The plain header gives 17, the first byte after its newline; with a BOM and a CR it gives
    // 21. "tpx-manifiesto 12" is refused, since a line end must follow the 1.
    std::size_t i = texto.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    const std::string_view primera = "tpx-manifiesto 1";
    if (texto.compare(i, primera.size(), primera) != 0) return std::string::npos;
    i += primera.size();
    if (i < texto.size() && texto[i] == '\r') ++i;
    return i < texto.size() && texto[i] == '\n' ? i + 1 : std::string::npos;
}

[[noreturn]] void NoSeLee(const std::filesystem::path& archivo, const std::string& motivo) {
    throw ErrorTpx("El manifiesto " + archivo.string() + " no se puede leer (" + motivo +
                   "), y no se reescribe: se perderían las entradas de las corridas anteriores. Revíselo, o "
                   "muévalo a otra parte para empezar de nuevo.");
}

// A regular file under the name, opened without following a link nor waiting on a pipe.
int AbroRegular(const std::filesystem::path& archivo, int banderas, std::string& motivo) {
    // The mode counts only when the flags include O_CREAT, and the process's umask narrows it.
    const int fd = ::open(archivo.c_str(), banderas | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        const bool lectura = (banderas & O_ACCMODE) == O_RDONLY;
        // errno is read here, before another call can change it. ELOOP is how O_NOFOLLOW reports a
        // link.
        motivo = errno == ELOOP ? "es un enlace" : lectura ? MotivoLectura(errno) : MotivoSistema(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        motivo = "no es un archivo común";
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

ManifiestoLote::ManifiestoLote(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {
    const auto archivo = carpeta_ / NombreCerrojo;
    std::string motivo;
    // Opened for writing because an exclusive byte lock needs a writable descriptor. The lock has
    // a file of its own: Cierro replaces the manifest, and a lock on the old file would not keep
    // out those who open the new one.
    cerrojo_ = AbroRegular(archivo, O_RDWR | O_CREAT, motivo);
    if (cerrojo_ < 0) throw ErrorDisco("No se puede usar el archivo " + archivo.string() + ": " + motivo + ".");
    AbroAlGrupo(cerrojo_, carpeta_);  // another member of the group continues the batch
}

// Closing the lock file also drops whatever locks it holds. Cerrojo and Reclamo objects keep the
// bare descriptor number, so they must be gone before this object is.
ManifiestoLote::~ManifiestoLote() {
    if (leido_ >= 0) ::close(leido_);
    if (cerrojo_ >= 0) ::close(cerrojo_);
}

namespace {

// One byte of the lock file per plan. Open-file-description locks: held per handle, not per
// process, so closing another descriptor of the file never drops them, and the kernel lets
// them go when the process ends however it ends.
bool BloqueoByte(int fd, long long byte, short tipo) {
    // Zeroed throughout because open-file-description locks require l_pid to be 0.
    struct flock f {};
    f.l_type = tipo;
    f.l_whence = SEEK_SET;
    f.l_start = static_cast<off_t>(byte);
    f.l_len = 1;
    // F_OFD_SETLK does not wait: a byte held through another handle fails at once, and the caller
    // finds the reason in errno.
    while (::fcntl(fd, F_OFD_SETLK, &f) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

// Claims through the same ManifiestoLote do not exclude each other, as they share one handle: a
// second claim of the same plan would succeed, and the first to end would free it. Within a run,
// each plan must therefore go to one worker.
ManifiestoLote::Reclamo::Reclamo(ManifiestoLote& m, int ley, std::int64_t presentacion)
    : fd_(m.cerrojo_),
      // A byte of its own for every plan of a law: the workers of one run share this handle, and
      // two of its plans on one byte would let the first to finish unlock the other's claim.
      byte_((static_cast<long long>(ley & 0x3fff) << 40) + 1 +
            static_cast<long long>(static_cast<std::uint64_t>(presentacion) % ((1ULL << 40) - 1))) {
    // No call may come between this and the next statement, which reads the errno it leaves.
    bloqueado_ = BloqueoByte(fd_, byte_, F_WRLCK);
    // Busy is the only refusal that means another handle has it; a folder without locks
    // (some network shares) claims nothing and every plan is built as before.
    tomado_ = bloqueado_ || (errno != EAGAIN && errno != EACCES);
}

ManifiestoLote::Reclamo::~Reclamo() {
    if (bloqueado_) BloqueoByte(fd_, byte_, F_UNLCK);
}

// The mutex is needed besides flock because threads here share one descriptor, and flock does not
// separate users of the same one. It is taken first and, being a member, released after the
// destructor's body has unlocked the file. It is not recursive: Empiezo, Vigente and Cierro take
// it themselves and must not be called with a Cerrojo held by the same thread.
ManifiestoLote::Cerrojo::Cerrojo(ManifiestoLote& m) : hilo_(m.mutex_), fd_(m.cerrojo_) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ManifiestoLote::Cerrojo::~Cerrojo() { ::flock(fd_, LOCK_UN); }

// Reads the whole manifest; callers hold the Cerrojo. A missing or zero-length file gives an empty
// result, while one that exists but cannot be read throws, so that it is not later replaced by an
// empty list.
ManifiestoLote::Leido ManifiestoLote::Leo() const {
    Leido leido;
    const auto archivo = carpeta_ / NombreArchivo;
    struct stat st {};
    // Only a missing name means a new folder. Other failures go on to AbroRegular, which supplies
    // the reason for the message.
    if (::lstat(archivo.c_str(), &st) != 0 && errno == ENOENT) return leido;
    std::string motivo;
    const int fd = AbroRegular(archivo, O_RDONLY, motivo);
    if (fd < 0) NoSeLee(archivo, motivo);
    std::string texto;
    char bloque[65536];
    for (ssize_t n; (n = ::read(fd, bloque, sizeof bloque)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close may change errno.
            const int error = errno;
            ::close(fd);
            NoSeLee(archivo, MotivoLectura(error));
        }
        texto.append(bloque, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Agrego writes the header into a file of length zero, so such a file counts as not begun.
    if (texto.empty()) return leido;
    const std::size_t inicio = InicioEntradas(texto);
    if (inicio == std::string::npos) NoSeLee(archivo, "no empieza con la línea \"tpx-manifiesto 1\"");
    Interpreto(texto, inicio, leido);
    return leido;
}

std::size_t ManifiestoLote::Interpreto(const std::string& texto, std::size_t inicio, Leido& leido) {
    std::string archivo, observacion;
    std::size_t desde = inicio;
    while (desde < texto.size()) {
        const auto fin = texto.find('\n', desde);
        // desde still points to the start of the unfinished line, and that is what gets returned,
        // so Vigente reads it again once it is whole.
        if (fin == std::string::npos) break;  // cut short
        std::string_view linea(texto.data() + desde, fin - desde);
        desde = fin + 1;
        // An editor's CR was not there when the check was computed, so it goes before comparing. A
        // CR belonging to a field is stored escaped and is not touched.
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        // The check follows the last tab; everything before that tab is the text it covers.
        const auto tab = linea.rfind('\t');
        if (tab == std::string_view::npos || Verificacion(linea.substr(0, tab)) != linea.substr(tab + 1)) continue;
        const auto p = Partes(linea.substr(0, tab));
        if (p[0] == "corrida" && (p.size() == 3 || p.size() == 4)) {
            CorridaManifiesto c{std::string(p[1]), {}};
            if (Desescapo(p[2], c.Descripcion) && (p.size() == 3 || Desescapo(p[3], c.Pedido)))
                leido.Corridas.push_back(std::move(c));
        } else if (p[0] == "plan" && p.size() == 13) {
            EntradaManifiesto e;
            // Read as an integer and turned into a Moneda below, the reverse of LineaEntrada, so
            // the amount passes through no decimal text.
            std::int64_t total = 0;
            if (!Numero(p[1], e.Ley) || !Numero(p[2], e.Presentacion) || !Numero(p[6], e.Cuotas) ||
                !Numero(p[7], total) || !Numero(p[9], e.Tamano) || (p[11] != "0" && p[11] != "1") ||
                !Desescapo(p[8], archivo) || !Desescapo(p[12], observacion))
                continue;
            e.Pedido = p[3];
            e.Datos = p[4];
            e.Corrida = p[5];
            e.Total = Moneda::DesdeDiezmilesimos(total);
            e.Archivo = archivo;
            e.Suma = p[10];
            e.ConRechazos = p[11] == "1";
            e.Observacion = observacion;
            // Assignment, not insertion: a later line replaces an earlier one of the same law and
            // plan.
            leido.Entradas[{e.Ley, e.Presentacion}] = std::move(e);
        }
    }
    return desde;
}

// Appends one finished line; the caller holds the Cerrojo, because looking at the file's end and
// writing after it are separate steps. O_RDWR is for reading the last byte, and O_APPEND sends
// each write to the end.
void ManifiestoLote::Agrego(const std::string& linea) {
    const auto archivo = carpeta_ / NombreArchivo;
    std::string motivo;
    const int fd = AbroRegular(archivo, O_RDWR | O_APPEND | O_CREAT, motivo);
    if (fd < 0) throw ErrorDisco("No se pudo escribir el archivo " + archivo.string() + ": " + motivo + ".");
    AbroAlGrupo(fd, carpeta_);  // another member of the group continues the batch
    struct stat st {};
    std::string texto = linea;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        texto = Cabecera + linea;
    } else {
        // A line cut short by a kill stays alone on its line: the new one is whole.
        char ultimo = '\n';
        // The added newline closes the stump, which Interpreto then skips if its check fails. If
        // only its newline was missing, the old line becomes valid again.
        if (st.st_size > 0 && ::pread(fd, &ultimo, 1, st.st_size - 1) == 1 && ultimo != '\n') texto = "\n" + linea;
    }
    const char* p = texto.data();
    std::size_t largo = texto.size();
    int error = 0;
    while (largo > 0) {
        const ssize_t n = ::write(fd, p, largo);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no error; it is reported as a full disk instead of
            // looping forever.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        largo -= static_cast<std::size_t>(n);
    }
    // Some filesystems report a failed write only at close. An earlier error is kept as the real
    // cause, and EINTR is ignored because Linux has already released the descriptor.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0)
        throw ErrorDisco("No se pudo escribir el archivo " + archivo.string() + ": " + MotivoSistema(error) + ".");
}

void ManifiestoLote::Empiezo(const CorridaManifiesto& corrida) {
    Cerrojo cerrojo(*this);
    // A snapshot, replaced only by another Empiezo. That lets Busco read it without a lock and
    // keeps its pointers valid for the run. If Leo throws, nothing has been written.
    previas_ = Leo().Entradas;
    propia_ = corrida;
    // Written first: a folder that cannot take it (a full disk) stops the run before any coupon.
    Agrego(ConVerificacion(LineaCorrida(corrida)));
}

const EntradaManifiesto* ManifiestoLote::Busco(int ley, std::int64_t presentacion) const {
    const auto it = previas_.find({ley, presentacion});
    return it == previas_.end() ? nullptr : &it->second;
}

// Keeps the manifest open and parses only what was added since the last call, so asking for each
// plan does not mean reading the whole file each time.
std::optional<EntradaManifiesto> ManifiestoLote::Vigente(int ley, std::int64_t presentacion) {
    Cerrojo cerrojo(*this);
    const auto archivo = carpeta_ / NombreArchivo;
    struct stat ruta {}, abierto {};
    const bool hay = ::lstat(archivo.c_str(), &ruta) == 0 && S_ISREG(ruta.st_mode);
    // Device and inode tell whether the name still leads to the open file; holding it open keeps
    // its inode number from being reused. A file shorter than what was already parsed is also read
    // anew.
    if (leido_ >= 0 && (!hay || ::fstat(leido_, &abierto) != 0 || abierto.st_dev != ruta.st_dev ||
                        abierto.st_ino != ruta.st_ino || static_cast<std::size_t>(abierto.st_size) < leidoHasta_)) {
        // Rewritten whole by another process's end of run: read again from the start.
        ::close(leido_);
        leido_ = -1;
    }
    if (leido_ < 0 && hay) {
        std::string motivo;
        leido_ = AbroRegular(archivo, O_RDONLY, motivo);
        leidoHasta_ = 0;
        // A rewritten manifest may have dropped entries, so the old ones must not linger.
        vigentes_.clear();
    }
    if (leido_ >= 0) {
        std::string texto;
        char bloque[65536];
        for (;;) {
            // With 1000 bytes parsed and 300 appended, this reads those 300. If the last 40 are an
            // unfinished line, leidoHasta_ becomes 1260 and the 40 are read again next time.
            const ssize_t n = ::pread(leido_, bloque, sizeof bloque, static_cast<off_t>(leidoHasta_ + texto.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            texto.append(bloque, static_cast<std::size_t>(n));
        }
        Leido nuevo;
        // leidoHasta_ falls just after a newline, so the new text starts at a line and has no
        // header. On a first read the header is required; without it leidoHasta_ stays 0 and the
        // next call starts over.
        if (leidoHasta_ > 0) leidoHasta_ += Interpreto(texto, 0, nuevo);
        else if (const auto inicio = InicioEntradas(texto); inicio != std::string::npos)
            leidoHasta_ = Interpreto(texto, inicio, nuevo);
        for (auto& [clave, e] : nuevo.Entradas) vigentes_[clave] = std::move(e);
    }
    const auto it = vigentes_.find({ley, presentacion});
    if (it == vigentes_.end()) return std::nullopt;
    // A copy, because another thread may change the map as soon as the lock is released.
    return it->second;
}

// Takes no lock itself: the caller's Cerrojo also spans giving the file its name, so others do not
// see one without the other.
void ManifiestoLote::Anoto(const EntradaManifiesto& entrada) { Agrego(ConVerificacion(LineaEntrada(entrada))); }

std::string RetiroArchivo(const std::filesystem::path& carpeta, const std::string& nombre) {
    const std::filesystem::path archivo = carpeta / nombre;
    struct stat st {};
    if (::lstat(archivo.c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) {
        // A link or a device is removed, not moved; a folder is left where it is. Both return an
        // empty name.
        if (!S_ISDIR(st.st_mode)) ::unlink(archivo.c_str());
        return {};
    }
    const std::filesystem::path n(nombre);
    const std::string retirado = n.stem().string() + ".retirado" + n.extension().string();
    // rename replaces an earlier retired file of the same name, so only the latest is kept.
    if (::rename(archivo.c_str(), (carpeta / retirado).c_str()) != 0)
        throw ErrorDisco("No se pudo apartar el archivo " + archivo.string() + ": " + MotivoSistema(errno) + ".");
    return retirado;
}

std::vector<FilaResumen> ManifiestoLote::Cierro(const std::filesystem::path& resumen, const CierreCorrida& cierre) {
    Cerrojo cerrojo(*this);
    // Read again rather than taken from previas_: other processes, and this run's own Anoto calls,
    // have added entries since.
    Leido leido = Leo();
    // Another process that closed while this run had no entry yet left out this run's line.
    if (propia_ && std::none_of(leido.Corridas.begin(), leido.Corridas.end(),
                                [&](const CorridaManifiesto& c) { return c.Id == propia_->Id; }))
        leido.Corridas.push_back(*propia_);
    std::map<std::string, std::string> pedidos;  // run -> its request in words
    // Run lines of three fields carry no request, so their description stands in for it.
    for (const auto& c : leido.Corridas) pedidos[c.Id] = c.Pedido.empty() ? c.Descripcion : c.Pedido;
    std::vector<FilaResumen> filas;
    for (auto it = leido.Entradas.begin(); it != leido.Entradas.end();) {
        const EntradaManifiesto& e = it->second;
        FilaResumen f;
        f.Ley = e.Ley;
        f.Presentacion = e.Presentacion;
        f.Cuotas = e.Cuotas;
        f.Total = e.Total;
        if (!e.Archivo.empty()) f.Archivo = carpeta_ / e.Archivo;
        f.Observacion = e.Observacion;
        // A run whose line is missing gets an empty request here, which cannot match below because
        // cierre.Pedido must be non-empty.
        f.Pedido = pedidos[e.Corrida];
        const bool tratado = e.Ley == cierre.Ley && cierre.Tratados.count(e.Presentacion);
        // Retires a plan only if its law and request are this run's and the plan is not among
        // those asked for. A plan still asked for but not dealt with goes on to the file check
        // instead. With the default CierreCorrida the request is empty, so nothing is retired.
        if (!tratado && e.Ley == cierre.Ley && !cierre.Pedido.empty() && f.Pedido == cierre.Pedido &&
            !cierre.Planes.count(e.Presentacion)) {
            // Of this very request, and no longer in it: its file would pass for a current one.
            const std::string retirado = e.Archivo.empty() ? std::string() : RetiroArchivo(carpeta_, e.Archivo);
            f.Cuotas = 0;
            f.Total = Moneda();
            f.Archivo.clear();
            f.Observacion = "Ya no está en el pedido (ninguna cuota vence en el período o el plan ya no es financiado)" +
                            (retirado.empty() ? std::string(".") : "; su archivo pasó a " + retirado + ".");
            if (!retirado.empty() && cierre.Retirados) ++*cierre.Retirados;
            filas.push_back(std::move(f));
            // erase gives the next position. e refers to the erased entry, so it must not be used
            // past this point; the row was already saved and shows the plan in this one summary.
            it = leido.Entradas.erase(it);
            continue;
        }
        // Hashing reads the whole file, so it is spent only on plans this run did not deal with.
        // The row is blanked but the entry stays in the manifest.
        if (!tratado && !e.Archivo.empty() && !ArchivoIntacto(carpeta_ / e.Archivo, e.Tamano, e.Suma)) {
            // Not checked by this run's plans: listed as good only when still the bytes written.
            f.Cuotas = 0;
            f.Total = Moneda();
            f.Archivo.clear();
            f.Observacion = "Su archivo " + e.Archivo +
                            " falta o no es el que se escribió; la próxima corrida de su pedido lo rehace.";
        }
        filas.push_back(std::move(f));
        ++it;
    }
    std::string texto = Cabecera;
    for (const auto& c : leido.Corridas) {
        // Only the runs some entry still names.
        bool nombrada = false;
        for (const auto& [clave, e] : leido.Entradas)
            if (e.Corrida == c.Id) {
                nombrada = true;
                break;
            }
        // Leaves out runs whose entries have all been replaced or dropped, so the list does not
        // grow with every run.
        if (nombrada) texto += ConVerificacion(LineaCorrida(c));
    }
    // One line per plan, in law and plan order: the superseded lines that appending left behind
    // disappear here.
    for (const auto& [clave, e] : leido.Entradas) texto += ConVerificacion(LineaEntrada(e));
    QuitoSiNoEsArchivo(carpeta_ / NombreArchivo);
    ArchivoNuevo nuevo(carpeta_ / NombreArchivo);
    nuevo.Escribo(texto.data(), texto.size());
    nuevo.Confirmo();
    // Comes after the manifest, from the same rows that are returned; an empty path means no
    // summary is wanted.
    if (!resumen.empty()) EscriboResumen(resumen, filas);
    return filas;
}

}  // namespace tpx
