#include "report/EscritorPdfCupones.h"

#include <QIODevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/Error.h"
#include "report/DibujoCupon.h"
#include "report/EstructuraPdf.h"

namespace tpx {
namespace {

// A writer's bytes into a new file, or into the draft qpdf arranges (see EstructuraPdf), every
// write checked: the first failure stays in the file object and is told when the file is
// confirmed. The PDF writer hands over a few bytes at a time; they reach the file in pieces of 64 KB.
class SalidaArchivo : public QIODevice {
public:
    // Into the draft when there is one, else into the file.
    SalidaArchivo(ArchivoNuevo* archivo, BorradorPdf* borrador) : archivo_(archivo), borrador_(borrador) {
        pendiente_.reserve(Pieza);
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool Correcto() const { return borrador_ ? borrador_->Correcto() : archivo_->Correcto(); }
    int Error() const { return borrador_ ? borrador_->Error() : archivo_->Error(); }
    // What is still held goes to the file.
    void Vacio() {
        if (!pendiente_.empty()) {
            if (borrador_)
                borrador_->Escribo(pendiente_.data(), pendiente_.size());
            else
                archivo_->Escribo(pendiente_.data(), pendiente_.size());
        }
        pendiente_.clear();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* datos, qint64 largo) override {
        if (!Correcto()) return -1;
        pendiente_.insert(pendiente_.end(), datos, datos + largo);
        if (pendiente_.size() >= Pieza) Vacio();
        return Correcto() ? largo : -1;
    }

private:
    static constexpr std::size_t Pieza = 64 * 1024;
    ArchivoNuevo* archivo_;
    BorradorPdf* borrador_;
    std::vector<char> pendiente_;
};

}  // namespace

// Declared in this order so they go in the reverse one: the painter ends before the writer,
// the writer before its device.
struct EscritorPdfCupones::Estado {
    // Into `a` (none for a chunk, which always has a draft), the draft near `destino`.
    Estado(ArchivoNuevo* a, const std::filesystem::path& d, bool formas)
        : archivo(a), destino(d), borrador(formas ? std::make_unique<BorradorPdf>(d) : nullptr),
          salida(a, borrador.get()), pdf(&salida) {}
    ArchivoNuevo* archivo;
    std::filesystem::path destino;  // the chunk's folder, or where the file was first meant to go
    std::unique_ptr<BorradorPdf> borrador;  // with forms: Qt's file, arranged at the end
    std::vector<std::uint8_t> lugares;      // with forms: the places each finished sheet used
    SalidaArchivo salida;
    QPdfWriter pdf;
    QPainter pintor;
};

EscritorPdfCupones::EscritorPdfCupones(const std::filesystem::path& archivo, const PlantillaInforme& plantilla,
                                       ArchivoNuevo::Reemplazo reemplazo)
    : plantilla_(plantilla), propio_(std::make_unique<ArchivoNuevo>(archivo, reemplazo)), reparto_(plantilla.PorHoja()) {
    Preparo(propio_.get(), propio_->Destino(), true);
}

EscritorPdfCupones::EscritorPdfCupones(ArchivoNuevo& archivo, const PlantillaInforme& plantilla, bool fijasUnaVez)
    : plantilla_(plantilla), reparto_(plantilla.PorHoja()) {
    Preparo(&archivo, archivo.Destino(), fijasUnaVez);
}

EscritorPdfCupones::EscritorPdfCupones(const EnTanda& tanda, const PlantillaInforme& plantilla)
    : plantilla_(plantilla), reparto_(plantilla.PorHoja()), enTanda_(true) {
    // The draft goes in the folder: a name there that is no file makes BorradorPdf use the folder.
    Preparo(nullptr, tanda.Carpeta / ".tpx-tanda.pdf", true);
    e_->destino = tanda.Carpeta;
}

void EscritorPdfCupones::Preparo(ArchivoNuevo* archivo, const std::filesystem::path& destino, bool fijasUnaVez) {
    e_ = std::make_unique<Estado>(archivo, destino, fijasUnaVez);
    PreparoPdf(e_->pdf, plantilla_, PuntosImpresion);
    if (!e_->pintor.begin(&e_->pdf)) throw ErrorTpx("No se puede escribir el PDF " + Destino().string() + ".");
}

// Unfinished: the painter writes the document's end into the unnamed file, which the file
// object then drops.
EscritorPdfCupones::~EscritorPdfCupones() {
    if (e_ && e_->pintor.isActive()) e_->pintor.end();
}

// The file's name as it is now: a print folder's file may take another name than the one asked.
const std::filesystem::path& EscritorPdfCupones::Destino() const {
    return e_->archivo ? e_->archivo->Destino() : e_->destino;
}

int EscritorPdfCupones::Hojas() const { return reparto_.Hojas(); }

void EscritorPdfCupones::Abandono(const std::string& mensaje) {
    falla_ = mensaje;
    throw ErrorTpx(mensaje);
}

// A write that failed (a full disk) stops a batch, whichever of the two files it was.
void EscritorPdfCupones::AbandonoDisco() {
    falla_ = (enTanda_ ? "No se pudo escribir en la carpeta " : "No se pudo escribir el archivo ") + Destino().string() +
             ": " + MotivoSistema(e_->salida.Error()) + ".";
    throw ErrorDisco(falla_);
}

void EscritorPdfCupones::Agrego(const DatosInforme& datos) {
    if (!falla_.empty())
        throw ErrorTpx("El PDF " + Destino().string() + " quedó sin terminar por una falla anterior: " + falla_);
    if (terminado_) throw ErrorTpx("El PDF " + Destino().string() + " ya está terminado.");
    try {
        const bool formas = e_->borrador != nullptr;
        if (formas && cupones_ == 0) DibujoFijas();
        const RepartoHojas::Lugar lugar = reparto_.Siguiente(datos);
        if (cupones_ > 0 && lugar.HojaNueva) {
            if (formas) e_->lugares.push_back(static_cast<std::uint8_t>(lugares_));
            lugares_ = 0;
            if (!e_->pdf.newPage()) Abandono("No se pudo agregar una hoja al PDF " + Destino().string() + ".");
        }
        if (!inicioPartes_.empty() && inicioPartes_.back() == SinHojas) inicioPartes_.back() = e_->lugares.size();
        DibujoParteEnHoja(e_->pintor, plantilla_, datos, lugar.EnHoja, fijos_, false);
        lugares_ = lugar.EnHoja + 1;
    } catch (const std::exception& error) {
        if (falla_.empty()) falla_ = error.what();
        throw;
    }
    ++cupones_;
    // The full disk is told now rather than after the whole run.
    if (!e_->salida.Correcto()) AbandonoDisco();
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

std::string EscritorPdfCupones::Inconcluso(const std::string& motivo) const {
    return (enTanda_ ? "No se pudieron terminar los PDF de la carpeta " : "No se pudo terminar el PDF ") +
           Destino().string() + (motivo.empty() ? "." : " (" + motivo + ").");
}

std::size_t EscritorPdfCupones::NuevaParte() {
    if (!enTanda_) throw ErrorTpx("El PDF " + Destino().string() + " es de un solo archivo.");
    if (!falla_.empty())
        throw ErrorTpx("Los PDF de la carpeta " + Destino().string() + " quedaron sin terminar por una falla anterior: " +
                       falla_);
    if (terminado_) throw ErrorTpx("Los PDF de la carpeta " + Destino().string() + " ya están terminados.");
    // A fresh placing starts the part's first coupon on a sheet of its own.
    reparto_ = RepartoHojas(plantilla_.PorHoja());
    inicioPartes_.push_back(SinHojas);
    return inicioPartes_.size() - 1;
}

void EscritorPdfCupones::TerminoPartes(const std::vector<std::pair<std::size_t, ArchivoNuevo*>>& partes) {
    if (!enTanda_) throw ErrorTpx("El PDF " + Destino().string() + " es de un solo archivo.");
    if (terminado_) throw ErrorTpx("Los PDF de la carpeta " + Destino().string() + " ya están terminados.");
    terminado_ = true;
    if (cupones_ == 0 && lugares_ == 0) {
        e_->pintor.end();
        if (!partes.empty()) throw ErrorTpx(Inconcluso("no se dibujó ningún cupón"));
        return;
    }
    const bool terminado = e_->pintor.end();
    e_->salida.Vacio();
    if (!e_->salida.Correcto()) AbandonoDisco();
    if (!terminado) Abandono(Inconcluso());
    // The sheet a failed coupon left half drawn belongs to a part that is not written.
    e_->lugares.push_back(static_cast<std::uint8_t>(std::max(lugares_, 1)));
    std::vector<ParteTanda> tandas;
    for (const auto& [parte, archivo] : partes) {
        if (parte >= inicioPartes_.size() || inicioPartes_[parte] == SinHojas)
            Abandono(Inconcluso("una parte sin cupones"));
        std::size_t hasta = e_->lugares.size();
        for (std::size_t k = parte + 1; k < inicioPartes_.size(); ++k)
            if (inicioPartes_[k] != SinHojas) {
                hasta = inicioPartes_[k];
                break;
            }
        tandas.push_back({inicioPartes_[parte], hasta, archivo});
    }
    try {
        RepartoConFormas(*e_->borrador, plantilla_.PorHoja(), e_->lugares, tandas);
    } catch (const ErrorTpx& error) {
        Abandono(Inconcluso(error.what()));
    }
    e_->borrador.reset();
}

void EscritorPdfCupones::Termino() {
    if (!falla_.empty())
        throw ErrorTpx("El PDF " + Destino().string() + " quedó sin terminar por una falla anterior: " + falla_);
    if (terminado_) throw ErrorTpx("El PDF " + Destino().string() + " ya está terminado.");
    if (cupones_ == 0) Abandono("No hay ningún cupón para el PDF " + Destino().string() + ".");
    terminado_ = true;
    const bool terminado = e_->pintor.end();
    e_->salida.Vacio();
    if (!e_->salida.Correcto()) AbandonoDisco();
    if (!terminado) Abandono(Inconcluso());
    if (e_->borrador) {
        e_->lugares.push_back(static_cast<std::uint8_t>(lugares_));
        try {
            EscriboConFormas(*e_->borrador, plantilla_.PorHoja(), e_->lugares, *e_->archivo);
        } catch (const ErrorTpx& error) {
            Abandono(Inconcluso(error.what()));
        }
        e_->borrador.reset();
    }
    e_->archivo->Confirmo();  // a failed write (a full disk) is told here, with the system's reason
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
