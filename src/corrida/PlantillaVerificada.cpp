/*
 * Decides whether a template may be used for printing, by checking it against sample coupons built
 * from demonstration data, and remembers the answer. A request looks first in a map kept for the
 * run, then for an entry in the user's cache folder, and only then runs the full check. The disk
 * entry is tied to a key that describes the template, the libraries that draw and read the coupon
 * and the fonts, so a change in one of them makes the old entry go unfound. Only passes reach the
 * disk; failures last for the run. The samples and the map share one mutex.
 */
#include "corrida/PlantillaVerificada.h"

#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zint.h>

#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <ZXing/ZXVersion.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "common/CarpetaPasajera.h"
#include "common/CodigoPagina.h"
#include "common/Error.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "demo/Demo.h"
#include "ley/PerfilLey.h"
#include "ley/Solicitud.h"

namespace tpx {
namespace {

// The samples charge the interest whatever the day (ConInteres): a fixed day keeps them, and so the
// verdicts kept across runs, the same every day.
constexpr Fecha DiaDeLasMuestras{2025, 1, 2};

// Goes the whole way a real coupon goes: demonstration tables in a temporary folder, a new local
// database, each law linked to its folder, then a normal query. Each law gives two samples, one
// per copy. A failure to link or to build throws, so the samples are complete or there are none.
std::vector<CuponMuestra> ArmoCuponesDemo() {
    CarpetaPasajera carpeta("tpx-plantilla");
    GeneroDemo(carpeta.Ruta());
    const auto archivoBase = carpeta.Ruta() / "Marbeq.db";
    BaseDatos::Crear(archivoBase);
    std::vector<CuponMuestra> muestras;
    {
        auto base = BaseDatos::Abrir(archivoBase);
        for (const PerfilLey* perfil : PerfilLey::Leyes()) {
            const std::string ley = std::to_string(perfil->NumeroLey);
            std::string ruta;
            CargoCamino(*base, *perfil, ruta);
            std::string texto = (carpeta.Ruta() / ("Ley" + ley)).string();
            if (!VinculoCarpeta(*base, *perfil, texto, ruta))
                throw ErrorTpx("No se pudieron vincular los datos de demostración de la ley " + ley + ".");
            // A coding failure arrives through the callback, not as an exception, so it is noted
            // here and tested after the query.
            bool fallaCodificacion = false;
            SolicitudCupon s{.Base = *base,
                             .Perfil = *perfil,
                             .Presentacion = Demo::PresFinanciada,
                             .Cuota = 1,
                             .CarpetaPrograma = carpeta.Ruta(),
                             .ConInteres = true,
                             .Hoy = DiaDeLasMuestras,
                             .AvisoFallaCodificacion = [&] { fallaCodificacion = true; }};
            // A print run: both copy labels must fit as well as the codes must read.
            ValoresCupon valores;
            std::vector<DatosInforme> copias;
            Consulta(s, valores, "I", [&](const DatosInforme& d) { copias.push_back(d); });
            if (copias.size() != 2 || fallaCodificacion)
                throw ErrorTpx("No se pudo armar el cupón de demostración de la ley " + ley + ".");
            // Both samples carry the block as CP1252 bytes, not as the UTF-8 text held in valores.
            const std::string bloque = DesdeUtf8(valores.DatosPDF417, "CP1252");
            muestras.push_back({"Ley " + ley, copias[0], valores.LineaPago, bloque, true});
            muestras.push_back({"Ley " + ley + " (" + valores.LeyendaCopia + ")", copias[1], valores.LineaPago, bloque, false});
        }
    }
    return muestras;
}

// Key of the map kept for the run. With the file's signature beside its path, a template edited or
// replaced while the program runs gets a new key and is checked again.
std::string Clave(const PlantillaInforme& p) {
    const FirmaArchivo& f = p.Firma();
    return std::filesystem::absolute(p.Archivo()).lexically_normal().string() + "|" + std::to_string(f.Dispositivo) +
           "|" + std::to_string(f.Inodo) + "|" + std::to_string(f.Tamanio) + "|" + std::to_string(f.ModificadoNs) +
           "|" + std::to_string(f.CambiadoNs);
}

// Guards the demonstration coupons and the map of verdicts. It is not recursive: code holding it
// must let it go before calling CuponesDemo.
std::mutex cerrojo;

namespace fs = std::filesystem;

std::string Sha256(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A file without a build id: its path, size and modification time.
std::string IdentidadArchivo(const fs::path& ruta) {
    struct stat st {};
    // A file that cannot be examined still gives a line, so the key can be built.
    if (::stat(ruta.c_str(), &st) != 0) return ruta.string() + "|?";
    return ruta.string() + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// The GNU build id of a loaded object, from its note segments; "" when it has none.
std::string IdDeCompilacion(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const char* p = reinterpret_cast<const char*>(info.dlpi_addr + ph.p_vaddr);
        const char* fin = p + ph.p_memsz;
        // Each note is a header, a name and a descriptor, one after another; the loop steps from
        // note to note while a whole header still fits in the segment.
        while (p + sizeof(ElfW(Nhdr)) <= fin) {
            const auto* nota = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const char* nombre = p + sizeof(ElfW(Nhdr));
            // Name and descriptor are padded to four bytes: a size of 4 stays 4, and 5 takes 8.
            const char* desc = nombre + ((nota->n_namesz + 3) & ~3u);
            const char* siguiente = desc + ((nota->n_descsz + 3) & ~3u);
            // A note whose stated sizes run past the segment ends the walk before its contents are
            // read.
            if (siguiente > fin) break;
            // The size of 4 counts the closing zero of "GNU", which memcmp compares too.
            if (nota->n_type == NT_GNU_BUILD_ID && nota->n_namesz == 4 && std::memcmp(nombre, "GNU", 4) == 0)
                return QByteArray(desc, static_cast<qsizetype>(nota->n_descsz)).toHex().toStdString();
            p = siguiente;
        }
    }
    return "";
}

// The objects whose code draws, measures or reads the coupon: the program itself, Qt, the
// platform plugin the fonts come from, the text and font libraries, zint and zxing-cpp.
bool DibujaElCupon(const std::string& nombre) {
    // The dot closes the library's name: "libz." takes libz.so.1 but not libzstd.so.1.
    // "libqwayland" has none, so it takes each plugin whose name begins that way.
    static const char* const prefijos[] = {"libQt6Core.", "libQt6Gui.", "libQt6XcbQpa.", "libqxcb.", "libqoffscreen.",
                                           "libqwayland", "libqminimal.", "libfreetype.", "libharfbuzz.",
                                           "libfontconfig.", "libpng16.", "libz.", "libzint.", "libZXing.",
                                           "libsqlite3."};
    for (const char* prefijo : prefijos)
        if (nombre.starts_with(prefijo)) return true;
    return false;
}

// One line per object that draws the coupon, in load order: "programa <build id>".
std::string IdentidadPrograma() {
    struct Recorrido {
        std::string Lineas;
        bool Primero = true;  // the first object listed is the program itself
    } recorrido;
    // The callback is a plain C function pointer, so the lambda captures nothing and its state
    // travels through the void pointer. Returning 0 asks for the next object; another value would
    // stop the listing.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* datos) -> int {
            auto& r = *static_cast<Recorrido*>(datos);
            const bool esPrograma = r.Primero;
            r.Primero = false;
            const std::string ruta = info->dlpi_name ? info->dlpi_name : "";
            const std::string nombre = esPrograma ? "programa" : fs::path(ruta).filename().string();
            if (!esPrograma && !DibujaElCupon(nombre)) return 0;
            std::string id = IdDeCompilacion(*info);
            std::error_code ec;
            // The program's own entry is resolved through /proc, since the loader may list it with
            // an empty name.
            if (id.empty()) id = IdentidadArchivo(esPrograma ? fs::read_symlink("/proc/self/exe", ec) : fs::path(ruta));
            r.Lineas += nombre + " " + id + "\n";
            return 0;
        },
        &recorrido);
    return recorrido.Lineas;
}

// The fonts the template names, as this machine resolves them: the text elements' families
// (regular or bold) and the barcode digits'. Each one's family and style as found, and a hash of
// the tables that shape, measure, hint and draw its glyphs.
std::string IdentidadFuentes(const PlantillaInforme& plantilla) {
    // The set drops repeats and sorts, so the same fonts give the same lines whatever the order of
    // the elements. A barcode without digits draws no text and asks for no font.
    std::set<std::pair<QString, bool>> pedidas;
    for (const auto& e : plantilla.Elementos()) {
        if (e.Tipo == ElementoInforme::Clase::Texto) pedidas.insert({e.Familia, e.Negrita});
        else if (e.Tipo == ElementoInforme::Clase::Code128 && e.Digitos) pedidas.insert({e.Familia, false});
    }
    static const char* const tablas[] = {"head", "hhea", "hmtx", "maxp", "cmap", "OS/2", "post", "name", "glyf",
                                         "loca", "CFF ", "CFF2", "GDEF", "GPOS", "GSUB", "kern", "fpgm", "prep",
                                         "cvt ", "gasp", "vhea", "vmtx"};
    std::string lineas;
    for (const auto& [familia, negrita] : pedidas) {
        QFont fuente(familia);
        fuente.setBold(negrita);
        const QRawFont cruda = QRawFont::fromFont(fuente);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const char* tabla : tablas) {
            const QByteArray datos = cruda.isValid() ? cruda.fontTable(tabla) : QByteArray();
            // Name and size go in ahead of the data, so bytes cannot pass from one table to the
            // next unnoticed; an absent table counts as "GPOS:0:".
            hash.addData(QByteArray(tabla) + ":" + QByteArray::number(datos.size()) + ":");
            hash.addData(datos);
        }
        lineas += "fuente " + familia.toStdString() + (negrita ? " negrita" : "") + " = " +
                  (cruda.isValid() ? cruda.familyName().toStdString() + " " + cruda.styleName().toStdString() + " " +
                                         std::to_string(cruda.weight()) + " " + hash.result().toHex().toStdString()
                                   : std::string("ninguna")) +
                  "\n";
    }
    return lineas;
}

