/*
 * Runs one coupon request from its checks to the record of what went out. Callers run Verifico
 * first, since Corro takes the request as already accepted and does not repeat those checks. Corro
 * tests the template and the destination, then either hands each copy to the preview as it is
 * built, or collects the copies in memory and sends them as one job or file. Only after that does
 * GuardoSalida store the codes and the register's rows. The form values are shared by all these
 * steps and hold the copy built last, so what belongs to one copy is kept apart.
 */
#include "corrida/CorridaCupon.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/ArchivoNuevo.h"
#include "corrida/EntradasPrograma.h"
#include "corrida/Entorno.h"
#include "corrida/PlantillaVerificada.h"
#include "coupon/Cupon.h"
#include "db/BaseDatos.h"
#include "db/Historial.h"
#include "ley/PerfilLey.h"
#include "report/DibujoCupon.h"
#include "report/EscritorPdfCupones.h"
#include "report/ImpresionCupon.h"
#include "report/PlantillaInforme.h"

namespace tpx {

namespace {

// "12", "12 y 13", "12, 13 y 14".
std::string Enumero(const std::vector<std::string>& partes) {
    std::string r;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        // The separator goes before each part but the first; with two parts, i = 1 is already the
        // last, so " y " is used and no comma appears.
        if (i > 0) r += i + 1 == partes.size() ? " y " : ", ";
        r += partes[i];
    }
    return r;
}

// The register's row of a copy that went out, from the form values of its formula load.
CopiaEmitida RegistroDeCopia(const PedidoCupon& p, const ValoresCupon& v, const SalidaCopia& salida) {
    // Called while the copy is still in memory, so the printer, job and file are empty here and
    // Corro fills them in once the destination is known. A job number of 0 is recorded as no job.
    return CopiaEmitida{.Momento = MomentoActual(),
                        .Usuario = UsuarioActual(),
                        .Maquina = MaquinaActual(),
                        .Ley = p.Perfil.NumeroLey,
                        .Presentacion = p.Presentacion,
                        .Cuota = p.Cuota,
                        .Copia = v.LeyendaCopia,
                        .Via = p.Reimpresion ? ViaCopia::Reimpresion : ViaCopia::Cupon,
                        .Impresora = salida.Impresora,
                        .Trabajo = salida.Trabajo > 0 ? std::optional<int>(salida.Trabajo) : std::nullopt,
                        .Archivo = salida.Archivo,
                        .Total = v.TotalPagar,
                        .Vencimiento = v.Vencimiento,
                        .CondicionInteres = v.CondicionInteres,
                        .LineaPago = v.LineaPago,
                        .Identificador = {},
                        .Llegada = 0};
}

// The symbol's picture for "mancha.bmp", written before the copy goes out and named only after.
void NuevaMancha(const EntornoPrograma& entorno, const ValoresCupon& v, std::optional<ArchivoNuevo>& archivo) {
    // Dropped before the check below, so when a later copy has no picture the draft of an earlier
    // one is not left to be confirmed.
    archivo.reset();
    const Valor& mancha = v.RsCupon->Campo("mancha");
    if (!mancha.EsBytes()) return;  // an encoding failure leaves the earlier file alone
    archivo.emplace(entorno.CarpetaPrograma / "mancha.bmp");
    const Bytes& imagen = mancha.ABytes();
    archivo->Escribo(imagen.data(), imagen.size());
}

// The coupon's codes in `Manchas` and the register's rows, together; then "mancha.bmp".
void GuardoSalida(BaseDatos& base, const ValoresCupon& v, const std::vector<CopiaEmitida>& copias,
                  std::optional<ArchivoNuevo>& mancha) {
    try {
        // The delete, the insert and the register's rows stand or fall together: `Manchas` never
        // loses its old row without gaining the new one and the copies' rows.
        Transaccion t(base);
        base.Ejecutar("DELETE * FROM Manchas");
        base.Ejecutar("INSERT INTO Manchas (NPRESEN, barra, mancha) VALUES (?, ?, ?)",
                      {v.RsCupon->Campo("NPRESEN"), Valor(v.TextoBarra), v.RsCupon->Campo("mancha")});
        AnotoCopias(base, copias);
        t.Confirmar();
    } catch (const ErrorTpx& e) {
        // The copies are already out and cannot be called back, so the error names where each one
        // went as well as the reason it was not recorded.
        std::string donde;
        for (const auto& c : copias) donde += (donde.empty() ? "" : "; ") + LugarDeCopia(c);
        throw ErrorTpx("El cupón salió (" + donde + ") pero no se pudo anotar en el historial: " + e.what());
    }
    // Reached only after the transaction is confirmed; the draft is empty when the last copy had
    // no picture.
    if (mancha) mancha->Confirmo();
}

}  // namespace

