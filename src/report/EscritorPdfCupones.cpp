#include "report/EscritorPdfCupones.h"

#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <optional>

#include "common/Error.h"
#include "report/DibujoCupon.h"
#include "report/FormasPdf.h"

namespace tpx {
namespace {

// A writer's bytes into a new file, every write checked: the first failure stays in the file
// object and is told when the file is confirmed. The PDF writer hands over a few bytes at a
// time; they reach the file in pieces of 64 KB. With forms (see FormasPdf) the bytes are
// rewritten on their way.
class SalidaArchivo : public QIODevice {
public:
    SalidaArchivo(ArchivoNuevo& archivo, int formas) : archivo_(archivo) {
        pendiente_.reserve(Pieza);
        if (formas > 0)
            formas_.emplace(formas, [this](const char* datos, std::size_t largo) { Guardo(datos, largo); });
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    FormasPdf* Formas() { return formas_ ? &*formas_ : nullptr; }
    // What is still held goes to the file.
    void Vacio() {
        if (!pendiente_.empty()) archivo_.Escribo(pendiente_.data(), pendiente_.size());
        pendiente_.clear();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* datos, qint64 largo) override {
        if (!archivo_.Correcto()) return -1;
        if (formas_)
            formas_->Escribo(datos, static_cast<std::size_t>(largo));
        else
            Guardo(datos, static_cast<std::size_t>(largo));
        return archivo_.Correcto() ? largo : -1;
    }

private:
    void Guardo(const char* datos, std::size_t largo) {
        pendiente_.insert(pendiente_.end(), datos, datos + largo);
        if (pendiente_.size() >= Pieza) Vacio();
    }

    static constexpr std::size_t Pieza = 64 * 1024;
    ArchivoNuevo& archivo_;
    std::vector<char> pendiente_;
    std::optional<FormasPdf> formas_;
};

}  // namespace

// Declared in this order so they go in the reverse one: the painter ends before the writer,
// the writer before its device.
struct EscritorPdfCupones::Estado {
    Estado(ArchivoNuevo& a, int formas) : archivo(a), salida(a, formas), pdf(&salida) {}
    ArchivoNuevo& archivo;
    SalidaArchivo salida;
    QPdfWriter pdf;
    QPainter pintor;
};

EscritorPdfCupones::EscritorPdfCupones(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
                                       ArchivoNuevo::Reemplazo reemplazo)
    : plantilla_(plantilla), propio_(std::make_unique<ArchivoNuevo>(archivo, reemplazo)), reparto_(plantilla.PorHoja()) {
    Preparo(*propio_, true);
}

EscritorPdfCupones::EscritorPdfCupones(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, bool fijasUnaVez)
    : plantilla_(plantilla), reparto_(plantilla.PorHoja()) {
    Preparo(archivo, fijasUnaVez);
}

void EscritorPdfCupones::Preparo(ArchivoNuevo& archivo, bool fijasUnaVez) {
    e_ = std::make_unique<Estado>(archivo, fijasUnaVez ? plantilla_.PorHoja() : 0);
    PreparoPdf(e_->pdf, plantilla_, PuntosImpresion);
    if (!e_->pintor.begin(&e_->pdf)) throw ErrorTpx("No se puede escribir el PDF " + Destino().string() + ".");
}

// Unfinished: the painter writes the document's end into the unnamed file, which the file
// object then drops.
EscritorPdfCupones::~EscritorPdfCupones() {
    if (e_ && e_->pintor.isActive()) e_->pintor.end();
}

const std::filesystem::path& EscritorPdfCupones::Destino() const { return e_->archivo.Destino(); }

int EscritorPdfCupones::Hojas() const { return reparto_.Hojas(); }

void EscritorPdfCupones::Abandono(const std::string& mensaje) {
    falla_ = mensaje;
    throw ErrorTpx(mensaje);
}

void EscritorPdfCupones::Agrego(const DatosInforme& datos) {
    if (!falla_.empty())
        throw ErrorTpx("El PDF " + Destino().string() + " quedó sin terminar por una falla anterior: " + falla_);
    if (terminado_) throw ErrorTpx("El PDF " + Destino().string() + " ya está terminado.");
    try {
        FormasPdf* formas = e_->salida.Formas();
        if (formas && cupones_ == 0) DibujoFijas();
        const RepartoHojas::Lugar lugar = reparto_.Siguiente(datos);
        if (cupones_ > 0 && lugar.HojaNueva) {
            if (formas) formas->Hoja(lugares_);
            if (!e_->pdf.newPage()) Abandono("No se pudo agregar una hoja al PDF " + Destino().string() + ".");
        }
        DibujoParteEnHoja(e_->pintor, plantilla_, datos, lugar.EnHoja, fijos_, false);
        lugares_ = lugar.EnHoja + 1;
    } catch (const std::exception& error) {
        if (falla_.empty()) falla_ = error.what();
        throw;
    }
    ++cupones_;
    // The full disk is told now rather than after the whole run.
    if (!e_->archivo.Correcto())
        Abandono("No se pudo escribir el archivo " + Destino().string() + ": " + MotivoSistema(e_->archivo.Error()) + ".");
    if (e_->salida.Formas() && e_->salida.Formas()->Fallado()) Abandono(Inconcluso());
}

// The fixed part of each sheet place, alone on the file's first pages, which become the forms
// every sheet draws.
void EscritorPdfCupones::DibujoFijas() {
    fijos_ = ElementosFijos(e_->pintor, plantilla_);
    for (int lugar = 0; lugar < plantilla_.PorHoja(); ++lugar) {
        DibujoParteEnHoja(e_->pintor, plantilla_, DatosInforme{}, lugar, fijos_, true);
        if (!e_->pdf.newPage()) Abandono("No se pudo agregar una hoja al PDF " + Destino().string() + ".");
    }
}

std::string EscritorPdfCupones::Inconcluso() const {
    const FormasPdf* formas = e_->salida.Formas();
    return "No se pudo terminar el PDF " + Destino().string() +
           (formas && formas->Fallado() ? " (" + formas->Falla() + ")." : ".");
}

void EscritorPdfCupones::Termino() {
    if (!falla_.empty())
        throw ErrorTpx("El PDF " + Destino().string() + " quedó sin terminar por una falla anterior: " + falla_);
    if (terminado_) throw ErrorTpx("El PDF " + Destino().string() + " ya está terminado.");
    if (cupones_ == 0) Abandono("No hay ningún cupón para el PDF " + Destino().string() + ".");
    terminado_ = true;
    FormasPdf* formas = e_->salida.Formas();
    if (formas) formas->Hoja(lugares_);
    bool terminado = e_->pintor.end();
    if (formas && terminado && e_->archivo.Correcto()) terminado = formas->Cierro();
    e_->salida.Vacio();
    if (!terminado && e_->archivo.Correcto()) Abandono(Inconcluso());
    e_->archivo.Confirmo();  // a failed write (a full disk) is told here, with the system's reason
}

void PreparoPdf(QPdfWriter& pdf, const PlantillaInforme& plantilla, int puntosPorPulgada) {
    pdf.setResolution(puntosPorPulgada);
    pdf.setCreator("TPX Cupones");
    pdf.setTitle("Cupón de pago T.P.X.");
    AjustoPagina(pdf, plantilla);
}

bool EscriboPdf(QIODevice& salida, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas,
               int puntosPorPulgada, const std::string& nombre) {
    if (paginas.empty()) throw ErrorTpx("No hay ningún cupón para el PDF " + nombre + ".");
    QPdfWriter pdf(&salida);
    PreparoPdf(pdf, plantilla, puntosPorPulgada);
    QPainter pintor;
    if (!pintor.begin(&pdf)) throw ErrorTpx("No se puede escribir el PDF " + nombre + ".");
    try {
        RepartoHojas reparto(plantilla.PorHoja());
        for (std::size_t k = 0; k < paginas.size(); ++k) {
            const RepartoHojas::Lugar lugar = reparto.Siguiente(paginas[k]);
            if (lugar.HojaNueva && k > 0) pdf.newPage();
            DibujoCuponEnHoja(pintor, plantilla, paginas[k], lugar.EnHoja);
        }
    } catch (...) {
        pintor.end();
        throw;
    }
    return pintor.end();
}

void GeneroPdf(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, const std::vector<DatosInforme>& paginas) {
    if (paginas.empty()) throw ErrorTpx("No hay ningún cupón para el PDF " + archivo.Destino().string() + ".");
    // A single sheet draws its fixed part once anyway.
    EscritorPdfCupones escritor(archivo, plantilla, paginas.size() > static_cast<std::size_t>(plantilla.PorHoja()));
    for (const auto& datos : paginas) escritor.Agrego(datos);
    escritor.Termino();
}

void GeneroPdf(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
               const std::vector<DatosInforme>& paginas, ArchivoNuevo::Reemplazo reemplazo) {
    if (paginas.empty()) throw ErrorTpx("No hay ningún cupón para el PDF " + archivo.string() + ".");
    // The destination is looked at before any drawing; the file takes its name only when whole,
    // and a drawing failure drops it.
    ArchivoNuevo nuevo(archivo, reemplazo);
    GeneroPdf(nuevo, plantilla, paginas);
}

}  // namespace tpx
