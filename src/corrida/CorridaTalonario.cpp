#include "corrida/CorridaTalonario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <random>
#include <thread>

#include "common/ArchivoNuevo.h"
#include "common/CarpetaCompartida.h"
#include "common/CarpetaPasajera.h"
#include "common/Error.h"
#include "common/Nombres.h"
#include "corrida/EntradasPrograma.h"
#include "corrida/Entorno.h"
#include "corrida/PlantillaVerificada.h"
#include "db/BaseDatos.h"
#include "ley/PerfilLey.h"
#include "lote/HistorialLote.h"
#include "lote/Manifiesto.h"
#include "report/DibujoCupon.h"
#include "report/EscritorPdfCupones.h"
#include "report/ImpresionCupon.h"

namespace tpx {
namespace {

// A booklet stopped by Ctrl+C at its last step, before its file took its name.
struct Interrumpida {};

// One plan's coupons into a PDF writer. A write that fails (a full disk) is an ErrorDisco: it
// stops a batch rather than fail plan after plan.
class DestinoPdf : public DestinoCupones {
public:
    // The booklet's file, opened when the run was asked for.
    DestinoPdf(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, int* hojas, std::string* falla,
               VerificacionAparte* verificacion, const std::atomic<bool>* cancelar)
        : archivo_(archivo), escritor_(archivo, plantilla), hojas_(hojas), falla_(falla), verificacion_(verificacion),
          cancelar_(cancelar) {}
    void Agrego(const DatosInforme& copia) override { Anoto([&] { escritor_.Agrego(copia); }); }
    std::filesystem::path Termino() override {
        // The file takes its name only once the template is known to print codes that scan.
        if (verificacion_) Anoto([&] { verificacion_->Espero(); });
        // A Ctrl+C while the template was checked still counts: the earlier file stays.
        if (cancelar_ && cancelar_->load()) throw Interrumpida();
        Anoto([&] { escritor_.Termino(); });
        if (hojas_) *hojas_ = escritor_.Hojas();
        return escritor_.Destino();
    }
    std::filesystem::path Nombre() const override { return archivo_.Destino(); }

private:
    template <typename F>
    void Anoto(F&& paso) {
        try {
            paso();
        } catch (const std::exception& e) {
            if (falla_) *falla_ = e.what();
            if (archivo_.Error() != 0 && !dynamic_cast<const ErrorDisco*>(&e)) throw ErrorDisco(e.what());
            throw;
        }
    }
    ArchivoNuevo& archivo_;
    EscritorPdfCupones escritor_;
    int* hojas_;
    std::string* falla_;
    VerificacionAparte* verificacion_;
    const std::atomic<bool>* cancelar_ = nullptr;
};

// The booklet's one file, opened beforehand so a destination that cannot be written is told
// before anything is built; it takes its name only when whole.
class FabricaUnArchivo : public FabricaDestinos {
public:
    FabricaUnArchivo(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, VerificacionAparte& verificacion,
                     const std::atomic<bool>* cancelar)
        : archivo_(archivo), plantilla_(plantilla), verificacion_(verificacion), cancelar_(cancelar) {}
    std::unique_ptr<DestinoCupones> Abro(std::int64_t) override {
        return std::make_unique<DestinoPdf>(archivo_, plantilla_, &Hojas, &Falla, &verificacion_, cancelar_);
    }
    int Hojas = 0;
    std::string Falla;  // why the file could not be written

private:
    ArchivoNuevo& archivo_;
    const PlantillaInforme& plantilla_;
    VerificacionAparte& verificacion_;
    const std::atomic<bool>* cancelar_;
};

// The coupons of one worker's next plans, drawn into one document that is split into the plans'
// files at its end: the font is embedded and the fixed part drawn once per chunk, not once per
// file (each file still gets its own copy of both).
class TandaPlanes {
public:
    TandaPlanes(const std::filesystem::path& carpeta, const PlantillaInforme& plantilla)
        : escritor_(EscritorPdfCupones::EnTanda{carpeta}, plantilla) {}
    // Takes no more plans once ended or once a coupon failed to draw in it.
    bool Abierta() const { return !terminada_ && !rota_; }
    std::size_t Agrego(ArchivoNuevo& archivo) {
        const std::size_t parte = escritor_.NuevaParte();
        partes_[parte] = &archivo;
        return parte;
    }
    void Dibujo(std::size_t parte, const DatosInforme& copia) {
        try {
            escritor_.Agrego(copia);
        } catch (const ErrorDisco&) {
            throw;
        } catch (const ErrorTpx&) {
            // The part is lost with its plan; the plans drawn before it are still written.
            rota_ = true;
            partes_.erase(parte);
            throw;
        }
    }
    void Quito(std::size_t parte) {
        if (!terminada_) partes_.erase(parte);
    }
    // The first plan confirmed ends the chunk: every plan still in it gets its file written.
    void Termino() {
        if (!terminada_) {
            terminada_ = true;
            try {
                escritor_.TerminoPartes({partes_.begin(), partes_.end()});
            } catch (const ErrorDisco& e) {
                falla_ = e.what();
                disco_ = true;
                throw;
            } catch (const ErrorTpx& e) {
                falla_ = e.what();
                throw;
            }
        }
        if (disco_) throw ErrorDisco(falla_);
        if (!falla_.empty()) throw ErrorTpx(falla_);
    }

private:
    EscritorPdfCupones escritor_;
    std::map<std::size_t, ArchivoNuevo*> partes_;  // the parts still to be written, and their files
    bool terminada_ = false;
    bool rota_ = false;
    bool disco_ = false;
    std::string falla_;
};

// One plan's file out of its worker's chunk.
class DestinoTanda : public DestinoCupones {
public:
    DestinoTanda(std::shared_ptr<TandaPlanes> tanda, const std::filesystem::path& archivo)
        : tanda_(std::move(tanda)), archivo_(archivo), parte_(tanda_->Agrego(archivo_)) {}
    ~DestinoTanda() override { tanda_->Quito(parte_); }
    void Agrego(const DatosInforme& copia) override { tanda_->Dibujo(parte_, copia); }
    std::filesystem::path Termino() override {
        tanda_->Termino();
        archivo_.Confirmo();  // a failed write (a full disk) is told here, with the system's reason
        return archivo_.Destino();
    }
    std::filesystem::path Nombre() const override { return archivo_.Destino(); }

private:
    std::shared_ptr<TandaPlanes> tanda_;
    ArchivoNuevo archivo_;
    std::size_t parte_;
};

// A batch's files, one per plan in the folder (each takes its name only when whole), drawn a
// chunk at a time by each worker. Which of them an earlier run left whole is the manifest's to
// say, never the folder's listing.
class FabricaCarpeta : public FabricaDestinos {
public:
    FabricaCarpeta(std::filesystem::path carpeta, const PerfilLey& perfil, const PlantillaInforme& plantilla,
                   const std::function<void(const std::filesystem::path&)>& exijoSalida)
        : carpeta_(std::move(carpeta)), perfil_(perfil), plantilla_(plantilla), exijoSalida_(exijoSalida) {}
    std::unique_ptr<DestinoCupones> Abro(std::int64_t presentacion) override {
        const auto archivo = carpeta_ / CorridaTalonario::NombreArchivoPlan(perfil_, presentacion);
        // The batch's names are its own: a link, pipe or device planted under one is replaced,
        // never followed nor waited on.
        QuitoSiNoEsArchivo(archivo);
        // A file this user cannot read would pass its mode to the new one, which then could not
        // be checked: the plan is refused, before anything goes on record.
        if (::access(archivo.c_str(), F_OK) == 0 && ::access(archivo.c_str(), R_OK) != 0)
            throw ErrorTpx("El archivo " + archivo.string() + " no se puede leer (" + MotivoLectura(errno) +
                           "): no se reemplaza, porque el nuevo no se podría comprobar. Corrija sus permisos.");
        exijoSalida_(archivo);
        std::shared_ptr<TandaPlanes> tanda;
        {
            std::lock_guard<std::mutex> l(mutex_);
            std::shared_ptr<TandaPlanes>& propia = tandas_[std::this_thread::get_id()];
            if (!propia || !propia->Abierta()) propia = std::make_shared<TandaPlanes>(carpeta_, plantilla_);
            tanda = propia;
        }
        return std::make_unique<DestinoTanda>(std::move(tanda), archivo);
    }
    // A few hundred coupons: the font and fixed part shared by a dozen plans or more, while the
    // chunk's draft stays a few MB.
    std::size_t CopiasPorTanda() const override { return 400; }
    void TerminoObrero() noexcept override {
        std::shared_ptr<TandaPlanes> propia;
        std::lock_guard<std::mutex> l(mutex_);
        if (auto it = tandas_.find(std::this_thread::get_id()); it != tandas_.end()) {
            propia = std::move(it->second);
            tandas_.erase(it);
        }
        // Gone here, in the worker's thread, when no plan holds it any more.
    }

private:
    std::filesystem::path carpeta_;
    const PerfilLey& perfil_;
    const PlantillaInforme& plantilla_;
    std::function<void(const std::filesystem::path&)> exijoSalida_;
    std::mutex mutex_;
    std::map<std::thread::id, std::shared_ptr<TandaPlanes>> tandas_;  // each worker's chunk
};

// Collects the coupons for the preview.
class FabricaMemoria : public FabricaDestinos {
public:
    explicit FabricaMemoria(std::vector<DatosInforme>& cupones) : cupones_(cupones) {}
    std::unique_ptr<DestinoCupones> Abro(std::int64_t) override {
        struct Destino : DestinoCupones {
            explicit Destino(std::vector<DatosInforme>& c) : cupones(c) {}
            void Agrego(const DatosInforme& copia) override { nuevos.push_back(copia); }
            std::filesystem::path Termino() override {
                cupones = std::move(nuevos);
                return {};
            }
            std::vector<DatosInforme>& cupones;
            std::vector<DatosInforme> nuevos;
        };
        return std::make_unique<Destino>(cupones_);
    }

private:
    std::vector<DatosInforme>& cupones_;
};

// Coupons were built but their file could not be written (a full disk): a failure, not a
// refusal. A booklet whose installments were all refused has no file and says why in its list.
void FallaDelDestino(const ResultadoTalonario& r, const std::string& falla) {
    if (!r.Cancelado && !falla.empty()) throw ErrorTpx(falla);
}

const char* NombrePlantilla(int porHoja) {
    if (porHoja == 1) return PlantillaCupon.data();
    if (porHoja == 3) return PlantillaTalonario.data();
    throw ErrorTpx("Los cupones van de a 1 o de a 3 por hoja, no de a " + std::to_string(porHoja) + ".");
}

// A run's id in the manifest: unique enough across processes and time.
std::string IdCorrida() {
    Sha256 sha;
    sha.Campo(std::to_string(::getpid()));
    sha.Campo(std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
    sha.Campo(std::to_string(std::random_device{}()));
    return sha.Hex().substr(0, 16);
}

// The program itself: its version and the build it is (a rebuilt program may draw otherwise).
std::string VersionPrograma() {
    std::string v = "tpx " TPX_VERSION;
    struct stat st {};
    if (::stat("/proc/self/exe", &st) == 0)
        v += " (" + std::to_string(st.st_size) + " bytes, " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + ")";
    return v;
}

const char* TextoEjemplares(Ejemplares e) {
    switch (e) {
        case Ejemplares::Contribuyente: return "contribuyente";
        case Ejemplares::Agencia: return "agencia";
        case Ejemplares::Ambos: break;
    }
    return "ambos";
}

// Each of the law's tables in its linked folder opens for reading as a regular file. A table that
// cannot be read at all would refuse every plan as if each were damaged: the run stops instead,
// naming the file, before anything is built or the folder's summary rewritten.
void ExijoTablasLegibles(BaseDatos& base, const PerfilLey& perfil) {
    Resultado camino = base.AbrirResultado(perfil.SqlCamino());
    if (camino.Fin()) return;
    const Valor& c = camino.Campo("ccamino");
    const std::filesystem::path carpeta = CarpetaDatos(c.EsNulo() ? perfil.CarpetaPorDefecto : c.ATexto());
    for (const auto& tabla : perfil.Tablas()) {
        const std::string buscado = Minusculas(tabla + ".dbf");
        std::filesystem::path archivo = carpeta / (tabla + ".dbf");
        std::error_code ec;
        for (std::filesystem::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
            if (Minusculas(it->path().filename().string()) == buscado) archivo = it->path();
        const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            throw ErrorTpx("No se puede leer el archivo " + archivo.string() + " de la " + perfil.TextoMenu() + ": " +
                           MotivoSistema(errno) + ". El lote no se armó.");
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular)
            throw ErrorTpx("El archivo " + archivo.string() + " de la " + perfil.TextoMenu() +
                           " no es un archivo común. El lote no se armó.");
    }
}

}  // namespace

std::string CorridaTalonario::NombreArchivoPlan(const PerfilLey& perfil, std::int64_t presentacion) {
    return std::to_string(perfil.NumeroLey) + "-" + std::to_string(presentacion) + ".pdf";
}

PlantillaInforme CorridaTalonario::CargoPlantilla(int porHoja) const {
    const std::string nombre = NombrePlantilla(porHoja);
    PlantillaInforme plantilla(entorno_.ArchivoPlantilla(nombre));
    if (plantilla.PorHoja() != porHoja)
        throw ErrorTpx("La plantilla " + nombre + " pone " + std::to_string(plantilla.PorHoja()) +
                       " cupones por hoja, y se pidieron " + std::to_string(porHoja) + ".");
    return plantilla;
}

PlantillaInforme CorridaTalonario::Plantilla(int porHoja) const {
    PlantillaInforme plantilla = CargoPlantilla(porHoja);
    ExijoPlantillaVerificada(plantilla);  // a code that would not scan never prints
    return plantilla;
}

std::vector<std::int64_t> CorridaTalonario::Cuotas(const PedidoTalonario& p) const {
    auto cuotas = CuotasDelPlan(entorno_.Base(), p.Perfil, p.Presentacion, p.DesdeCuota, p.HastaCuota);
    if (cuotas.empty()) {
        std::string rango;
        if (p.DesdeCuota || p.HastaCuota)
            rango = " entre las cuotas " + (p.DesdeCuota ? std::to_string(p.DesdeCuota) : std::string("1")) + " y " +
                    (p.HastaCuota ? std::to_string(p.HastaCuota) : std::string("la última"));
        throw ErrorTpx("La presentación " + std::to_string(p.Presentacion) + " no tiene cuotas" + rango + ".");
    }
    return cuotas;
}

ResultadoTalonario CorridaTalonario::Armo(const PedidoTalonario& p, FabricaDestinos& fabrica,
                                          const SeguimientoCorrida& seguimiento,
                                          std::vector<CopiaEmitida>* emitidas, bool anotoAlNombrar) const {
    PlanDelLote plan{p.Presentacion, Cuotas(p), {}};
    OpcionesLote opciones;
    if (emitidas || anotoAlNombrar) opciones.Anoto = ViaCopia::Talonario;
    opciones.Emitidas = emitidas;
    opciones.Ejemplares = p.Ejemplares;
    opciones.ConInteres = p.ConInteres;
    opciones.Cancelar = seguimiento.Cancelar;
    ResultadoTalonario r;
    const auto inicio = std::chrono::steady_clock::now();
    Avance avance;
    avance.Total = plan.Cuotas.size();
    auto cuotaHecha = [&] {
        ++avance.Hechas;
        const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        if (segundos > 0) {
            avance.CuponesPorSegundo = avance.Hechas / segundos;
            avance.SegundosRestantes = (avance.Total - avance.Hechas) / avance.CuponesPorSegundo;
        }
        if (seguimiento.Aviso) seguimiento.Aviso(avance);
    };
    try {
        r.Cancelado = !ArmoTalonario(entorno_.Base(), p.Perfil, plan, opciones, fabrica, r.Fila, r.Rechazadas, cuotaHecha);
    } catch (const Interrumpida&) {
        r = ResultadoTalonario{};
        r.Cancelado = true;
    }
    return r;
}

ResultadoTalonario CorridaTalonario::GeneroPdf(const PedidoTalonario& p, const std::filesystem::path& archivo,
                                               const SeguimientoCorrida& seguimiento) const {
    const PlantillaInforme plantilla = CargoPlantilla(p.PorHoja);
    Entradas().Exijo(archivo);
    // The register is shared: a path relative to this process's folder would name nothing there.
    ArchivoNuevo salida(std::filesystem::absolute(archivo));
    VerificacionAparte verificacion(plantilla);
    FabricaUnArchivo fabrica(salida, plantilla, verificacion, seguimiento.Cancelar);
    RevisoPrevistas(entorno_.Base());
    // The rows go on record as intended before the file takes its name, confirmed after.
    ResultadoTalonario r = Armo(p, fabrica, seguimiento, nullptr, true);
    r.Hojas = fabrica.Hojas;
    FallaDelDestino(r, fabrica.Falla);
    return r;
}

ResultadoTalonario CorridaTalonario::Imprimo(const PedidoTalonario& p, const SeguimientoCorrida& seguimiento,
                                             SalidaCopia* trabajo) const {
    const PlantillaInforme plantilla = CargoPlantilla(p.PorHoja);
    const bool aImpresora = entorno_.CarpetaImpresion.empty();
    std::string cola;
    if (aImpresora) cola = ImpresoraPredeterminada();
    VerificacionAparte verificacion(plantilla);
    // The job is sent from a whole file: in the print folder, or a private temporary one.
    std::filesystem::path archivo;
    std::optional<CarpetaPasajera> temporal;
    if (aImpresora) {
        temporal.emplace("tpx-talonario");
        archivo = temporal->Ruta() / "talonario.pdf";
    } else {
        archivo = entorno_.ProximoArchivoImpresion();
    }
    ArchivoNuevo salida(archivo, aImpresora ? ArchivoNuevo::Reemplazo::Permitido : ArchivoNuevo::Reemplazo::Prohibido);
    // Another clerk printing into the same folder may take the number first: the next one.
    if (!aImpresora) salida.OtroNombreSiOcupado([this] { return entorno_.ProximoArchivoImpresion(); });
    FabricaUnArchivo fabrica(salida, plantilla, verificacion, seguimiento.Cancelar);
    // A file in the print folder goes out as the batch's do: its rows intended before it takes
    // its name. A job's rows wait for the print system's number.
    if (!aImpresora) RevisoPrevistas(entorno_.Base());
    std::vector<CopiaEmitida> emitidas;
    ResultadoTalonario r = Armo(p, fabrica, seguimiento, aImpresora ? &emitidas : nullptr, !aImpresora);
    r.Hojas = fabrica.Hojas;
    FallaDelDestino(r, fabrica.Falla);
    if (r.Cancelado || r.Fila.Archivo.empty()) return r;
    SalidaCopia enviado;
    enviado.Archivo = r.Fila.Archivo;
    if (aImpresora) {
        enviado.Impresora = cola;
        enviado.Trabajo = ImprimoCuadernillo(archivo, plantilla);
        enviado.Archivo.clear();
        r.Fila.Archivo.clear();  // the temporary file goes with its folder
        for (auto& c : emitidas) {
            c.Impresora = enviado.Impresora;
            c.Trabajo = enviado.Trabajo;
            c.Archivo.clear();
        }
    }
    if (aImpresora) AnotoEmitidas(entorno_.Base(), emitidas);
    if (trabajo) *trabajo = enviado;
    return r;
}

ResultadoTalonario CorridaTalonario::Cupones(const PedidoTalonario& p, std::vector<DatosInforme>& cupones,
                                             const SeguimientoCorrida& seguimiento) const {
    const PlantillaInforme plantilla = CargoPlantilla(p.PorHoja);
    VerificacionAparte verificacion(plantilla);  // what is previewed must be printable
    FabricaMemoria fabrica(cupones);
    ResultadoTalonario r = Armo(p, fabrica, seguimiento);
    verificacion.Espero();
    return r;
}

EntradasPrograma CorridaTalonario::Entradas() const { return EntradasPrograma::De(entorno_); }

ResultadoLote CorridaTalonario::Lote(const PedidoLote& p, const SeguimientoCorrida& seguimiento) const {
    const PlantillaInforme plantilla = Plantilla(p.PorHoja);
    std::error_code ec = CreoCarpetas(p.Carpeta);  // in a folder its group shares, the group's too
    if (ec || !std::filesystem::is_directory(p.Carpeta))
        throw ErrorTpx("No se puede escribir en la carpeta " + p.Carpeta.string() + ": " +
                       MotivoSistema(ec ? ec.value() : ENOTDIR) + ".");
    ExijoTablasLegibles(entorno_.Base(), p.Perfil);
    RevisoPrevistas(entorno_.Base());
    const EntradasPrograma entradas = Entradas();
    const auto resumen = p.Carpeta / "resumen.csv";
    for (const auto& propio : {resumen, p.Carpeta / ManifiestoLote::NombreArchivo, p.Carpeta / ManifiestoLote::NombreCerrojo})
        entradas.Exijo(propio);

    // What makes each file besides the plan's data: a file made otherwise is built again.
    const auto archivoPlantilla = entorno_.ArchivoPlantilla(NombrePlantilla(p.PorHoja));
    const auto sumaPlantilla = SumaDeArchivo(std::filesystem::canonical(archivoPlantilla, ec));
    const std::string version = VersionPrograma();
    Sha256 clave;
    for (const std::string& parte :
         {std::string(TextoEjemplares(p.Ejemplares)), std::to_string(p.PorHoja), std::string(p.ConInteres ? "1" : "0"),
          // Without the interest box, the days past due decide it: the day matters then.
          p.ConInteres ? std::string() : Fecha::Hoy().Iso(), sumaPlantilla ? sumaPlantilla->second : std::string("?"),
          version})
        clave.Campo(parte);
    const std::string rango = p.PlanDesde || p.PlanHasta
                                  ? std::to_string(p.PlanDesde) + "-" + (p.PlanHasta ? std::to_string(p.PlanHasta) : "")
                                  : std::string("todas");
    // The request in words, as each summary row names it.
    const std::string textoPedido = "ley " + std::to_string(p.Perfil.NumeroLey) + "; vencen " + p.VencenDesde.Iso() +
                                    " a " + p.VencenHasta.Iso() + "; presentaciones " + rango + "; ejemplares " +
                                    TextoEjemplares(p.Ejemplares) + "; " + std::to_string(p.PorHoja) + " por hoja; " +
                                    (p.ConInteres ? "con" : "sin") + " interés";
    const CorridaManifiesto corrida{IdCorrida(),
                                    textoPedido + "; plantilla " + archivoPlantilla.string() + " " +
                                        (sumaPlantilla ? sumaPlantilla->second : std::string("?")) + "; " + version,
                                    textoPedido};
    ManifiestoLote manifiesto(p.Carpeta);
    manifiesto.Empiezo(corrida);

    const auto planes =
        PlanesConVencimiento(entorno_.Base(), p.Perfil, p.VencenDesde, p.VencenHasta, p.PlanDesde, p.PlanHasta);
    OpcionesLote opciones;
    opciones.Ejemplares = p.Ejemplares;
    opciones.ConInteres = p.ConInteres;
    opciones.Cancelar = seguimiento.Cancelar;
    opciones.AvisoAvance = seguimiento.Aviso;
    opciones.ArchivoResumen = resumen;
    opciones.Manifiesto = &manifiesto;
    opciones.ClavePedido = clave.Hex();
    opciones.Corrida = corrida.Id;
    opciones.TextoPedido = textoPedido;
    opciones.Anoto = ViaCopia::Lote;
    FabricaCarpeta fabrica(p.Carpeta, p.Perfil, plantilla,
                           [&entradas](const std::filesystem::path& a) { entradas.Exijo(a); });
    return CorroLote(entorno_.Base(), p.Perfil, planes, fabrica, opciones);
}

}  // namespace tpx