std::string MensajeAperturaBase(int numeroError) {
    if (numeroError == ErroresApertura::Clave) return "Error en la Clave de acceso al base de datos";
    return "Se produjo el error " + std::to_string(numeroError) + " al intentar abrir la Base de Datos";
}

std::string ResumenSalida(const std::vector<SalidaCopia>& copias) {
    // The comparisons below read copias.front(), which needs at least one copy.
    if (copias.empty()) return {};
    const std::size_t n = copias.size();
    const std::string cuantos = std::to_string(n) + (n == 1 ? " ejemplar " : " ejemplares ");
    // Three facts true of all copies choose the wording: each went to a queue, all to the same
    // queue, all to the same file.
    bool aCola = true, mismaCola = true, mismoArchivo = true;
    for (const auto& c : copias) {
        aCola = aCola && !c.Impresora.empty();
        mismaCola = mismaCola && c.Impresora == copias.front().Impresora;
        mismoArchivo = mismoArchivo && c.Archivo == copias.front().Archivo;
    }
    if (aCola && mismaCola) {
        std::vector<std::string> trabajos;
        // Copies sent as one job share its number, which is named once: two copies in job 12 give
        // "2 ejemplares enviados a Caja_1, trabajo 12", while jobs 12 and 13 give "trabajos 12 y
        // 13".
        for (const auto& c : copias)
            if (std::find(trabajos.begin(), trabajos.end(), std::to_string(c.Trabajo)) == trabajos.end())
                trabajos.push_back(std::to_string(c.Trabajo));
        return cuantos + (n == 1 ? "enviado a " : "enviados a ") + copias.front().Impresora +
               (trabajos.size() == 1 ? ", trabajo " : ", trabajos ") + Enumero(trabajos);
    }
    std::vector<std::string> lugares;
    for (const auto& c : copias) {
        // A file shared by all copies is listed once, by the first copy; files that differ are
        // each listed.
        if (!c.Impresora.empty()) lugares.push_back(c.Impresora + ", trabajo " + std::to_string(c.Trabajo));
        else if (!mismoArchivo || lugares.empty()) lugares.push_back(c.Archivo.string());
    }
    return cuantos + (aCola ? (n == 1 ? "enviado a " : "enviados a ") : (n == 1 ? "guardado en " : "guardados en ")) +
           Enumero(lugares);
}

Rechazo CorridaCupon::Verifico(const PedidoCupon& p) const {
    // The typed numbers are checked first, so the law's files are not read for a request already
    // refused.
    const Rechazo r = ValidoEntrada(p.Presentacion, p.Cuota);
    if (r != Rechazo::Ninguno) return r;
    return VerificoCuota(entorno_.Base(), p.Perfil, p.Presentacion, p.Cuota);
}