// The whole contents of a regular file of at most `maximo` bytes; none otherwise (a pipe or a
// device is never waited on).
std::optional<std::string> LeoEntero(const fs::path& archivo, std::size_t maximo) {
    // O_NONBLOCK lets the open return at once on a pipe with no writer; the type is then checked
    // on the open descriptor, so the file tested is the file read.
    const int fd = ::open(archivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> texto;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maximo) {
        // One byte more than allowed, to notice a file that grew after fstat. With a maximum of
        // 65536, a file of that size ends on a read of 0 and is accepted; one of 65537 fills the
        // buffer and is refused.
        std::string leido(maximo + 1, '\0');
        std::size_t largo = 0;
        for (;;) {
            const ssize_t n = ::read(fd, leido.data() + largo, leido.size() - largo);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                largo = leido.size();  // a failed read counts as no entry
                break;
            }
            if (n == 0) break;
            largo += static_cast<std::size_t>(n);
            if (largo == leido.size()) break;
        }
        if (largo <= maximo) texto = leido.substr(0, largo);
    }
    ::close(fd);
    return texto;
}

constexpr std::size_t EntradaMaxima = 64 * 1024;

// The whole entry is compared, not just its file name, so a cut or altered one counts as no
// verdict and the check runs again.
bool VeredictoGuardado(const std::string& clave) {
    const auto archivo = ArchivoVeredicto(clave);
    if (!archivo) return false;
    const auto texto = LeoEntero(*archivo, EntradaMaxima);
    return texto && *texto == EntradaVeredicto(clave);
}

