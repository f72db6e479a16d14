#include "ley/Solicitud.h"

#include <filesystem>
#include <system_error>

#include "common/CarpetaCompartida.h"
#include "common/Formato.h"
#include "common/ModUtiles.h"
#include "common/Error.h"
#include "common/Nombres.h"
#include "db/BaseDatos.h"
#include "db/ModuloDbase.h"
#include "db/TablasVinculadas.h"
#include "ley/PerfilLey.h"
#include "ley/TablasLey.h"

namespace tpx {

EstadoCarga CargoCamino(BaseDatos& base, const PerfilLey& perfil, std::string& rutaActual) {
    // The law's row when there is none, in one statement: several programs loading at once
    // still leave one row (the law is unique in the table). Without a named conflict target, the
    // statement is prepared even while this connection still has the schema from before another
    // program added that constraint; the engine prepares it again once it sees the change.
    base.Ejecutar("INSERT OR IGNORE INTO Camino (Ley, cCamino) VALUES (?, ?)",
                  {Valor(perfil.NumeroLey), Valor(perfil.CarpetaPorDefecto)});
    Resultado camino = base.AbrirResultado(perfil.SqlCamino());
    EstadoCarga estado;
    const Valor& carpeta = camino.Campo("ccamino");
    // A row without a folder stands for the default folder.
    estado.Carpeta = carpeta.EsNulo() ? perfil.CarpetaPorDefecto : carpeta.ATexto();
    rutaActual = CarpetaDatos(estado.Carpeta);
    if (ExisteArchivo(perfil.ArchivoPresentaciones(), rutaActual)) {
        for (const auto& tabla : perfil.Tablas()) VinculoTabla(base, tabla, rutaActual);
        estado.Correcta = true;
    }
    return estado;
}

namespace {

// A folder typed relative to the current folder names another folder once the program is
// started elsewhere: it is stored as the absolute folder it names now. An empty text (the
// root's "Datos" folder) and an absolute folder stay as typed.
std::string CarpetaAbsoluta(const std::string& texto) {
    const std::filesystem::path p(texto);
    if (texto.empty() || p.has_root_directory() || p.has_root_name()) return texto;
    std::error_code ec;
    const std::filesystem::path absoluta = std::filesystem::absolute(p, ec);
    return ec ? texto : absoluta.lexically_normal().string();
}

}  // namespace

bool VinculoCarpeta(BaseDatos& base, const PerfilLey& perfil, std::string& textoCamino, std::string& rutaActual) {
    std::string carpeta = CarpetaAbsoluta(textoCamino);
    rutaActual = CarpetaDatos(carpeta);
    if (!ExisteArchivo(perfil.ArchivoPresentaciones(), rutaActual)) return false;
    if (!carpeta.empty() && carpeta.back() == SeparadorCarpeta()) carpeta.pop_back();
    // All six attachments move together, or none does.
    Transaccion t(base);
    for (const auto& tabla : perfil.Tablas()) BorroTabla(base, tabla);
    for (const auto& tabla : perfil.Tablas()) VinculoTabla(base, tabla, rutaActual);
    ActualizoCamino(base, perfil.NumeroLey, carpeta);
    t.Confirmar();
    textoCamino = carpeta;
    return true;
}

std::string CarpetaIlegible(const PerfilLey& perfil, const std::string& carpeta) {
    const std::filesystem::path datos = CarpetaDatos(carpeta);
    for (const auto& ruta : {std::filesystem::path(carpeta), datos})
        if (!ruta.empty())
            if (std::string m = NoSePuedeLeer(ruta); !m.empty()) return m;
    if (const auto pres = BuscoArchivoSinCaso(datos, perfil.ArchivoPresentaciones())) return NoSePuedeLeer(*pres);
    return {};
}

const char* MensajeRechazo(Rechazo r) {
    switch (r) {
        case Rechazo::PresentacionNoIngresada: return "Debe ingresar un Nro.Presentación valido";
        case Rechazo::CuotaNoIngresada: return "Debe ingresar un Nro.de Cuota valido";
        case Rechazo::PresentacionInexistente: return "Presentación inexistente.";
        case Rechazo::NoFinanciada: return "La modalidad de pago de presentación no es financiado.";
        case Rechazo::CuotaInexistente: return "Cuota inexistente.";
        case Rechazo::Ninguno: break;
    }
    return "";
}

bool FocoEnPresentacion(Rechazo r) {
    return r == Rechazo::PresentacionNoIngresada || r == Rechazo::PresentacionInexistente || r == Rechazo::NoFinanciada;
}

Rechazo ValidoEntrada(std::int64_t presentacion, std::int64_t cuota) {
    // What the window's boxes can hold: 1 to 6 digits, 1 to 3; a number taken from the files
    // (a booklet, a batch) is held to the same.
    if (presentacion <= 0 || presentacion > 999999) return Rechazo::PresentacionNoIngresada;
    if (cuota <= 0 || cuota > 999) return Rechazo::CuotaNoIngresada;
    return Rechazo::Ninguno;
}

void ExijoClaveUnica(BaseDatos& base, const std::string& tabla, const std::string& campo, const std::string& donde,
                     const std::string& que) {
    Resultado r = base.AbrirResultado("SELECT rowid FROM " + tabla + " WHERE " + donde);
    if (r.Filas() < 2) return;
    std::string registros;
    for (std::size_t i = 0; !r.Fin(); r.Siguiente(), ++i)
        registros += (i == 0 ? "" : i + 1 == r.Filas() ? " y " : ", ") + r.Campo("rowid").ATexto();
    const auto vinculado = CampoDeTabla(base.Manejador(), tabla, campo);
    const std::string archivo = vinculado ? vinculado->Archivo : tabla + ".dbf";
    throw ErrorTpx(que + " figura " + (r.Filas() == 2 ? "dos" : std::to_string(r.Filas())) + " veces en el archivo " +
                   archivo + " (registros " + registros + "): no se arma el cupón, porque no se sabe cuál de ellos vale.");
}

Rechazo VerificoCuota(BaseDatos& base, const PerfilLey& perfil, std::int64_t presentacion, std::int64_t cuota) {
    const std::string p = Formato(presentacion, "###########0");
    const std::string c = Formato(cuota, "##0");
    // The checks read one version of the files; the indexes of files that changed since the
    // last coupon are built together, on every core.
    VersionUnicaDbase version(base.Manejador(), ColumnasDelCupon(perfil));
    VerificoEstructura(base, perfil);
    auto enPres = [&](std::string_view n) { return perfil.Columna(TablaLey::Pres, n); };
    auto enCuo = [&](std::string_view n) { return perfil.Columna(TablaLey::Cuo, n); };
    {
        Resultado pres = base.AbrirResultado("SELECT " + perfil.ColumnaLeida(TablaLey::Pres, "", "nPresen") + ", " +
                                             perfil.ColumnaLeida(TablaLey::Pres, "", "nCodPago") + " FROM " +
                                             perfil.PrefijoTablas + "Pres WHERE " + enPres("nPresen") + "=" + p);
        if (pres.Fin()) return Rechazo::PresentacionInexistente;
        if (pres.Filas() > 1)
            ExijoClaveUnica(base, perfil.PrefijoTablas + "Pres", enPres("NPRESEN"), enPres("nPresen") + "=" + p,
                            "La presentación " + p);
        // A plan without a payment mode is not financed.
        const Valor& pago = pres.Campo("nCodPago");
        if (pago.EsNulo() || pago.ADouble("nCodPago") != 2) return Rechazo::NoFinanciada;
    }
    Resultado cuo = base.AbrirResultado(
        "SELECT " + perfil.ColumnaLeida(TablaLey::Cuo, "", "nPresen") + ", " + perfil.ColumnaLeida(TablaLey::Cuo, "", "nCuota") +
        "," + perfil.ColumnaLeida(TablaLey::Cuo, "", "fVencim") + " FROM " + perfil.PrefijoTablas + "Cuo WHERE " +
        enCuo("nPresen") + " = " + p + " And " + enCuo("nCuota") + "  = " + c);
    if (cuo.Filas() > 1)
        ExijoClaveUnica(base, perfil.PrefijoTablas + "Cuo", enCuo("NPRESEN"),
                        enCuo("nPresen") + " = " + p + " And " + enCuo("nCuota") + " = " + c,
                        "La cuota " + c + " de la presentación " + p);
    return cuo.Fin() ? Rechazo::CuotaInexistente : Rechazo::Ninguno;
}

}  // namespace tpx