std::vector<SalidaCopia> CorridaCupon::Corro(const PedidoCupon& p, ValoresCupon& v, const AvisosCorrida& avisos) const {
    BaseDatos& base = entorno_.Base();
    // Must come before the PDF is opened further down, so a path naming one of the program's
    // inputs is refused untouched.
    if (p.Salida == Entrega::ArchivoPdf) EntradasPrograma::De(entorno_).Exijo(p.ArchivoPdf);
    std::optional<PlantillaInforme> plantilla;
    // With Entrega::Ninguna the template stays empty; the code below dereferences it only for
    // deliveries that draw.
    if (p.Salida != Entrega::Ninguna) {
        plantilla.emplace(entorno_.ArchivoPlantilla());
        ExijoPlantillaVerificada(*plantilla);  // a code that would not scan is never shown nor printed
    }
    // A configured print folder takes the place of the printer, so no queue is looked up and the
    // copies become a numbered file there.
    const bool aImpresora = p.Salida == Entrega::Impresora && entorno_.CarpetaImpresion.empty();
    std::string cola;
    if (aImpresora) cola = ImpresoraPredeterminada();
    std::optional<ArchivoNuevo> pdf;
    if (p.Salida == Entrega::ArchivoPdf) pdf.emplace(p.ArchivoPdf);

    SolicitudCupon s{.Base = base,
                     .Perfil = p.Perfil,
                     .Presentacion = p.Presentacion,
                     .Cuota = p.Cuota,
                     .CarpetaPrograma = entorno_.CarpetaPrograma,
                     .ConInteres = p.ConInteres,
                     .Hoy = Fecha::Hoy(),
                     .AvisoFallaCodificacion = avisos.FallaCodificacion};
    std::vector<SalidaCopia> salidas;
    // "I" yields the two labelled copies and "P" the single one, whatever the delivery: a PDF of a
    // preview request holds one page.
    const std::string pDestino = p.Destino == Destino::Impresion ? "I" : "P";
    if (p.Salida != Entrega::Impresora && p.Salida != Entrega::ArchivoPdf) {
        // Nothing leaves the program: the codes are stored as each copy is built, as always.
        Consulta(s, v, pDestino, [&](const DatosInforme& datos) {
            if (avisos.CopiaArmada) avisos.CopiaArmada(v);
            if (p.Salida == Entrega::Pantalla && avisos.Muestro) avisos.Muestro(*plantilla, datos);
            if (avisos.CopiaEntregada) avisos.CopiaEntregada(v);
        });
        return salidas;
    }

    std::vector<std::string> leyendas;
    if (pDestino == "I") leyendas = {"P/T.P.X.", "P/Contribuyente"};
    else leyendas = {" "};
    // Both copies go out together, as one job or one file: either the print system took (or the
    // folder holds) every copy, or none went out and nothing is stored. A print cut between its
    // copies would leave one copy out and on record and the other to be printed again alone.
    std::vector<DatosInforme> paginas;
    // `paginas`, `salidas` and `copias` gain one entry per copy in the same order, so one index
    // means the same copy in all three.
    std::vector<CopiaEmitida> copias;
    std::optional<ArchivoNuevo> mancha;
    ArmoCuponEnMemoria(s, v, leyendas, [&](const DatosInforme& datos) {
        if (avisos.CopiaArmada) avisos.CopiaArmada(v);
        // Each copy replaces the draft, so the picture finally named is that of the last copy
        // built.
        NuevaMancha(entorno_, v, mancha);
        paginas.push_back(datos);
        SalidaCopia salida;
        salida.Leyenda = v.LeyendaCopia;
        salidas.push_back(salida);
        copias.push_back(RegistroDeCopia(p, v, salida));
    });
    SalidaCopia lugar;
    if (pdf) {
        GeneroPdf(*pdf, *plantilla, paginas);
        // Made absolute because the register is shared and a relative path would mean nothing
        // outside this process's folder.
        lugar.Archivo = std::filesystem::absolute(p.ArchivoPdf);
    } else if (aImpresora) {
        lugar.Impresora = cola;
        lugar.Trabajo = ImprimoCupon(cola, *plantilla, paginas);
    } else {
        // Another clerk printing into the same folder may take the number first: the next one.
        ArchivoNuevo archivo(entorno_.ProximoArchivoImpresion(), ArchivoNuevo::Reemplazo::Prohibido);
        archivo.OtroNombreSiOcupado([this] { return entorno_.ProximoArchivoImpresion(); });
        GeneroPdf(archivo, *plantilla, paginas);
        // Read after the PDF is written, since a taken number may have changed the name first
        // proposed.
        lugar.Archivo = archivo.Destino();
    }
    // All copies left in one job or file, so the same place is written into each summary entry and
    // each register row.
    for (std::size_t i = 0; i < salidas.size(); ++i) {
        salidas[i].Impresora = copias[i].Impresora = lugar.Impresora;
        salidas[i].Trabajo = lugar.Trabajo;
        copias[i].Trabajo = lugar.Trabajo > 0 ? std::optional<int>(lugar.Trabajo) : std::nullopt;
        salidas[i].Archivo = copias[i].Archivo = lugar.Archivo;
    }
    // If this throws, the copies are out but none of the notices below is given.
    GuardoSalida(base, v, copias, mancha);
    for (const auto& salida : salidas) {
        if (avisos.CopiaSalio) avisos.CopiaSalio(salida);
        // The form values still carry the last copy's label; each label is put back so the notice
        // for "P/T.P.X." does not say "P/Contribuyente".
        v.LeyendaCopia = salida.Leyenda;
        if (avisos.CopiaEntregada) avisos.CopiaEntregada(v);
    }
    return salidas;
}

}  // namespace tpx