// Written under a temporary name and renamed, so no reader ever sees half an entry; any failure
// leaves at most nothing behind.
void GuardoVeredicto(const std::string& clave) {
    const auto archivo = ArchivoVeredicto(clave);
    if (!archivo) return;
    std::error_code ec;
    fs::create_directories(archivo->parent_path(), ec);
    if (ec) return;
    // The temporary lies in the entry's own folder because rename cannot cross file systems.
    // mkstemp writes the final name into the string, which the rename and the unlink below use.
    std::string plantilla = (archivo->parent_path() / ".veredicto-XXXXXX").string();
    const int fd = ::mkstemp(plantilla.data());
    if (fd < 0) return;
    const std::string texto = EntradaVeredicto(clave);
    std::size_t escrito = 0;
    // write may take only part of the text, so the loop goes on from what was written; an
    // interrupted call is repeated.
    while (escrito < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + escrito, texto.size() - escrito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        escrito += static_cast<std::size_t>(n);
    }
    // close stands first in the condition so that the descriptor is closed even after a short
    // write; its own failure also discards the entry.
    const bool bien = ::close(fd) == 0 && escrito == texto.size();
    if (!bien || ::rename(plantilla.c_str(), archivo->c_str()) != 0) ::unlink(plantilla.c_str());
}

}  // namespace

// Built on the first call with the mutex held, so other threads wait for that one build. If it
// throws, nothing is stored and the next call tries again. Once built, the vector is not replaced,
// so the reference stays valid.
const std::vector<CuponMuestra>& CuponesDemo() {
    static std::optional<std::vector<CuponMuestra>> cupones;
    std::lock_guard<std::mutex> guarda(cerrojo);
    if (!cupones) cupones = ArmoCuponesDemo();
    return *cupones;
}

// A template that does not load comes back as a report with one failed line holding the loader's
// message, instead of an exception. A failure to build the demonstration coupons still goes out to
// the caller.
VerificacionPlantilla VerificoArchivoPlantilla(const std::filesystem::path& archivo) {
    std::optional<PlantillaInforme> plantilla;
    try {
        plantilla.emplace(archivo);
    } catch (const ErrorTpx& e) {
        VerificacionPlantilla v;
        v.Archivo = archivo.string();
        v.Renglones.push_back({false, e.what()});
        return v;
    }
    return VerificoPlantilla(*plantilla, CuponesDemo());
}

