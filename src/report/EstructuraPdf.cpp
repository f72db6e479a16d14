#include "report/EstructuraPdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <exception>
#include <system_error>

#include "common/Error.h"

namespace tpx {
namespace {

int SinNombre(const std::filesystem::path& carpeta) {
    return ::open(carpeta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// qpdf's output into the new file, in pieces of 64 KB.
class TuboArchivo : public Pipeline {
public:
    explicit TuboArchivo(ArchivoNuevo& archivo) : Pipeline("archivo", nullptr), archivo_(archivo) { pendiente_.reserve(Pieza); }
    void write(unsigned char const* datos, size_t largo) override {
        pendiente_.insert(pendiente_.end(), datos, datos + largo);
        if (pendiente_.size() >= Pieza) finish();
    }
    void finish() override {
        if (!pendiente_.empty()) archivo_.Escribo(pendiente_.data(), pendiente_.size());
        pendiente_.clear();
    }

private:
    static constexpr std::size_t Pieza = 64 * 1024;
    ArchivoNuevo& archivo_;
    std::vector<unsigned char> pendiente_;
};

// Warnings mean qpdf read something it had to guess at: the file is not the one Qt meant.
void SinAvisos(QPDF& pdf) {
    if (!pdf.anyWarnings()) return;
    throw ErrorTpx("qpdf: " + std::string(pdf.getWarnings().front().what()));
}

// Qt's file read whole and clean, its fixed pages turned into the forms every sheet draws and
// taken out of the page tree; returns the sheets.
std::vector<QPDFPageObjectHelper> ConFormas(QPDF& pdf, const std::string& entrada, int formas,
                                            const std::vector<std::uint8_t>& lugares) {
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processMemoryFile("PDF de Qt", entrada.data(), entrada.size());
    SinAvisos(pdf);
    QPDFPageDocumentHelper documento(pdf);
    std::vector<QPDFPageObjectHelper> paginas = documento.getAllPages();
    if (formas < 1 || paginas.size() != static_cast<std::size_t>(formas) + lugares.size())
        throw ErrorTpx("las páginas del PDF no son las hojas dibujadas");

    // The fixed pages' contents become forms, each with its page's resources and box.
    std::vector<QPDFObjectHandle> contenidosFijos;
    for (int k = 0; k < formas; ++k) {
        QPDFObjectHandle pagina = paginas[static_cast<std::size_t>(k)].getObjectHandle();
        QPDFObjectHandle contenido = pagina.getKey("/Contents");
        QPDFObjectHandle recursos = pagina.getKey("/Resources");
        if (!contenido.isStream() || !recursos.isDictionary())
            throw ErrorTpx("una página fija sin su contenido o sin sus recursos");
        QPDFObjectHandle dic = contenido.getDict();
        dic.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dic.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dic.replaceKey("/BBox", paginas[static_cast<std::size_t>(k)].getMediaBox().shallowCopy());
        dic.replaceKey("/Resources", recursos);
        contenidosFijos.push_back(contenido);
    }
    // What a sheet using places 0 to n - 1 draws first: those places' forms.
    std::vector<QPDFObjectHandle> colocaciones;
    std::string dibujo;
    for (int k = 0; k < formas; ++k) {
        dibujo += "/TpxF" + std::to_string(k) + " Do\n";
        colocaciones.push_back(QPDFObjectHandle::newStream(&pdf, dibujo));
    }
    for (std::size_t h = 0; h < lugares.size(); ++h) {
        QPDFObjectHandle pagina = paginas[static_cast<std::size_t>(formas) + h].getObjectHandle();
        QPDFObjectHandle contenido = pagina.getKey("/Contents");
        QPDFObjectHandle recursos = pagina.getKey("/Resources");
        if (!contenido.isStream() || !recursos.isDictionary())
            throw ErrorTpx("la hoja " + std::to_string(h + 1) + " sin su contenido o sin sus recursos");
        if (lugares[h] < 1 || lugares[h] > formas) throw ErrorTpx("una hoja con lugares fuera de la plantilla");
        pagina.replaceKey("/Contents", QPDFObjectHandle::newArray({colocaciones[lugares[h] - 1u], contenido}));
        QPDFObjectHandle imagenes = recursos.getKey("/XObject");
        if (!imagenes.isDictionary()) {
            imagenes = QPDFObjectHandle::newDictionary();
            recursos.replaceKey("/XObject", imagenes);
        }
        for (int k = 0; k < formas; ++k)
            imagenes.replaceKey("/TpxF" + std::to_string(k), contenidosFijos[static_cast<std::size_t>(k)]);
    }
    for (int k = 0; k < formas; ++k) documento.removePage(paginas[static_cast<std::size_t>(k)]);
    paginas.erase(paginas.begin(), paginas.begin() + formas);
    return paginas;
}

void Escribo(QPDF& pdf, ArchivoNuevo& salida, const std::string& version) {
    TuboArchivo tubo(salida);
    QPDFWriter escritor(pdf);
    escritor.setOutputPipeline(&tubo);
    if (!version.empty()) escritor.setMinimumPDFVersion(version);
    // Streams go out as Qt compressed them; only the few left plain (the placements) are compressed.
    escritor.setDecodeLevel(qpdf_dl_none);
    escritor.setCompressStreams(true);
    escritor.setObjectStreamMode(qpdf_o_generate);
    escritor.write();
    tubo.finish();
    SinAvisos(pdf);
}

// Each part's sheets, with what they use (the font, the forms, the pictures: stream bytes
// copied as they are), into a document of its own.
void Reparto(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& hojas, const std::vector<ParteTanda>& partes) {
    for (const auto& parte : partes) {
        if (parte.Desde >= parte.Hasta || parte.Hasta > hojas.size() || !parte.Salida)
            throw ErrorTpx("una parte fuera de las hojas dibujadas");
        QPDF propio;
        propio.setSuppressWarnings(true);
        propio.emptyPDF();
        QPDFPageDocumentHelper documento(propio);
        for (std::size_t h = parte.Desde; h < parte.Hasta; ++h) documento.addPage(hojas[h], false);
        if (QPDFObjectHandle info = pdf.getTrailer().getKey("/Info"); info.isDictionary() && info.isIndirect())
            propio.getTrailer().replaceKey("/Info", propio.copyForeignObject(info));
        Escribo(propio, *parte.Salida, pdf.getPDFVersion());
        SinAvisos(pdf);
    }
}

std::string LeoBorrador(BorradorPdf& borrador) {
    if (!borrador.Correcto()) throw ErrorTpx(MotivoSistema(borrador.Error()));
    // Read whole in one pass: qpdf reads a file token by token, a seek each, and the draft is
    // small next to what drawing it took (a few KB a sheet).
    std::string entrada;
    char bloque[65536];
    for (off_t desde = 0;;) {
        const ssize_t n = ::pread(borrador.Descriptor(), bloque, sizeof bloque, desde);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ErrorTpx(MotivoSistema(errno));
        if (n == 0) break;
        entrada.append(bloque, static_cast<std::size_t>(n));
        desde += n;
    }
    return entrada;
}

// qpdf's own failures said as ours.
template <typename F>
void ConQpdf(F&& paso) {
    try {
        paso();
    } catch (const ErrorTpx&) {
        throw;
    } catch (const std::exception& e) {
        throw ErrorTpx(std::string("qpdf: ") + e.what());
    }
}

}  // namespace

BorradorPdf::BorradorPdf(const std::filesystem::path& destino) {
    // Next to the destination when it is a file (the same disk), else in the temporary folder.
    std::error_code ec;
    const std::filesystem::path real = DestinoReal(destino);
    if (!std::filesystem::exists(real, ec) || std::filesystem::is_regular_file(real, ec)) {
        std::filesystem::path carpeta = real.parent_path();
        fd_ = SinNombre(carpeta.empty() ? "." : carpeta);
    }
    const std::filesystem::path temporal = std::filesystem::temp_directory_path(ec);
    if (fd_ < 0 && !ec) fd_ = SinNombre(temporal);
    if (fd_ < 0 && !ec) {
        // File systems without nameless files: a name removed at once.
        std::string plantilla = (temporal / "tpx-borrador-XXXXXX").string();
        fd_ = ::mkostemp(plantilla.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(plantilla.c_str());
    }
    if (fd_ < 0)
        throw ErrorDisco("No se pudo escribir el archivo " + destino.string() + ": " +
                         MotivoSistema(ec ? ec.value() : errno) + ".");
}

BorradorPdf::~BorradorPdf() {
    if (fd_ >= 0) ::close(fd_);
}

void BorradorPdf::Escribo(const void* datos, std::size_t largo) {
    const char* p = static_cast<const char*>(datos);
    while (error_ == 0 && largo > 0) {
        const ssize_t n = ::write(fd_, p, largo);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return;
        }
        p += n;
        largo -= static_cast<std::size_t>(n);
    }
}

void EscriboConFormas(BorradorPdf& borrador, int formas, const std::vector<std::uint8_t>& lugares,
                      ArchivoNuevo& salida) {
    const std::string entrada = LeoBorrador(borrador);
    ConQpdf([&] {
        QPDF pdf;
        ConFormas(pdf, entrada, formas, lugares);
        Escribo(pdf, salida, {});
    });
}

void RepartoConFormas(BorradorPdf& borrador, int formas, const std::vector<std::uint8_t>& lugares,
                      const std::vector<ParteTanda>& partes) {
    const std::string entrada = LeoBorrador(borrador);
    ConQpdf([&] {
        QPDF pdf;
        Reparto(pdf, ConFormas(pdf, entrada, formas, lugares), partes);
    });
}

}  // namespace tpx