// The key is readable text, one fact per line, and is also the body of the stored entry. A
// template with no fingerprint gives an empty key, which turns the disk cache off for it. Changing
// the wording here makes earlier entries go unfound.
std::string ClaveVeredicto(const PlantillaInforme& plantilla) {
    if (plantilla.Huella().empty()) return "";
    return "clave del veredicto de una plantilla de TPX Cupones, versión 1\n"
           "plantilla " + plantilla.Huella() + "\n" +
           IdentidadPrograma() +
           "qt " + qVersion() + "\n"
           "zint " + std::to_string(ZBarcode_Version()) + "\n"
           "zxing " + std::to_string(ZXING_VERSION_MAJOR) + "." + std::to_string(ZXING_VERSION_MINOR) + "." +
           std::to_string(ZXING_VERSION_PATCH) + "\n"
           "plataforma " + (qGuiApp ? QGuiApplication::platformName().toStdString() : std::string("ninguna")) + "\n" +
           IdentidadFuentes(plantilla);
}

// A relative path in either variable is passed over, so the cache does not depend on the current
// folder. With HOME=/home/x and no XDG_CACHE_HOME the result is /home/x/.cache/tpx; with neither
// usable, nothing is cached on disk.
std::optional<fs::path> CarpetaCache() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "tpx";
    const char* casa = std::getenv("HOME");
    if (casa && fs::path(casa).is_absolute()) return fs::path(casa) / ".cache" / "tpx";
    return std::nullopt;
}

// The key runs over many lines, so its hash names the file: 64 hexadecimal digits and ".txt".
std::optional<fs::path> ArchivoVeredicto(const std::string& clave) {
    const auto carpeta = CarpetaCache();
    if (!carpeta || clave.empty()) return std::nullopt;
    return *carpeta / "veredictos" / (Sha256(QByteArrayView(clave.data(), static_cast<qsizetype>(clave.size()))) + ".txt");
}

std::string EntradaVeredicto(const std::string& clave) { return clave + "veredicto: la plantilla sirve para imprimir\n"; }

void ExijoPlantillaVerificada(const PlantillaInforme& plantilla) {
    static std::map<std::string, std::string> veredictos;  // key -> first failure ("" when it passed)
    const std::string clave = Clave(plantilla);
    std::string falla;
    {
        std::unique_lock<std::mutex> guarda(cerrojo);
        auto it = veredictos.find(clave);
        if (it == veredictos.end()) {
            // Let go during the check, which may be slow and calls CuponesDemo, which takes the
            // same mutex. Two threads asking for the same new template may therefore both check
            // it.
            guarda.unlock();
            // Without a key (a failure to make one included) the check runs and nothing is kept.
            std::string guardada;
            try {
                guardada = ClaveVeredicto(plantilla);
            } catch (const std::exception&) {
                guardada.clear();
            }
            // An entry found on disk leaves falla empty, which is how a pass is written in the
            // map.
            if (!VeredictoGuardado(guardada)) {
                falla = VerificoPlantilla(plantilla, CuponesDemo()).PrimeraFalla();
                // A failure is not written to disk, so the next run of the program checks that
                // template again.
                if (falla.empty()) GuardoVeredicto(guardada);
            }
            guarda.lock();
            // Assigned by key, not through the iterator found earlier: another thread may have
            // changed the map while the mutex was free.
            veredictos[clave] = falla;
        } else {
            falla = it->second;
        }
    }
    if (!falla.empty())
        throw ErrorTpx("La plantilla " + plantilla.Archivo().string() + " no sirve para imprimir: " + falla + ".");
}

// The check runs on its own thread and holds the template by reference, so the template must
// outlive this object.
VerificacionAparte::VerificacionAparte(const PlantillaInforme& plantilla)
    : veredicto_(std::async(std::launch::async, [&plantilla] { ExijoPlantillaVerificada(plantilla); })) {}

// Waits so that the thread is done with the template before the caller can destroy it. wait does
// not rethrow, so a failure nobody asked for is dropped here and the destructor does not throw.
VerificacionAparte::~VerificacionAparte() {
    if (veredicto_.valid()) veredicto_.wait();
}

// get rethrows here the ErrorTpx raised in the other thread. It also empties the future, so a
// second call returns at once and does not report the failure again.
void VerificacionAparte::Espero() {
    if (veredicto_.valid()) veredicto_.get();
}

}  // namespace tpx
